// The installment definition: one shared instance; tables, fields,
// choices, defaults, computed values, cards, lists and reports in their
// order and wording; new records' defaults and numbers through the store.
#include "domain/installment_definition.h"

#include "core/money_format.h"

#include "domain/rule_colours.h"
#include "domain/shop_fixture.h"
#include "support/fixed_clock.h"
#include "support/temp_store.h"

#include <QTest>

using namespace kestrum;
using namespace kestrum::testing;

namespace {

// Keeps the order of the definition, so comparing the result with a written list checks the order
// of the fields as well as their presence.
QStringList keysOf(const std::vector<FieldDefinition> &fields)
{
    QStringList keys;
    for (const FieldDefinition &field : fields)
        keys << field.key;
    return keys;
}

// Reads the wording of any item type that has a label or, failing that, a title. The choice is
// made at compile time for each T, so the branch not taken need not compile. A type with both
// gives its label, and one with neither does not build.
template <class T>
QStringList labelsOf(const std::vector<T> &items)
{
    QStringList labels;
    for (const T &item : items) {
        if constexpr (requires { item.label; })
            labels << item.label;
        else
            labels << item.title;
    }
    return labels;
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order declared
// here. A slot whose name ends in _data is not a test itself: it fills the table of rows for the
// slot of the same name without the ending, which then runs once per row.
class TestInstallmentDefinition : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void oneSharedInstance();
    void applicationValues();
    void tablesInNavigationOrder();
    void fieldsInFormOrder_data();
    void fieldsInFormOrder();
    void accountFieldDetails();
    void paymentAndCustomerFieldDetails();
    void computedValuesSectionsActionsAndDocuments();
    void dashboardAndReports();
    void newRecordsGetTheirDefaults();
    void accountsAndPaymentsAreNumbered();
};

void TestInstallmentDefinition::oneSharedInstance()
{
    // Compares addresses, not contents. Tests below call the function again and take tables from
    // the result, which must be the very objects a store was built with.
    QCOMPARE(&installmentAppDefinition(), &installmentAppDefinition());
}

void TestInstallmentDefinition::applicationValues()
{
    const AppDefinition &app = installmentAppDefinition();
    QCOMPARE(app.productKey, QStringLiteral("kestrum"));
    QCOMPARE(app.displayName, QStringLiteral("Kestrum"));
    QCOMPARE(app.tagline, QStringLiteral("Sell on installments and collect every payment on time: schedules, "
                                         "receipts, overdue lists, guarantors and recovery agents."));
    QCOMPARE(app.icon, QStringLiteral("event_repeat"));
    QCOMPARE(app.defaultCurrency, QStringLiteral("Rs"));
    // Only checks that a hook is set; it is not run here.
    QVERIFY(app.sampleDataHook);
}

void TestInstallmentDefinition::tablesInNavigationOrder()
{
    const AppDefinition &app = installmentAppDefinition();
    // QCOMPARE leaves the test function when it fails, so the three index lookups below are never
    // reached with fewer tables.
    QCOMPARE(app.tables.size(), size_t(3));
    const TableDefinition &customers = app.tables[0];
    const TableDefinition &accounts = app.tables[1];
    const TableDefinition &payments = app.tables[2];
    QCOMPARE(customers.key, QStringLiteral("customers"));
    QCOMPARE(accounts.key, QStringLiteral("accounts"));
    QCOMPARE(payments.key, QStringLiteral("payments"));
    // The outer parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // commas inside them would otherwise split the list into several macro arguments.
    QCOMPARE((QStringList{customers.pluralLabel, accounts.pluralLabel, payments.pluralLabel}),
             (QStringList{"Customers", "Accounts", "Payments"}));
    QCOMPARE((QStringList{customers.singularLabel, accounts.singularLabel, payments.singularLabel}),
             (QStringList{"Customer", "Account", "Payment"}));
    QCOMPARE((QStringList{customers.icon, accounts.icon, payments.icon}),
             (QStringList{"person_outline", "receipt_long_outlined", "payments_outlined"}));
    // The expected text is wrapped in an optional so that both sides have one type, and a missing
    // title field fails the comparison instead of being dereferenced.
    QCOMPARE(customers.titleFieldKey, std::optional<QString>("name"));
    QVERIFY(!accounts.titleFieldKey && !payments.titleFieldKey);
    // Customers carry no number. Accounts and payments do, each under its own prefix, which
    // accountsAndPaymentsAreNumbered follows through to saved records.
    QVERIFY(!customers.numberPrefix);
    QCOMPARE(accounts.numberPrefix, std::optional<QString>("ACC-"));
    QCOMPARE(payments.numberPrefix, std::optional<QString>("RCPT-"));
    QVERIFY(!customers.parentFieldKey && !accounts.parentFieldKey);
    QCOMPARE(payments.parentFieldKey, std::optional<QString>("account"));
    QVERIFY(!customers.newestFirst);
    QVERIFY(accounts.newestFirst && payments.newestFirst);
    QVERIFY(!customers.statusChip && accounts.statusChip && !payments.statusChip);
    QVERIFY(!customers.reminder && accounts.reminder && !payments.reminder);
    // The lookup by key must give the element inside app.tables itself, not a copy of it, hence
    // the comparison of addresses.
    QCOMPARE(&app.table(QStringLiteral("accounts")), &accounts);
}

void TestInstallmentDefinition::fieldsInFormOrder_data()
{
    // The column names and types must match the QFETCH lines of fieldsInFormOrder exactly, as Qt
    // Test looks the values up by name at run time.
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QStringList>("required");
    QTest::addColumn<QStringList>("shownInList");

    // Keys and labels run in parallel, so the label at one position belongs to the key at the same
    // position. The last two lists pick out keys from the first and keep its order.
    QTest::newRow("customers")
        << "customers" << QStringList{"name", "phone", "idno", "address", "work", "guarantor", "gphone", "gidno", "notes"}
        << QStringList{"Name", "Phone", "ID card number", "Address", "Job or business", "Guarantor name",
                       "Guarantor phone", "Guarantor ID card number", "Notes"}
        << QStringList{"name"} << QStringList{"phone", "idno"};
    // Required and having a default are separate things: count and start are required here
    // although both also have a default, as accountFieldDetails shows.
    QTest::newRow("accounts")
        << "accounts"
        << QStringList{"customer", "item", "serial", "cash", "total", "down", "count", "frequency", "start", "agent",
                       "status", "notes"}
        << QStringList{"Customer", "Item sold", "Serial / engine / IMEI number", "Cash price",
                       "Installment price (total)", "Down payment", "Number of installments", "Frequency", "Sale date",
                       "Recovery agent", "Status", "Notes"}
        << QStringList{"customer", "item", "total", "count", "start"} << QStringList{"customer", "item", "agent"};
    QTest::newRow("payments") << "payments" << QStringList{"account", "amount", "date", "method", "agent", "notes"}
                              << QStringList{"Account", "Amount", "Date", "Method", "Collected by", "Notes"}
                              << QStringList{"account", "amount", "date"}
                              << QStringList{"account", "amount", "date", "agent"};
}

void TestInstallmentDefinition::fieldsInFormOrder()
{
    QFETCH(QString, table);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, labels);
    QFETCH(QStringList, required);
    QFETCH(QStringList, shownInList);
    const TableDefinition &definition = installmentAppDefinition().table(table);
    QCOMPARE(keysOf(definition.fields), keys);
    QCOMPARE(labelsOf(definition.fields), labels);
    // Both lists are gathered in one pass in form order, so a flag on the wrong field and a field
    // moved out of place both show up as a difference.
    QStringList actualRequired, actualShown;
    for (const FieldDefinition &field : definition.fields) {
        if (field.required)
            actualRequired << field.key;
        if (field.showInList)
            actualShown << field.key;
    }
    QCOMPARE(actualRequired, required);
    QCOMPARE(actualShown, shownInList);
    // The number of a record is a stored value and not a field of the form, so no table may define
    // a field with this key.
    QVERIFY(!definition.field(QStringLiteral("number")));
}

