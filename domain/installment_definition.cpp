#include "domain/installment_definition.h"

#include "domain/account_figures.h"
#include "domain/account_status.h"
#include "domain/computed_values.h"
#include "domain/dashboard.h"
#include "domain/payment_index.h"
#include "domain/payment_reminder.h"
#include "domain/receipt_documents.h"
#include "domain/receive_payment.h"
#include "domain/reports.h"
#include "domain/rule_colours.h"
#include "domain/sample_data.h"

namespace kestrum {

namespace {

struct FieldRow {
    const char *key;
    const char *label;
    FieldType type;
    bool required;
    bool showInList;
};

FieldDefinition field(const FieldRow &row)
{
    FieldDefinition made;
    made.key = QString::fromUtf8(row.key);
    made.label = QString::fromUtf8(row.label);
    made.type = row.type;
    made.required = row.required;
    made.showInList = row.showInList;
    return made;
}

std::vector<FieldDefinition> customerFields()
{
    return {
        field({"name", "Name", FieldType::text, true, false}),
        field({"phone", "Phone", FieldType::phone, false, true}),
        field({"idno", "ID card number", FieldType::text, false, true}),
        field({"address", "Address", FieldType::multiline, false, false}),
        field({"work", "Job or business", FieldType::text, false, false}),
        field({"guarantor", "Guarantor name", FieldType::text, false, false}),
        field({"gphone", "Guarantor phone", FieldType::phone, false, false}),
        field({"gidno", "Guarantor ID card number", FieldType::text, false, false}),
        field({"notes", "Notes", FieldType::multiline, false, false}),
    };
}

std::vector<FieldDefinition> accountFields()
{
    FieldDefinition customer = field({"customer", "Customer", FieldType::ref, true, true});
    customer.refTable = QStringLiteral("customers");
    FieldDefinition item = field({"item", "Item sold", FieldType::text, true, true});
    item.hint = QStringLiteral("Honda CD 70, Samsung A15, LG fridge...");
    FieldDefinition count = field({"count", "Number of installments", FieldType::number, true, false});
    count.defaultValue = Value(qint64(12));
    FieldDefinition frequency = field({"frequency", "Frequency", FieldType::choice, false, false});
    frequency.choices = {QStringLiteral("Monthly"),        QStringLiteral("Weekly"), QStringLiteral("Every 2 weeks"),
                         QStringLiteral("Quarterly"),      QStringLiteral("Every 6 months"),
                         QStringLiteral("Yearly")};
    FieldDefinition start = field({"start", "Sale date", FieldType::date, true, false});
    start.defaultValue = Value(QStringLiteral("today"));
    FieldDefinition status = field({"status", "Status", FieldType::choice, false, false});
    status.choices = {QStringLiteral("Active"), QStringLiteral("Closed"), QStringLiteral("Defaulted"),
                      QStringLiteral("Returned")};
    return {
        customer,
        item,
        field({"serial", "Serial / engine / IMEI number", FieldType::text, false, false}),
        field({"cash", "Cash price", FieldType::money, false, false}),
        field({"total", "Installment price (total)", FieldType::money, true, false}),
        field({"down", "Down payment", FieldType::money, false, false}),
        count,
        frequency,
        start,
        field({"agent", "Recovery agent", FieldType::text, false, true}),
        status,
        field({"notes", "Notes", FieldType::multiline, false, false}),
    };
}

std::vector<FieldDefinition> paymentFields()
{
    FieldDefinition account = field({"account", "Account", FieldType::ref, true, true});
    account.refTable = QStringLiteral("accounts");
    FieldDefinition date = field({"date", "Date", FieldType::date, true, true});
    date.defaultValue = Value(QStringLiteral("today"));
    FieldDefinition method = field({"method", "Method", FieldType::choice, false, false});
    method.choices = {QStringLiteral("Cash"), QStringLiteral("Bank transfer"), QStringLiteral("Mobile wallet"),
                      QStringLiteral("Cheque")};
    return {
        account,
        field({"amount", "Amount", FieldType::money, true, true}),
        date,
        method,
        field({"agent", "Collected by", FieldType::text, false, true}),
        field({"notes", "Notes", FieldType::text, false, false}),
    };
}

TableDefinition customersTable()
{
    TableDefinition table;
    table.key = QStringLiteral("customers");
    table.pluralLabel = QStringLiteral("Customers");
    table.singularLabel = QStringLiteral("Customer");
    table.icon = QStringLiteral("person_outline");
    table.fields = customerFields();
    table.titleFieldKey = QStringLiteral("name");
    table.computedValues = {
        {QStringLiteral("Accounts"), customerAccountCountValue, false, false, {}},
        {QStringLiteral("Balance due"), customerBalanceDueValue, true, true, {}},
        {QStringLiteral("Overdue"), customerOverdueValue, false, true, customerOverdueColour},
    };
    return table;
}

TableDefinition accountsTable()
{
    TableDefinition table;
    table.key = QStringLiteral("accounts");
    table.pluralLabel = QStringLiteral("Accounts");
    table.singularLabel = QStringLiteral("Account");
    table.icon = QStringLiteral("receipt_long_outlined");
    table.fields = accountFields();
    table.numberPrefix = QStringLiteral("ACC-");
    table.computedValues = {
        {QStringLiteral("Profit on installments"), profitOnInstallmentsValue, false, true, {}},
        {QStringLiteral("Paid so far"), paidSoFarValue, false, true, {}},
        {QStringLiteral("Balance"), accountBalanceValue, true, true, {}},
        {QStringLiteral("Overdue now"), overdueNowValue, false, true, overdueNowColour},
        {QStringLiteral("Next due"), nextDueValue, false, false, {}},
    };
    table.sections = {{QStringLiteral("Installment schedule"), scheduleSectionTable}};
    table.actions = {{QStringLiteral("Receive payment"), QStringLiteral("payments_outlined"), receivePayment,
                      receivePaymentVisible}};
    table.documents = {{QStringLiteral("Account statement"), accountStatementDocument}};
    table.statusChip = accountStatusChip;
    table.newestFirst = true;
    table.reminder = accountReminder;
    return table;
}

TableDefinition paymentsTable()
{
    TableDefinition table;
    table.key = QStringLiteral("payments");
    table.pluralLabel = QStringLiteral("Payments");
    table.singularLabel = QStringLiteral("Payment");
    table.icon = QStringLiteral("payments_outlined");
    table.fields = paymentFields();
    table.numberPrefix = QStringLiteral("RCPT-");
    table.documents = {{QStringLiteral("Receipt"), receiptDocument}};
    table.parentFieldKey = QStringLiteral("account");
    table.newestFirst = true;
    return table;
}

AppDefinition makeInstallmentAppDefinition()
{
    AppDefinition definition;
    definition.productKey = QStringLiteral("kestrum");
    definition.displayName = QStringLiteral("Kestrum");
    definition.tagline = QStringLiteral("Sell on installments and collect every payment on time: schedules, receipts, "
                                        "overdue lists, guarantors and recovery agents.");
    definition.icon = QStringLiteral("event_repeat");
    definition.tables = {customersTable(), accountsTable(), paymentsTable()};
    definition.dashboardCards = {
        {QStringLiteral("Active accounts"), activeAccountsCard, std::nullopt},
        {QStringLiteral("Money to collect"), moneyToCollectCard, std::nullopt},
        {QStringLiteral("Overdue now"), overdueNowCard, ruleRed()},
        {QStringLiteral("Collected this month"), collectedThisMonthCard, ruleGreen()},
    };
    definition.dashboardLists = {
        {QStringLiteral("Overdue accounts"), QStringLiteral("No overdue accounts. Well done."), overdueAccountsList},
        {QStringLiteral("Due in the next 7 days"), QStringLiteral("Nothing here right now."), dueInNextWeekList},
    };
    definition.reports = {
        {QStringLiteral("Overdue by age"),
         QStringLiteral("Every late account grouped by how long it has been overdue, with the guarantor to contact."),
         overdueByAgeReport},
        {QStringLiteral("Collections by agent"),
         QStringLiteral("Payments received per recovery agent, this month and in total."), collectionsByAgentReport},
        {QStringLiteral("Monthly collections"), QStringLiteral("Money received each month."),
         monthlyCollectionsReport},
        {QStringLiteral("Account balances"),
         QStringLiteral("Every active account with what has been paid and what is left."), accountBalancesReport},
    };
    definition.sampleDataHook = loadSampleData;
    // The dashboard's cards start from the payments by account and every
    // account's terms; the two are made side by side while the store loads
    // (the accounts' paid totals wait for the payments).
    definition.loadPreparations = {
        [](RecordDatabase &data) { (void)PaymentIndex::of(data); },
        [](RecordDatabase &data) { (void)ShopAccounts::of(data); },
    };
    definition.defaultCurrency = QStringLiteral("Rs");
    return definition;
}

} // namespace

const AppDefinition &installmentAppDefinition()
{
    static const AppDefinition definition = makeInstallmentAppDefinition();
    return definition;
}

} // namespace kestrum
