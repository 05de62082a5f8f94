// The printed receipt and account statement: every row, with and without
// the account or customer, the documents' own whole-unit money format, the
// plan text, the schedule rows and the payments in date order.
#include "domain/receipt_documents.h"

#include "core/isolated_text.h"
#include "core/money_format.h"
#include "domain/shop_fixture.h"
#include "support/fixed_clock.h"

#include <QTest>

using namespace kestrum;
using namespace kestrum::testing;

namespace {

// Separator between the parts of the Guarantor and Item rows.
const QString dot = QStringLiteral(" \u00B7 ");
// Stands between the count and the frequency in the Plan row, as in 12 × monthly.
const QString times = QStringLiteral(" \u00D7 ");

using Rows = std::vector<LabelValue>;

// Test Customer's fridge: down 30000 on 15 January 2025, then monthly
// installments of 14000.
Shop fridgeShop(const ValueMap &settings = {})
{
    // Returned by value, so each test gets a shop of its own and may add or remove records without
    // touching another test.
    Shop shop;
    shop.data.settings = settings;
    shop.customer(QStringLiteral("c1"), {{"name", "Test Customer"}, {"phone", "0300-1"}, {"idno", "35202-1"},
                                         {"guarantor", "Guarantor One"}, {"gphone", "0300-2"}});
    // The price less the down payment is 198000 - 30000 = 168000, which over 12 installments gives
    // 14000 each.
    shop.account(QStringLiteral("a1"), {{"customer", "c1"}, {"number", "ACC-0007"}, {"item", "Fridge"},
                                        {"serial", "SN123"}, {"total", qint64(198000)}, {"down", qint64(30000)},
                                        {"count", qint64(12)}, {"start", stored(2025, 1, 15)}});
    // These two payments cover the down payment and installment 1 exactly. Together they make
    // 44000 and leave 154000, the figures the tests below start from.
    shop.payment(QStringLiteral("p1"), QStringLiteral("a1"), qint64(30000), Value(stored(2025, 1, 15)),
                 {{"number", "RCPT-0001"}, {"method", "Cash"}, {"agent", "Rashid"}});
    shop.payment(QStringLiteral("p2"), QStringLiteral("a1"), 14000.0, Value(stored(2025, 2, 15)),
                 {{"number", "RCPT-0002"}, {"method", "Mobile wallet"}, {"agent", "Waseem"}});
    return shop;
}

} // namespace

class TestReceiptDocuments : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QTest runs init() before each test function and each data row. On 20 March 2025 installment
    // 2, due 15 March, is late while installment 3, due 15 April, is not.
    void init() { Clock::setFixedDate(QDate(2025, 3, 20)); }
    // The fixed date is shared state outside this object; cleanup() also runs after a failed test,
    // so the date does not reach the next one.
    void cleanup() { Clock::reset(); }

    void receiptNamesPayerAccountAndBalance();
    void receiptMoneyFormat_data();
    void receiptMoneyFormat();
    void receiptWithoutAccountHasOnlyTheAmount();
    void receiptWithoutCustomerOrDate();
    void statementHoldsPartiesTablesAndTotals();
    void statementPartyRowsJoinOnlyWhatIsThere_data();
    void statementPartyRowsJoinOnlyWhatIsThere();
    void statementListsPaymentsByDateText();
    void statementRowStatusDependsOnToday_data();
    void statementRowStatusDependsOnToday();
    void statementOfOverpaidAccount();
};