void TestInstallmentDefinition::accountFieldDetails()
{
    const TableDefinition &accounts = installmentAppDefinition().table(QStringLiteral("accounts"));
    // Matched to the fields by position, in the order given in fieldsInFormOrder_data. A field
    // added to the table needs its type added here at the same place, because the loop below
    // indexes this list by the position of the field.
    const QList<FieldType> types{FieldType::ref,    FieldType::text,   FieldType::text,   FieldType::money,
                                 FieldType::money,  FieldType::money,  FieldType::number, FieldType::choice,
                                 FieldType::date,   FieldType::text,   FieldType::choice, FieldType::multiline};
    for (size_t i = 0; i < accounts.fields.size(); ++i)
        QCOMPARE(toString(accounts.fields[i].type), toString(types[int(i)]));
    QCOMPARE(accounts.field("customer")->refTable, std::optional<QString>("customers"));
    QCOMPARE(accounts.field("item")->hint, std::optional<QString>("Honda CD 70, Samsung A15, LG fridge..."));
    QCOMPARE(accounts.field("count")->defaultValue, std::optional<Value>(Value(qint64(12))));
    // The default has to be a whole number in kind as well as in value, so this is asserted apart
    // from the comparison above.
    QVERIFY(accounts.field("count")->defaultValue->isInteger());
    // The default is the word itself, not a date. It is turned into the day when a record is made:
    // with the clock at 15 July 2025, newRecordsGetTheirDefaults gets 2025-07-15.
    QCOMPARE(accounts.field("start")->defaultValue, std::optional<Value>(Value("today")));
    // The order matters beyond the form: frequency has no default of its own, yet a new account
    // starts with Monthly, the first entry. Status starts with Active in the same way.
    QCOMPARE(accounts.field("frequency")->choices,
             (QStringList{"Monthly", "Weekly", "Every 2 weeks", "Quarterly", "Every 6 months", "Yearly"}));
    QCOMPARE(accounts.field("status")->choices, (QStringList{"Active", "Closed", "Defaulted", "Returned"}));
    // These are all the account fields except count and start. The key is passed as the message so
    // that a failure names the field.
    for (const char *key : {"customer", "item", "serial", "cash", "total", "down", "frequency", "agent", "status", "notes"})
        QVERIFY2(!accounts.field(key)->defaultValue, key);
}

