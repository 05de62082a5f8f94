/*
 * Describes the installment app as data: three tables with their fields, computed values, actions
 * and documents, then the dashboard, reports and load steps. Field lists feed the table builders,
 * these feed the app builder, and the finished definition is built once and handed out by const
 * reference. Behaviour is attached as functions that other code runs against a record or a
 * database, so little is computed here. Tables, fields and functions are tied together by text
 * keys that the compiler can't check: renaming one means changing every place that spells it.
 */
#include "domain/installment_definition.h"

#include "domain/account_figures.h"
#include "domain/account_status.h"
#include "domain/computed_values.h"
#include "domain/dashboard.h"
#include "domain/payment_index.h"
#include "domain/payment_methods.h"
#include "domain/payment_reminder.h"
#include "domain/receipt_documents.h"
#include "domain/receive_payment.h"
#include "domain/record_numbering.h"
#include "domain/reports.h"
#include "domain/rule_colours.h"
#include "domain/sample_data.h"

namespace kestrum {

namespace {

// The five settings that every field states, as plain literals so that a call can name each one.
// Designated initialisers must follow the order of declaration, so reordering these members breaks
// the calls below.
struct FieldRow {
    const char *key;
    const char *label;
    FieldType type;
    bool required;
    bool showInList;
};

// Fills in just the five settings of the row; the rest of the definition keeps its defaults. A
// field that needs a referenced table, choices, a hint or a default value is therefore kept in a
// local variable and completed by the caller before it goes into the list.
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

// None of these fields needs more than the five basic settings, so they are built in place. The
// name is the one required field, and customersTable() names its key as the title field.
std::vector<FieldDefinition> customerFields()
{
    return {
        field({.key = "name", .label = "Name", .type = FieldType::text,
               .required = true, .showInList = false}),
        field({.key = "phone", .label = "Phone", .type = FieldType::phone,
               .required = false, .showInList = true}),
        field({.key = "idno", .label = "ID card number", .type = FieldType::text,
               .required = false, .showInList = true}),
        field({.key = "address", .label = "Address", .type = FieldType::multiline,
               .required = false, .showInList = false}),
        field({.key = "work", .label = "Job or business", .type = FieldType::text,
               .required = false, .showInList = false}),
        field({.key = "guarantor", .label = "Guarantor name", .type = FieldType::text,
               .required = false, .showInList = false}),
        field({.key = "gphone", .label = "Guarantor phone", .type = FieldType::phone,
               .required = false, .showInList = false}),
        field({.key = "gidno", .label = "Guarantor ID card number", .type = FieldType::text,
               .required = false, .showInList = false}),
        field({.key = "notes", .label = "Notes", .type = FieldType::multiline,
               .required = false, .showInList = false}),
    };
}

// The fields that need extra settings are completed first and then copied into the list, whose
// order is set by the return statement and not by the order of the locals. Computed values read
// some of these keys directly: "cash" and "total" give the profit, and "customer" finds a
// customer's accounts.
std::vector<FieldDefinition> accountFields()
{
    FieldDefinition customer = field({.key = "customer", .label = "Customer", .type = FieldType::ref,
                                      .required = true, .showInList = true});
    // Must match the key given in customersTable(). The field holds the customer's id, which
    // customerAccounts() looks up to gather that customer's accounts.
    customer.refTable = QStringLiteral("customers");
    FieldDefinition item = field({.key = "item", .label = "Item sold", .type = FieldType::text,
                                  .required = true, .showInList = true});
    item.hint = QStringLiteral("Honda CD 70, Samsung A15, LG fridge...");
    FieldDefinition count = field({.key = "count", .label = "Number of installments", .type = FieldType::number,
                                   .required = true, .showInList = false});
    count.defaultValue = Value(qint64(12));
    FieldDefinition frequency = field({.key = "frequency", .label = "Frequency", .type = FieldType::choice,
                                       .required = false, .showInList = false});
    frequency.choices = {QStringLiteral("Monthly"),        QStringLiteral("Weekly"), QStringLiteral("Every 2 weeks"),
                         QStringLiteral("Quarterly"),      QStringLiteral("Every 6 months"),
                         QStringLiteral("Yearly")};
    FieldDefinition start = field({.key = "start", .label = "Sale date", .type = FieldType::date,
                                   .required = true, .showInList = false});
    // The word is stored, not a date: the definition is built once per run, so a date worked out
    // here would stay at the day of the first call while the program runs on.
    start.defaultValue = Value(QStringLiteral("today"));
    FieldDefinition status = field({.key = "status", .label = "Status", .type = FieldType::choice,
                                    .required = false, .showInList = false});
    status.choices = {QStringLiteral("Active"), QStringLiteral("Closed"), QStringLiteral("Defaulted"),
                      QStringLiteral("Returned")};
    return {
        customer,
        item,
        field({.key = "serial", .label = "Serial / engine / IMEI number", .type = FieldType::text,
               .required = false, .showInList = false}),
        field({.key = "cash", .label = "Cash price", .type = FieldType::money,
               .required = false, .showInList = false}),
        field({.key = "total", .label = "Installment price (total)", .type = FieldType::money,
               .required = true, .showInList = false}),
        field({.key = "down", .label = "Down payment", .type = FieldType::money,
               .required = false, .showInList = false}),
        count,
        frequency,
        start,
        field({.key = "agent", .label = "Recovery agent", .type = FieldType::text,
               .required = false, .showInList = true}),
        status,
        field({.key = "notes", .label = "Notes", .type = FieldType::multiline,
               .required = false, .showInList = false}),
    };
}

// The "account" key is also read by the dashboard, which uses its text as an account id to find
// whose figures a saved or removed payment changes.
std::vector<FieldDefinition> paymentFields()
{
    FieldDefinition account = field({.key = "account", .label = "Account", .type = FieldType::ref,
                                     .required = true, .showInList = true});
    account.refTable = QStringLiteral("accounts");
    FieldDefinition date = field({.key = "date", .label = "Date", .type = FieldType::date,
                                  .required = true, .showInList = true});
    // Kept as a word for the same reason as the sale date's default.
    date.defaultValue = Value(QStringLiteral("today"));
    FieldDefinition method = field({.key = "method", .label = "Method", .type = FieldType::choice,
                                    .required = false, .showInList = false});
    method.choices = paymentMethods();
    return {
        account,
        field({.key = "amount", .label = "Amount", .type = FieldType::money,
               .required = true, .showInList = true}),
        date,
        method,
        field({.key = "agent", .label = "Collected by", .type = FieldType::text,
               .required = false, .showInList = true}),
        field({.key = "notes", .label = "Notes", .type = FieldType::text,
               .required = false, .showInList = false}),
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
    // The count takes in accounts of whatever status, while the two sums cover active ones alone.
    // A customer with one active account owing 500 and one that is not active shows 2 accounts and
    // a balance due of 500. The colour function gives red for an overdue sum above 0 and no colour
    // otherwise.
    table.computedValues = {
        {.label = QStringLiteral("Accounts"), .compute = customerAccountCountValue,
         .headline = false, .money = false, .colour = {}},
        {.label = QStringLiteral("Balance due"), .compute = customerBalanceDueValue,
         .headline = true, .money = true, .colour = {}},
        {.label = QStringLiteral("Overdue"), .compute = customerOverdueValue,
         .headline = false, .money = true, .colour = customerOverdueColour},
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
    table.numberPrefix = accountNumberPrefix();
    // The profit stays empty unless the cash price is above 0: cash 50000 and total 62000 give
    // 12000, but no cash price gives no value rather than 62000. The other four come from the same
    // account figures, which are worked out once per account when asked for in a row within one
    // TodayScope. "Next due" is not marked as money because its value is a finished text that
    // already holds the day and the formatted amount.
    table.computedValues = {
        {.label = QStringLiteral("Profit on installments"), .compute = profitOnInstallmentsValue,
         .headline = false, .money = true, .colour = {}},
        {.label = QStringLiteral("Paid so far"), .compute = paidSoFarValue,
         .headline = false, .money = true, .colour = {}},
        {.label = QStringLiteral("Balance"), .compute = accountBalanceValue,
         .headline = true, .money = true, .colour = {}},
        {.label = QStringLiteral("Overdue now"), .compute = overdueNowValue,
         .headline = false, .money = true, .colour = overdueNowColour},
        {.label = QStringLiteral("Next due"), .compute = nextDueValue,
         .headline = false, .money = false, .colour = {}},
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
    table.numberPrefix = receiptNumberPrefix();
    table.documents = {{QStringLiteral("Receipt"), receiptDocument}};
    // Must be the key of the reference field in paymentFields(), which points each payment at its
    // account.
    table.parentFieldKey = QStringLiteral("account");
    table.newestFirst = true;
    return table;
}

// Puts the parts together without touching a database: cards, lists, reports and the sample data
// loader are stored as functions to be run later. The tables stand with customers before the
// accounts that refer to them, and accounts before their payments.
AppDefinition makeInstallmentAppDefinition()
{
    AppDefinition definition;
    definition.productKey = QStringLiteral("kestrum");
    definition.displayName = QStringLiteral("Kestrum");
    definition.tagline = QStringLiteral("Sell on installments and collect every payment on time: schedules, receipts, "
                                        "overdue lists, guarantors and recovery agents.");
    definition.icon = QStringLiteral("event_repeat");
    definition.tables = {customersTable(), accountsTable(), paymentsTable()};
    // The first three cards read the same kept dashboard figures; the last one asks the payments
    // index for the current month. The colours are fixed values taken here, not functions of the
    // amount as for a record's overdue value.
    definition.dashboardCards = {
        {QStringLiteral("Active accounts"), activeAccountsCard, std::nullopt},
        {QStringLiteral("Money to collect"), moneyToCollectCard, std::nullopt},
        {QStringLiteral("Overdue now"), overdueNowCard, ruleRed()},
        {QStringLiteral("Collected this month"), collectedThisMonthCard, ruleGreen()},
    };
    // Each list has its title, the text for when it is empty and the function that finds its
    // accounts. Both ends of the week count: on the 1st, an entry due on the 1st or the 8th is
    // listed and one due on the 9th is not.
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

// Built on the first call and kept until the program ends, so callers may hold the reference. The
// language guarantees a single initialisation even when several threads make the first call
// together.
const AppDefinition &installmentAppDefinition()
{
    static const AppDefinition definition = makeInstallmentAppDefinition();
    return definition;
}

} // namespace kestrum