void TestReceiptDocuments::receiptNamesPayerAccountAndBalance()
{
    Shop shop = fridgeShop();
    // Only the payment is handed over. The account is found through the payment's account id and
    // the customer through the account, which is how the payer and item get onto the receipt.
    const PrintDocument receipt = receiptDocument(*shop.data.get("payments", "p2"), shop.data);
    QCOMPARE(receipt.title, QStringLiteral("Payment receipt"));
    QCOMPARE(receipt.number, QStringLiteral("RCPT-0002"));
    QCOMPARE(receipt.dateText, QStringLiteral("15 Feb 2025"));
    QCOMPARE(receipt.partyRows, (Rows{{"Received from", "Test Customer"}, {"Account", "ACC-0007"}, {"Item", "Fridge"},
                                      {"Method", "Mobile wallet"}, {"Collected by", "Waseem"}}));
    // A receipt carries its figures in amountRows alone, unlike the statement with its two tables.
    QVERIFY(receipt.tables.empty());
    // The balance counts every payment of the account, also later ones.
    shop.payment(QStringLiteral("p3"), QStringLiteral("a1"), 14000.0, Value(stored(2025, 3, 15)));
    const PrintDocument later = receiptDocument(*shop.data.get("payments", "p2"), shop.data);
    // The receipt is for the February payment, yet the March one is taken off as well: 198000 -
    // 30000 - 14000 - 14000 = 140000.
    QCOMPARE(later.amountRows, (Rows{{"Amount received", "Rs 14,000"}, {"Balance after payment", "Rs 140,000"}}));
    QCOMPARE(later.note, QString());
    QCOMPARE(later.signatureLabels, QStringList{"Received by"});
}

void TestReceiptDocuments::receiptMoneyFormat_data()
{
    QTest::addColumn<ValueMap>("settings");
    QTest::addColumn<bool>("storeFormat");
    QTest::addColumn<QString>("amount");

    // The same setting goes into the first two rows, so what differs between them is just the
    // format the receipt is built with.
    const ValueMap twoDecimals{{"decimals", qint64(2)}};
    QTest::newRow("printed from the payment: whole units") << twoDecimals << false << "Rs 14,000";
    QTest::newRow("printed on receiving: the store's decimals") << twoDecimals << true << "Rs 14,000.00";
    QTest::newRow("no currency set") << ValueMap{} << false << "Rs 14,000";
    // A currency set to empty text is not the same as none set: it drops the "Rs" together with
    // the space after it.
    QTest::newRow("empty currency") << ValueMap{{"currency", ""}} << false << "14,000";
    QTest::newRow("dollars") << ValueMap{{"currency", "$"}, {"decimals", qint64(2)}} << false << "$ 14,000";
}

void TestReceiptDocuments::receiptMoneyFormat()
{
    QFETCH(ValueMap, settings);
    QFETCH(bool, storeFormat);
    QFETCH(QString, amount);
    Shop shop = fridgeShop(settings);
    // The pointer from get() is a temporary, so this reference relies on the database still
    // holding the record. Nothing below removes or replaces it.
    const Record &payment = *shop.data.get("payments", "p2");
    // buildPaymentReceipt prints in the format handed to it, while receiptDocument takes none and
    // prints whole units even when the store asks for two decimals.
    const PrintDocument receipt = storeFormat
        ? buildPaymentReceipt(payment, shop.data, MoneyFormat::fromDatabase(shop.data))
        : receiptDocument(payment, shop.data);
    QCOMPARE(receipt.amountRows.at(0), LabelValue("Amount received", amount));
}

void TestReceiptDocuments::receiptWithoutAccountHasOnlyTheAmount()
{
    Shop shop;
    // No account has the id "gone". Method and collector still print because they are stored on
    // the payment itself.
    const RecordPtr payment = shop.payment(QStringLiteral("p1"), QStringLiteral("gone"), 500.0,
                                           Value(stored(2025, 1, 2)), {{"method", "Cheque"}, {"agent", "Rashid"}});
    const PrintDocument receipt = receiptDocument(*payment, shop.data);
    QCOMPARE(receipt.partyRows, (Rows{{"Received from", ""}, {"Account", ""}, {"Item", ""}, {"Method", "Cheque"},
                                      {"Collected by", "Rashid"}}));
    // Without an account there is nothing to work a balance out from, so that row is left out, not
    // shown as zero.
    QCOMPARE(receipt.amountRows, (Rows{{"Amount received", "Rs 500"}}));
    QCOMPARE(receipt.number, QString());
}

void TestReceiptDocuments::receiptWithoutCustomerOrDate()
{
    Shop shop = fridgeShop();
    // Just the customer goes; the account stays, so its number and the balance can still be shown.
    shop.data.remove(*shop.data.get("customers", "c1"));
    // An amount stored as text is read as a number, giving 154000 - 100 = 153900, and a date that
    // cannot be read prints as nothing.
    const RecordPtr payment = shop.payment(QStringLiteral("p3"), QStringLiteral("a1"), Value("100"), Value("soon"));
    const PrintDocument receipt = receiptDocument(*payment, shop.data);
    QCOMPARE(receipt.dateText, QString());
    QCOMPARE(receipt.partyRows.at(0), LabelValue("Received from", ""));
    QCOMPARE(receipt.partyRows.at(1), LabelValue("Account", "ACC-0007"));
    QCOMPARE(receipt.amountRows, (Rows{{"Amount received", "Rs 100"}, {"Balance after payment", "Rs 153,900"}}));
}