void TestInstallmentDefinition::paymentAndCustomerFieldDetails()
{
    const TableDefinition &payments = installmentAppDefinition().table(QStringLiteral("payments"));
    const QList<FieldType> types{FieldType::ref, FieldType::money, FieldType::date, FieldType::choice, FieldType::text,
                                 FieldType::text};
    for (size_t i = 0; i < payments.fields.size(); ++i)
        QCOMPARE(toString(payments.fields[i].type), toString(types[int(i)]));
    QCOMPARE(payments.field("account")->refTable, std::optional<QString>("accounts"));
    QCOMPARE(payments.field("date")->defaultValue, std::optional<Value>(Value("today")));
    // Cash has to stay first, since a new payment gets it although no default is asserted for this
    // field.
    QCOMPARE(payments.field("method")->choices, (QStringList{"Cash", "Bank transfer", "Mobile wallet", "Cheque"}));

    const TableDefinition &customers = installmentAppDefinition().table(QStringLiteral("customers"));
    const QList<FieldType> customerTypes{FieldType::text,  FieldType::phone, FieldType::text,
                                         FieldType::multiline, FieldType::text, FieldType::text,
                                         FieldType::phone, FieldType::text,  FieldType::multiline};
    for (size_t i = 0; i < customers.fields.size(); ++i) {
        const FieldDefinition &field = customers.fields[i];
        QCOMPARE(toString(field.type), toString(customerTypes[int(i)]));
        // Customer fields are plain inputs without choices, links, hints or defaults, which is why
        // a new customer starts with no values at all.
        QVERIFY(field.choices.isEmpty() && !field.refTable && !field.hint && !field.defaultValue);
    }
}

void TestInstallmentDefinition::computedValuesSectionsActionsAndDocuments()
{
    const AppDefinition &app = installmentAppDefinition();
    const TableDefinition &customers = app.table(QStringLiteral("customers"));
    const TableDefinition &accounts = app.table(QStringLiteral("accounts"));
    const TableDefinition &payments = app.table(QStringLiteral("payments"));

    QCOMPARE(labelsOf(customers.computedValues), (QStringList{"Accounts", "Balance due", "Overdue"}));
    QCOMPARE(labelsOf(accounts.computedValues),
             (QStringList{"Profit on installments", "Paid so far", "Balance", "Overdue now", "Next due"}));
    QVERIFY(payments.computedValues.empty());
    // Packs three properties of each value into one short text so that a whole table compares in
    // one line. A value marked as headline and money but without a colour rule gives HM-, as
    // Balance does. The colour letter only says that a rule is set, not which colour it returns.
    const auto flags = [](const std::vector<ComputedValue> &values) {
        QStringList made;
        for (const ComputedValue &value : values) {
            made << QStringLiteral("%1%2%3").arg(value.headline ? "H" : "-", value.money ? "M" : "-",
                                                 value.colour ? "C" : "-");
        }
        return made;
    };
    // Read by position against the labels above: the third customer value, Overdue, is money with
    // a colour rule but no headline, giving -MC.
    QCOMPARE(flags(customers.computedValues), (QStringList{"---", "HM-", "-MC"}));
    QCOMPARE(flags(accounts.computedValues), (QStringList{"-M-", "-M-", "HM-", "-MC", "---"}));

    QCOMPARE(labelsOf(accounts.sections), QStringList{"Installment schedule"});
    // Checked before the lookups by index that follow, so that an empty list ends the test here.
    QCOMPARE(accounts.actions.size(), size_t(1));
    QCOMPARE(accounts.actions[0].label, QStringLiteral("Receive payment"));
    QCOMPARE(accounts.actions[0].icon, QStringLiteral("payments_outlined"));
    QVERIFY(accounts.actions[0].run && accounts.actions[0].visibleWhen);
    QCOMPARE(labelsOf(accounts.documents), QStringList{"Account statement"});
    QCOMPARE(labelsOf(payments.documents), QStringList{"Receipt"});
    QVERIFY(customers.sections.empty() && customers.actions.empty() && customers.documents.empty());
    QVERIFY(payments.sections.empty() && payments.actions.empty());

    // The slots reach the rules: a late account seen through the definition.
    FixedClock clock(QDate(2025, 7, 15));
    Shop shop;
    // With a count of zero the whole total falls due on the sale date, in a single schedule row.
    // Sold on 5 July and seen on 15 July, the account is 10 days late with all 1000 overdue, which
    // the checks below expect from the chip, the computed value and the section.
    const RecordPtr account = shop.account(QStringLiteral("a1"), {{"total", 1000.0}, {"count", qint64(0)},
                                                                 {"start", stored(2025, 7, 5)}, {"number", "ACC-0001"}});
    QCOMPARE(accounts.statusChip(*account, shop.data)->label, QStringLiteral("10 days late"));
    // Index 3 is Overdue now in the label list above, so inserting a computed value before it
    // means changing this index too.
    QCOMPARE(accounts.computedValues[3].compute(*account, shop.data), Value(1000.0));
    QCOMPARE(accounts.computedValues[3].colour(*account, shop.data), std::optional<QColor>(ruleRed()));
    QCOMPARE(accounts.sections[0].build(*account, shop.data).rows.size(), size_t(1));
    QVERIFY(accounts.actions[0].visibleWhen(*account, shop.data));
    QCOMPARE(accounts.documents[0].build(*account, shop.data).title, QStringLiteral("Account statement"));
    // The slot is set, but its answer for this account is empty. A caller has to test the result
    // as well as the slot.
    QVERIFY(!accounts.reminder(*account, shop.data, MoneyFormat()));
}