void TestReceiptDocuments::statementHoldsPartiesTablesAndTotals()
{
    // Two decimals are set on purpose: the amounts expected below are in whole units all the same.
    Shop shop = fridgeShop({{"decimals", qint64(2)}});
    const PrintDocument statement = accountStatementDocument(*shop.data.get("accounts", "a1"), shop.data);
    QCOMPARE(statement.title, QStringLiteral("Account statement"));
    QCOMPARE(statement.number, QStringLiteral("ACC-0007"));
    // The date on a statement is today's, taken from the clock fixed in init(), not a date of the
    // account.
    QCOMPARE(statement.dateText, QStringLiteral("20 Mar 2025"));
    // The Guarantor and Item values are built with joinedIsolated here too, so the check covers
    // which parts are joined and in what order, not how the joined text is put together.
    QCOMPARE(statement.partyRows, (Rows{{"Customer", "Test Customer"},
                                        {"Phone", "0300-1"},
                                        {"ID card", "35202-1"},
                                        {"Guarantor", joinedIsolated({"Guarantor One", "0300-2"}, dot)},
                                        {"Item", joinedIsolated({"Fridge", "SN123"}, dot)},
                                        {"Plan", "12" + times + "monthly from 15 Jan 2025"}}));

    QCOMPARE(statement.tables.size(), size_t(2));
    const DocumentTable &schedule = statement.tables[0];
    QCOMPARE(schedule.title, std::optional<QString>("Schedule"));
    QCOMPARE(schedule.headers, (QStringList{"#", "Due date", "Amount", "Paid", "Left", "Status"}));
    // The down payment has a row of its own, so 12 installments make 13 rows and installment n
    // stands at index n.
    QCOMPARE(schedule.rows.size(), size_t(13));
    // Payments fill the rows from the oldest on: of the 44000 received, 30000 settles the down
    // payment and 14000 installment 1, which leaves nothing for installment 2.
    QCOMPARE(schedule.rows[0], (QStringList{"Down payment", "15 Jan 2025", "30,000", "30,000", "0", "Paid"}));
    QCOMPARE(schedule.rows[1], (QStringList{"Installment 1", "15 Feb 2025", "14,000", "14,000", "0", "Paid"}));
    // Both this row and the next are unpaid; the due date set against 20 March makes one Overdue
    // and the other Due.
    QCOMPARE(schedule.rows[2], (QStringList{"Installment 2", "15 Mar 2025", "14,000", "0", "14,000", "Overdue"}));
    QCOMPARE(schedule.rows[3], (QStringList{"Installment 3", "15 Apr 2025", "14,000", "0", "14,000", "Due"}));
    QVERIFY(!schedule.totalRow);
    // Zero-based column indexes: Amount, Paid and Left. The cells in them have no currency, unlike
    // the amount rows under the tables.
    QCOMPARE(schedule.moneyColumns, (QSet<int>{2, 3, 4}));

    const DocumentTable &payments = statement.tables[1];
    QCOMPARE(payments.title, std::optional<QString>("Payments received"));
    QCOMPARE(payments.headers, (QStringList{"Receipt", "Date", "Method", "Amount"}));
    QCOMPARE(payments.rows, (std::vector<QStringList>{{"RCPT-0001", "15 Jan 2025", "Cash", "30,000"},
                                                      {"RCPT-0002", "15 Feb 2025", "Mobile wallet", "14,000"}}));
    QVERIFY(!payments.totalRow);
    QCOMPARE(payments.moneyColumns, QSet<int>{3});

    // Overdue counts what should have been paid by 20 March: 30000 + 14000 + 14000 = 58000 due,
    // less 44000 paid, is 14000. Balance is the whole price less the payments, 154000.
    QCOMPARE(statement.amountRows, (Rows{{"Total price", "Rs 198,000"},
                                         {"Paid", "Rs 44,000"},
                                         {"Overdue", "Rs 14,000"},
                                         {"Balance", "Rs 154,000"}}));
    QCOMPARE(statement.note, QString());
    QCOMPARE(statement.signatureLabels, (QStringList{"Customer", "Authorised signatory"}));
}