void TestInstallmentDefinition::dashboardAndReports()
{
    const AppDefinition &app = installmentAppDefinition();
    QCOMPARE(labelsOf(app.dashboardCards),
             (QStringList{"Active accounts", "Money to collect", "Overdue now", "Collected this month"}));
    QVERIFY(!app.dashboardCards[0].colour && !app.dashboardCards[1].colour);
    // The number is read as alpha, red, green, blue, so the leading FF makes the colour opaque.
    // Only the last two cards have a colour.
    QCOMPARE(app.dashboardCards[2].colour, std::optional<QColor>(QColor::fromRgba(0xFFF44336)));
    QCOMPARE(app.dashboardCards[3].colour, std::optional<QColor>(QColor::fromRgba(0xFF4CAF50)));

    QCOMPARE(labelsOf(app.dashboardLists), (QStringList{"Overdue accounts", "Due in the next 7 days"}));
    QCOMPARE(app.dashboardLists[0].emptyText, QStringLiteral("No overdue accounts. Well done."));
    QCOMPARE(app.dashboardLists[1].emptyText, QStringLiteral("Nothing here right now."));

    QCOMPARE(labelsOf(app.reports),
             (QStringList{"Overdue by age", "Collections by agent", "Monthly collections", "Account balances"}));
    QCOMPARE(app.reports[0].description, QStringLiteral("Every late account grouped by how long it has been "
                                                        "overdue, with the guarantor to contact."));
    QCOMPARE(app.reports[1].description,
             QStringLiteral("Payments received per recovery agent, this month and in total."));
    QCOMPARE(app.reports[2].description, QStringLiteral("Money received each month."));
    QCOMPARE(app.reports[3].description,
             QStringLiteral("Every active account with what has been paid and what is left."));

    // No clock is fixed for this shop, because the checks look at a count of accounts and at
    // report headers, none of which names a day.
    Shop shop;
    shop.account(QStringLiteral("a1"), {{"total", 100.0}});
    // The card shows a bare count: the money format is passed to every card through the same slot,
    // but leaves no currency in this text.
    QCOMPARE(app.dashboardCards[0].valueText(shop.data, MoneyFormat()), QStringLiteral("1"));
    QCOMPARE(app.reports[3].build(shop.data).headers.first(), QStringLiteral("Account"));
    QCOMPARE(app.reports[0].build(shop.data).headers.size(), 9);
}

void TestInstallmentDefinition::newRecordsGetTheirDefaults()
{
    // The clock must be fixed before the records are made, since that is when the word today
    // becomes a date.
    FixedClock clock(QDate(2025, 7, 15));
    TempStore temp(installmentAppDefinition());
    const AppDefinition &app = installmentAppDefinition();

    const Record account = temp.store().newRecord(app.table(QStringLiteral("accounts")));
    // Compares the whole map, so any extra key fails. Fields with neither a default nor choices
    // are left out rather than stored empty, and there is no number yet: it appears only on the
    // saved record.
    QCOMPARE(account.values, (ValueMap{{"count", qint64(12)}, {"frequency", "Monthly"}, {"start", "2025-07-15"},
                                       {"status", "Active"}}));
    const Record payment = temp.store().newRecord(app.table(QStringLiteral("payments")));
    QCOMPARE(payment.values, (ValueMap{{"date", "2025-07-15"}, {"method", "Cash"}}));
    const Record customer = temp.store().newRecord(app.table(QStringLiteral("customers")));
    QVERIFY(customer.values.isEmpty());
}

void TestInstallmentDefinition::accountsAndPaymentsAreNumbered()
{
    FixedClock clock(QDate(2025, 7, 15));
    TempStore temp(installmentAppDefinition());
    const AppDefinition &app = installmentAppDefinition();
    RecordStore &store = temp.store();

    // The saves go from customer to account to payment because each later record refers to the id
    // of the one before it.
    Record newCustomer = store.newRecord(app.table(QStringLiteral("customers")), {{"name", "Test Customer"}});
    // The save runs as a task, so the test waits for it and goes on with the record it returns.
    // The number is read from that returned record, not from the one passed in.
    const RecordPtr customer = awaitTask(store.saveRecord(newCustomer));
    Record newAccount = store.newRecord(app.table(QStringLiteral("accounts")),
                                        {{"customer", customer->id}, {"item", "Fridge"}, {"total", 1000.0}});
    const RecordPtr account = awaitTask(store.saveRecord(newAccount));
    Record newPayment =
        store.newRecord(app.table(QStringLiteral("payments")), {{"account", account->id}, {"amount", 100.0}});
    const RecordPtr payment = awaitTask(store.saveRecord(newPayment));

    // Customers have no number prefix, so the key is absent altogether rather than present with an
    // empty text.
    QVERIFY(!customer->values.contains(QStringLiteral("number")));
    QCOMPARE(recordText(*account, "number"), QStringLiteral("ACC-0001"));
    // Each table counts for itself: the payment is the second numbered record of this store, yet
    // it gets 0001 under its own prefix. The counter is padded to four digits.
    QCOMPARE(recordText(*payment, "number"), QStringLiteral("RCPT-0001"));
}

// Starts a QCoreApplication without a display. The colours compared above are plain values and
// need no GUI application.
QTEST_GUILESS_MAIN(TestInstallmentDefinition)
#include "tst_installment_definition.moc"