void TestReceiptDocuments::statementPartyRowsJoinOnlyWhatIsThere_data()
{
    QTest::addColumn<ValueMap>("customer");
    QTest::addColumn<ValueMap>("account");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("value");

    const ValueMap person{{"name", "Test Customer"}};
    // With a single part there is nothing to join, so the plain text is expected, without a
    // separator.
    QTest::newRow("guarantor without phone") << ValueMap{{"guarantor", "Guarantor One"}} << ValueMap{} << "Guarantor"
                                             << "Guarantor One";
    QTest::newRow("guarantor phone only") << ValueMap{{"gphone", "0300-2"}} << ValueMap{} << "Guarantor" << "0300-2";
    QTest::newRow("no guarantor") << person << ValueMap{} << "Guarantor" << "";
    // A serial stored as empty text counts as missing and leaves no separator behind the item.
    QTest::newRow("empty serial") << person << ValueMap{{"item", "Fridge"}, {"serial", ""}} << "Item" << "Fridge";
    QTest::newRow("serial only") << person << ValueMap{{"serial", "SN1"}} << "Item" << "SN1";
    // The frequency is put in lower case for the middle of the sentence, and the stored 2024-01-05
    // is shown as 05 Jan 2024.
    QTest::newRow("fortnightly plan") << person
                                      << ValueMap{{"count", qint64(12)}, {"frequency", "Every 2 weeks"},
                                                  {"start", "2024-01-05"}}
                                      << "Plan" << "12" + times + "every 2 weeks from 05 Jan 2024";
    // The count is rounded to a whole number, with a half going up: 2.5 prints as 3.
    QTest::newRow("count 2.5 rounds up") << person
                                         << ValueMap{{"count", 2.5}, {"frequency", "Monthly"}, {"start", "2024-01-05"}}
                                         << "Plan" << "3" + times + "monthly from 05 Jan 2024";
    // A count stored as text is read as a number. Without a start date the words around it stay,
    // so the text ends after "from ".
    QTest::newRow("no start date") << person << ValueMap{{"count", "12"}, {"frequency", "Yearly"}} << "Plan"
                                    << "12" + times + "yearly from ";
    QTest::newRow("nothing known") << person << ValueMap{} << "Plan" << "0" + times + " from ";
}

void TestReceiptDocuments::statementPartyRowsJoinOnlyWhatIsThere()
{
    QFETCH(ValueMap, customer);
    QFETCH(ValueMap, account);
    QFETCH(QString, label);
    QFETCH(QString, value);
    Shop shop;
    shop.customer(QStringLiteral("c1"), customer);
    // QFETCH made a local copy, so adding the customer id does not alter the data row.
    account.set(QStringLiteral("customer"), QStringLiteral("c1"));
    // Stored directly and not through shop.account, so the record holds the row's own values and
    // the customer id, nothing more.
    const RecordPtr record = shop.data.put(Record(QStringLiteral("accounts"), QStringLiteral("a1"), account));
    const PrintDocument statement = buildAccountStatement(*record, shop.data);
    const auto row = std::find_if(statement.partyRows.begin(), statement.partyRows.end(),
                                  [&](const LabelValue &pair) { return pair.first == label; });
    // Checked before row is used, since the end iterator must not be read. It also requires the
    // label to be present when its value is empty.
    QVERIFY(row != statement.partyRows.end());
    QCOMPARE(row->second, value);
}

void TestReceiptDocuments::statementListsPaymentsByDateText()
{
    Shop shop;
    const RecordPtr account = shop.account(QStringLiteral("a1"), {{"customer", "gone"}, {"total", 1000.0}});
    // The payments are added out of date order, one of them has no date and p4 belongs to another
    // account, so sorting and filtering both show in the result.
    shop.payment(QStringLiteral("p1"), QStringLiteral("a1"), 10.0, Value("2024-02-01"), {{"number", "R1"}});
    shop.payment(QStringLiteral("p2"), QStringLiteral("a1"), 20.0, Value(), {{"number", "R2"}});
    shop.payment(QStringLiteral("p3"), QStringLiteral("a1"), 30.0, Value("2024-01-15"), {{"number", "R3"}});
    shop.payment(QStringLiteral("p4"), QStringLiteral("other"), 40.0, Value("2024-01-01"), {{"number", "R4"}});

    const PrintDocument statement = buildAccountStatement(*account, shop.data);
    QStringList receipts;
    for (const QStringList &row : statement.tables[1].rows)
        receipts << row[0];
    // Sorted by the date as text, the missing date comes first, then 2024-01-15, then 2024-02-01.
    // Year-first dates sort the same way as text and as dates. R4 is not listed.
    QCOMPARE(receipts, (QStringList{"R2", "R3", "R1"}));
    QCOMPARE(statement.tables[1].rows[0], (QStringList{"R2", "", "", "20"}));

    // A payment stored after the first statement is on the next one.
    shop.payment(QStringLiteral("p5"), QStringLiteral("a1"), 50.0, Value("2024-01-20"), {{"number", "R5"}});
    const PrintDocument again = buildAccountStatement(*account, shop.data);
    QCOMPARE(again.tables[1].rows.size(), size_t(4));
    // 20 January falls between R3 and R1, so the new payment takes index 2 and not the end.
    QCOMPARE(again.tables[1].rows[2][0], QStringLiteral("R5"));
    // The customer is gone: the customer's rows stand empty.
    for (const LabelValue &row : statement.partyRows) {
        // The remaining rows depend on the account, which still exists, and are passed over.
        if (QStringList{"Customer", "Phone", "ID card", "Guarantor"}.contains(row.first))
            QCOMPARE(row.second, QString());
    }
}

void TestReceiptDocuments::statementRowStatusDependsOnToday_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QString>("status");
    // The two rows lie on either side of the limit: an installment is late from the day after its
    // due date, not on the day itself.
    QTest::newRow("due yesterday") << QDate(2025, 2, 16) << "Part paid, late";
    QTest::newRow("due today") << QDate(2025, 2, 15) << "Part paid";
}

void TestReceiptDocuments::statementRowStatusDependsOnToday()
{
    QFETCH(QDate, today);
    QFETCH(QString, status);
    // Takes the place of the 20 March that init() set.
    FixedClock clock(today);
    Shop shop = fridgeShop();
    // The full 14000 gives way to 5000. The 30000 of p1 still goes to the down payment, so
    // installment 1 has 5000 paid and 9000 left.
    shop.data.remove(*shop.data.get("payments", "p2"));
    shop.payment(QStringLiteral("p2"), QStringLiteral("a1"), 5000.0, Value(stored(2025, 2, 1)));
    const PrintDocument statement = buildAccountStatement(*shop.data.get("accounts", "a1"), shop.data);
    QCOMPARE(statement.tables[0].rows[1], (QStringList{"Installment 1", "15 Feb 2025", "14,000", "5,000", "9,000", status}));
}

void TestReceiptDocuments::statementOfOverpaidAccount()
{
    Shop shop = fridgeShop();
    shop.payment(QStringLiteral("p3"), QStringLiteral("a1"), 200000.0, Value(stored(2025, 3, 1)));
    const PrintDocument statement = buildAccountStatement(*shop.data.get("accounts", "a1"), shop.data);
    // Paid shows what really came in, 30000 + 14000 + 200000 = 244000, which is 46000 above the
    // price. Overdue and Balance stop at zero and do not turn negative.
    QCOMPARE(statement.amountRows, (Rows{{"Total price", "Rs 198,000"},
                                         {"Paid", "Rs 244,000"},
                                         {"Overdue", "Rs 0"},
                                         {"Balance", "Rs 0"}}));
    // Index 5 is the Status column. Installments due after 20 March are Paid too, because the
    // money covers them.
    for (const QStringList &row : statement.tables[0].rows)
        QCOMPARE(row[5], QStringLiteral("Paid"));
}

// The .moc include below defines the meta-object of the class above; without it the program does
// not link.
QTEST_GUILESS_MAIN(TestReceiptDocuments)
#include "tst_receipt_documents.moc"
