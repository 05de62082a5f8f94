// "Receive payment": the form it opens, the payment it stores, closing a
// paid-off account, saving, printing only while the page is shown, and
// inserting numbered records.
#include "domain/receive_payment.h"

#include "core/record_form_and_print_hooks.h"
#include "core/store_error.h"
#include "domain/insert_record.h"
#include "domain/installment_definition.h"
#include "domain/shop_fixture.h"
#include "support/fixed_clock.h"
#include "support/temp_store.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace kestrum;
using namespace kestrum::testing;

// Lets a QTest column carry an optional text, as the prefix column near the end does. The macro
// specializes a template in the global namespace, so it has to stand outside the unnamed one.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// A phone sold for 54000: 9000 down and nine installments of 5000 from 15
// March 2025; the down payment and two installments paid. Today is 15 July.
RecordPtr addPhoneAccount(RecordDatabase &data, int installmentsPaid = 2)
{
    // (54000 - 9000) / 9 gives 5000 an installment. With the default two installments paid, 54000
    // - 9000 - 10000 = 35000 is left, the balance most tests here build on.
    const RecordPtr account = data.put(Record(QStringLiteral("accounts"), QStringLiteral("a1"),
                                              {{"number", "ACC-0001"},
                                               {"item", "Samsung Galaxy A15"},
                                               {"total", qint64(54000)},
                                               {"down", qint64(9000)},
                                               {"count", qint64(9)},
                                               {"frequency", "Monthly"},
                                               {"start", "2025-03-15"},
                                               {"agent", "Rashid"},
                                               {"status", "Active"}}));
    data.put(Record(QStringLiteral("payments"), QStringLiteral("p0"),
                    {{"account", "a1"}, {"amount", qint64(9000)}, {"number", "RCPT-0001"}}));
    for (int k = 1; k <= installmentsPaid; ++k) {
        // The down payment took number 1, so installment k gets k + 1, padded to four digits: p1
        // is RCPT-0002.
        data.put(Record(QStringLiteral("payments"), QStringLiteral("p%1").arg(k),
                        {{"account", "a1"}, {"amount", 5000.0}, {"number", QStringLiteral("RCPT-%1").arg(k + 1, 4, 10, QLatin1Char('0'))}}));
    }
    // The counter holds the last number used. With two installments paid it stands at 3, and the
    // next payment becomes RCPT-0004.
    data.setCounter(QStringLiteral("payments"), installmentsPaid + 1);
    return account;
}

// Whether some document the store wrote holds the text.
bool savedSomewhere(const TempStore &temp, const QByteArray &text)
{
    const QDir folder(temp.folder());
    for (const QString &name : folder.entryList(QDir::Files)) {
        QFile file(folder.filePath(name));
        // A file that cannot be opened is passed over, so the answer is then false unless another
        // file holds the text.
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
            return true;
    }
    return false;
}

} // namespace

// receivePayment is run with its form and printer replaced by hooks. The form hook keeps the
// request and gives back the prepared answer, the print hook collects the documents, and each test
// then compares these with the store and the files on disk.
class TestReceivePayment : public QObject {
    Q_OBJECT

private:
    // Empty until the form has been opened, so it also tells whether that happened.
    std::optional<RecordFormRequest> m_request;
    // What the form gives back; empty stands for a cancelled form.
    std::optional<ValueMap> m_answer;
    // Runs after the request is recorded and before the answer is given, for changes that arrive
    // while the user is typing.
    std::function<void()> m_whileFormOpen;
    std::vector<PrintDocument> m_printed;

    ValueMap answer(const Value &amount) const
    {
        // Method and agent differ from the Cash and Rashid the form proposes, so a stored payment
        // shows whether it was made from the answer or from the proposal.
        return {{"amount", amount}, {"date", "2025-07-15"}, {"method", "Bank transfer"}, {"agent", "Waseem"}};
    }

private Q_SLOTS:
    void init();
    void cleanup();

    void visibleOnlyOnActiveAccounts_data();
    void visibleOnlyOnActiveAccounts();
    void formOpensWithNextAmountAndSaveStoresThePayment();
    void accountClosesWhenLessThanHalfAUnitIsLeft_data();
    void accountClosesWhenLessThanHalfAUnitIsLeft();
    void cancellingChangesNothing();
    void accountWithNothingLeftOpensWithZeroAndCloses();
    void pageGoneWhileSavingPrintsNothing();
    void receiptUsesTheStoresDecimals();
    void changesToTheAccountWhileTheFormIsOpenAreKept();
    void aPaymentThatCannotBeWrittenIsTakenBackAndTheFormTriesAgain();
    void insertRecordNumbersOnlyWhenAsked_data();
    void insertRecordNumbersOnlyWhenAsked();
};

void TestReceivePayment::init()
{
    // Today is the date the form proposes and the payment is expected to carry.
    Clock::setFixedDate(QDate(2025, 7, 15));
    m_request.reset();
    m_answer.reset();
    m_whileFormOpen = nullptr;
    m_printed.clear();
    // This hook just returns values and does not call request.save, yet the tests expect the
    // payment to be stored. The action therefore has to save both for a form that runs the save
    // and for one that does not.
    recordFormHook() = [this](RecordFormRequest request) -> QCoro::Task<std::optional<ValueMap>> {
        m_request = request;
        if (m_whileFormOpen)
            m_whileFormOpen();
        co_return m_answer;
    };
    printHook() = [this](RecordStore &, PrintDocument document) -> QCoro::Task<> {
        m_printed.push_back(std::move(document));
        // Without this statement the lambda would not be a coroutine and would end without
        // returning its Task.
        co_return;
    };
}

// The form runs the save itself: when writing fails, it stays open with
// what was typed (here: tries again once the disk takes writes), and
// nothing of the failed try stays in the store.
void TestReceivePayment::aPaymentThatCannotBeWrittenIsTakenBackAndTheFormTriesAgain()
{
    TempStore temp(installmentAppDefinition());
    RecordStore &store = temp.store();
    awaitTask(store.load());
    addPhoneAccount(store.database());
    // Puts the starting state on disk first, so that the write failing later is the one for the
    // payment.
    awaitTask(store.persist());
    const RecordPtr account = store.database().get(QStringLiteral("accounts"), QStringLiteral("a1"));
    QObject page;
    // The whole balance: the payment closes the account.
    const ValueMap entered = answer(35000.0);
    QStringList failures;
    // Starts at -1, which no real count gives, so a hook that stops early cannot pass for a
    // correct result.
    int paymentsAfterFailure = -1;
    QString statusAfterFailure;
    qint64 counterAfterFailure = -1;
    // Replaces the hook from init(). It refers to locals of this test, so it must not be called
    // once the test has returned; cleanup() takes it away.
    recordFormHook() = [&](RecordFormRequest request) -> QCoro::Task<std::optional<ValueMap>> {
        if (!request.save)
            co_return std::nullopt;
        {
            // Writes fail as long as this object lives. The inner braces end it before the second
            // try.
            FailingWrites failing;
            try {
                QCoro::Task<> saving = request.save(entered);
                co_await std::move(saving);
            } catch (const StoreError &error) {
                failures << error.message();
            }
        }
        // Read between the two tries, while the traces of the failed one would still show.
        paymentsAfterFailure = int(store.database().records(QStringLiteral("payments")).size());
        statusAfterFailure = recordText(*store.database().get(QStringLiteral("accounts"), QStringLiteral("a1")),
                                        QStringLiteral("status"));
        counterAfterFailure = store.database().counter(QStringLiteral("payments"));
        // The same values again, as if the user pressed the button a second time without changing
        // anything.
        QCoro::Task<> again = request.save(entered);
        co_await std::move(again);
        // Giving back the values reports the form as completed, so the action goes on to the
        // receipt.
        co_return entered;
    };

    awaitTask(receivePayment(ActionContext{&page, &store, account}));

    // Checked first because first() below needs a list that is not empty. One entry also means
    // that the save threw.
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures.first().startsWith(QStringLiteral("Your changes could not be saved")), qPrintable(failures.first()));
    // The down payment and two installments: the payment of the failed try is gone again, the
    // account is not closed and the counter is back at 3.
    QCOMPARE(paymentsAfterFailure, 3);
    QCOMPARE(statusAfterFailure, QStringLiteral("Active"));
    QCOMPARE(counterAfterFailure, 3);
    // The second try stores one payment, numbered as the first try would
    // have been, and prints its receipt.
    const std::vector<RecordPtr> payments = store.database().records(QStringLiteral("payments"));
    // Four and not five: the failed try left nothing behind, and the action does not save once
    // more after the form has already done so.
    QCOMPARE(payments.size(), size_t(4));
    QCOMPARE(recordText(*payments.back(), QStringLiteral("number")), QStringLiteral("RCPT-0004"));
    QCOMPARE(recordText(*store.database().get(QStringLiteral("accounts"), QStringLiteral("a1")), QStringLiteral("status")),
             QStringLiteral("Closed"));
    QCOMPARE(m_printed.size(), size_t(1));
    QVERIFY(savedSomewhere(temp, "RCPT-0004"));
}

void TestReceivePayment::cleanup()
{
    // The hooks are shared state and hold pointers to this object or to locals of the last test,
    // so they must not outlast it.
    recordFormHook() = nullptr;
    printHook() = nullptr;
    Clock::reset();
}

void TestReceivePayment::visibleOnlyOnActiveAccounts_data()
{
    // A Value and not a text, so that the last row can stand for an account without any status.
    QTest::addColumn<Value>("status");
    QTest::addColumn<bool>("visible");
    QTest::newRow("Active") << Value("Active") << true;
    // The comparison is case-sensitive.
    QTest::newRow("lower case") << Value("active") << false;
    QTest::newRow("Closed") << Value("Closed") << false;
    QTest::newRow("Defaulted") << Value("Defaulted") << false;
    QTest::newRow("no status") << Value() << false;
}

void TestReceivePayment::visibleOnlyOnActiveAccounts()
{
    QFETCH(Value, status);
    QFETCH(bool, visible);
    RecordDatabase data;
    Record account(QStringLiteral("accounts"), QStringLiteral("a1"));
    // For the row without a status the key is left out entirely, not stored with an empty value.
    if (!status.isNone())
        account.values.set(QStringLiteral("status"), status);
    QCOMPARE(receivePaymentVisible(account, data), visible);
}

void TestReceivePayment::formOpensWithNextAmountAndSaveStoresThePayment()
{
    TempStore temp(installmentAppDefinition());
    RecordStore &store = temp.store();
    const RecordPtr account = addPhoneAccount(store.database());
    // Has to exist before the action runs, since a spy counts only the signals sent after it was
    // made.
    QSignalSpy changed(&store, &RecordStore::changed);
    QObject page;
    m_answer = answer(5000.0);

    awaitTask(receivePayment(ActionContext{&page, &store, account}));

    // Must come before the checks below, which read the request without testing it again.
    QVERIFY(m_request);
    QCOMPARE(m_request->title, QStringLiteral("Receive payment"));
    QCOMPARE(m_request->buttonLabel, QStringLiteral("Save payment"));
    QCOMPARE(m_request->store, &store);
    QCOMPARE(m_request->context.data(), &page);
    // The form proposes one installment, 5000 of the 35000 left, with today's date and the
    // account's own agent.
    QCOMPARE(m_request->values, (ValueMap{{"amount", 5000.0}, {"date", "2025-07-15"}, {"method", "Cash"},
                                          {"agent", "Rashid"}}));
    QCOMPARE(m_request->fields.size(), size_t(4));
    const FieldDefinition &amount = m_request->fields[0];
    QCOMPARE(amount.key, QStringLiteral("amount"));
    QCOMPARE(amount.label, QStringLiteral("Amount received"));
    QCOMPARE(toString(amount.type), toString(FieldType::money));
    QVERIFY(amount.required);
    QCOMPARE(m_request->fields[1].key, QStringLiteral("date"));
    QCOMPARE(toString(m_request->fields[1].type), toString(FieldType::date));
    QVERIFY(m_request->fields[1].required);
    QCOMPARE(m_request->fields[2].key, QStringLiteral("method"));
    QCOMPARE(m_request->fields[2].choices, (QStringList{"Cash", "Bank transfer", "Mobile wallet", "Cheque"}));
    QVERIFY(!m_request->fields[2].required);
    QCOMPARE(m_request->fields[3].key, QStringLiteral("agent"));
    QCOMPARE(m_request->fields[3].label, QStringLiteral("Collected by"));
    // The proposed values travel in the request's values, so the field definitions carry no
    // defaults of their own.
    for (const FieldDefinition &field : m_request->fields) {
        QVERIFY(!field.defaultValue);
        QVERIFY(!field.showInList);
    }

    const auto payments = store.database().records(QStringLiteral("payments"));
    QCOMPARE(payments.size(), size_t(4));
    const Record &payment = *payments.back();
    // The stored payment is the form's answer plus two values the action adds: the account id and
    // the next number.
    QCOMPARE(payment.values, (ValueMap{{"account", "a1"}, {"amount", 5000.0}, {"date", "2025-07-15"},
                                       {"method", "Bank transfer"}, {"agent", "Waseem"}, {"number", "RCPT-0004"}}));
    QCOMPARE(store.database().counter(QStringLiteral("payments")), qint64(4));
    QCOMPARE(recordText(*store.database().get("accounts", "a1"), "status"), QStringLiteral("Active"));
    // One signal for the whole save, so listeners do not refresh for each record.
    QCOMPARE(changed.count(), 1);
    // Nothing is left waiting to be written, including the records addPhoneAccount put in without
    // saving.
    QVERIFY(store.database().dirty.isEmpty());
    // Searches the raw file text, so it depends on the JSON being written without spaces after the
    // colons. The next line looks for the counter, without which a restart could give out
    // RCPT-0004 again.
    QVERIFY(savedSomewhere(temp, "\"number\":\"RCPT-0004\""));
    QVERIFY(savedSomewhere(temp, "\"payments\":4"));

    QCOMPARE(m_printed.size(), size_t(1));
    QCOMPARE(m_printed[0].title, QStringLiteral("Payment receipt"));
    QCOMPARE(m_printed[0].number, QStringLiteral("RCPT-0004"));
    // 35000 - 5000 leaves 30000, so the new payment is already counted in the balance on its own
    // receipt.
    QCOMPARE(m_printed[0].amountRows, (std::vector<LabelValue>{{"Amount received", "Rs 5,000"},
                                                               {"Balance after payment", "Rs 30,000"}}));
}

void TestReceivePayment::accountClosesWhenLessThanHalfAUnitIsLeft_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("status");
    // 35000 is left before the payment.
    QTest::newRow("the whole balance") << 35000.0 << "Closed";
    // 35000 - 40000 is below zero, which also counts as paid off.
    QTest::newRow("more than the balance") << 40000.0 << "Closed";
    QTest::newRow("0.4 left") << 34999.6 << "Closed";
    // Exactly half a unit keeps the account open: the limit is strict. Both 34999.5 and 0.5 are
    // exact in binary, so rounding cannot tip this row.
    QTest::newRow("0.5 left") << 34999.5 << "Active";
    QTest::newRow("one installment") << 5000.0 << "Active";
}

void TestReceivePayment::accountClosesWhenLessThanHalfAUnitIsLeft()
{
    QFETCH(double, amount);
    QFETCH(QString, status);
    TempStore temp(installmentAppDefinition());
    const RecordPtr account = addPhoneAccount(temp.database());
    QObject page;
    m_answer = answer(amount);
    awaitTask(receivePayment(ActionContext{&page, &temp.store(), account}));
    QCOMPARE(recordText(*temp.database().get("accounts", "a1"), "status"), status);
    // The status has to reach the disk too, not just the database in memory.
    QVERIFY(savedSomewhere(temp, "\"status\":\"" + status.toUtf8() + '"'));
}

void TestReceivePayment::cancellingChangesNothing()
{
    TempStore temp(installmentAppDefinition());
    const RecordPtr account = addPhoneAccount(temp.database());
    // addPhoneAccount marked its tables as changed. Emptying the set means that a mark found later
    // comes from the action.
    temp.database().dirty.takeAll();
    QSignalSpy changed(&temp.store(), &RecordStore::changed);
    QObject page;
    m_answer.reset();

    awaitTask(receivePayment(ActionContext{&page, &temp.store(), account}));

    // Shows that the form really opened; without this, an action that did nothing at all would
    // pass too.
    QVERIFY(m_request);
    QCOMPARE(temp.database().records(QStringLiteral("payments")).size(), size_t(3));
    QCOMPARE(temp.database().counter(QStringLiteral("payments")), qint64(3));
    QVERIFY(temp.database().dirty.isEmpty());
    QCOMPARE(changed.count(), 0);
    // Not even the records added above were written, so a cancelled form does not start a save.
    QVERIFY(temp.files().isEmpty());
    QVERIFY(m_printed.empty());
}

void TestReceivePayment::accountWithNothingLeftOpensWithZeroAndCloses()
{
    TempStore temp(installmentAppDefinition());
    // 9000 + 9 times 5000 = 54000, so the price is fully paid, in ten payments, while the status
    // still says Active.
    const RecordPtr account = addPhoneAccount(temp.database(), 9);
    // The action goes by the status and not by the balance, which leaves a way to close such an
    // account.
    QVERIFY(receivePaymentVisible(*account, temp.database()));
    QObject page;
    m_answer = answer(qint64(0));
    awaitTask(receivePayment(ActionContext{&page, &temp.store(), account}));
    QCOMPARE(m_request->values.value(QStringLiteral("amount")), Value(qint64(0)));
    // The payment of zero is stored like any other and becomes the eleventh.
    QCOMPARE(temp.database().records(QStringLiteral("payments")).size(), size_t(11));
    QCOMPARE(recordText(*temp.database().get("accounts", "a1"), "status"), QStringLiteral("Closed"));
}

void TestReceivePayment::pageGoneWhileSavingPrintsNothing()
{
    TempStore temp(installmentAppDefinition());
    const RecordPtr account = addPhoneAccount(temp.database());
    // On the heap, because the listener below deletes it; a page on the stack would be destroyed
    // twice.
    auto *page = new QObject;
    // The page goes away as the store tells its listeners about the save.
    connect(&temp.store(), &RecordStore::changed, page, [page] { delete page; });
    m_answer = answer(5000.0);

    awaitTask(receivePayment(ActionContext{page, &temp.store(), account}));

    // The payment is kept and written even though its page is gone. Only the receipt depends on
    // the page.
    QCOMPARE(temp.database().records(QStringLiteral("payments")).size(), size_t(4));
    QVERIFY(savedSomewhere(temp, "\"number\":\"RCPT-0004\""));
    QVERIFY(m_printed.empty());
}

void TestReceivePayment::receiptUsesTheStoresDecimals()
{
    TempStore temp(installmentAppDefinition());
    // Set before the action runs, since the receipt takes its format from the store.
    temp.database().settings.set(QStringLiteral("decimals"), qint64(2));
    const RecordPtr account = addPhoneAccount(temp.database());
    QObject page;
    m_answer = answer(5000.0);
    awaitTask(receivePayment(ActionContext{&page, &temp.store(), account}));
    QCOMPARE(m_printed.size(), size_t(1));
    // Two decimals here, unlike a receipt printed later through receiptDocument, which shows whole
    // units.
    QCOMPARE(m_printed[0].amountRows[0], LabelValue("Amount received", "Rs 5,000.00"));
}

void TestReceivePayment::changesToTheAccountWhileTheFormIsOpenAreKept()
{
    TempStore temp(installmentAppDefinition());
    // The record as the page knew it when the form opened; the action is handed this one even
    // after a newer version has arrived.
    const RecordPtr shown = addPhoneAccount(temp.database());
    // While the form is open, a sync brings a newer version of the account.
    m_whileFormOpen = [&temp] {
        // Works on a copy, so the record that shown points to does not get the note.
        Record newer = *temp.database().get("accounts", "a1");
        newer.values.set(QStringLiteral("notes"), QStringLiteral("Moved to Street 9"));
        temp.database().put(newer);
    };
    QObject page;
    m_answer = answer(35000.0);
    awaitTask(receivePayment(ActionContext{&page, &temp.store(), shown}));

    // Closing has to start from the version now in the database. Setting the status on the older
    // record and storing that would lose the note.
    const RecordPtr stored = temp.database().get("accounts", "a1");
    QCOMPARE(recordText(*stored, "notes"), QStringLiteral("Moved to Street 9"));
    QCOMPARE(recordText(*stored, "status"), QStringLiteral("Closed"));
}

void TestReceivePayment::insertRecordNumbersOnlyWhenAsked_data()
{
    QTest::addColumn<ValueMap>("values");
    QTest::addColumn<std::optional<QString>>("prefix");
    QTest::addColumn<QString>("number");
    QTest::addColumn<qint64>("counter");

    // The payments counter stands at 7.
    QTest::newRow("numbered") << ValueMap{{"amount", 1.0}} << std::optional<QString>("RCPT-") << "RCPT-0008"
                              << qint64(8);
    // An empty number counts as none, so the next one is given and the counter moves on.
    QTest::newRow("empty number is replaced")
        << ValueMap{{"number", ""}} << std::optional<QString>("RCPT-") << "RCPT-0008" << qint64(8);
    // A number that is already there is kept, and none is used up: the counter stays at 7.
    QTest::newRow("number already given") << ValueMap{{"number", "OLD-1"}} << std::optional<QString>("RCPT-")
                                          << "OLD-1" << qint64(7);
    QTest::newRow("no prefix") << ValueMap{{"amount", 1.0}} << std::optional<QString>() << "" << qint64(7);
}

void TestReceivePayment::insertRecordNumbersOnlyWhenAsked()
{
    QFETCH(ValueMap, values);
    QFETCH(std::optional<QString>, prefix);
    QFETCH(QString, number);
    QFETCH(qint64, counter);
    RecordDatabase data;
    // The next number is 8, written with four digits after the prefix: RCPT-0008.
    data.setCounter(QStringLiteral("payments"), 7);
    const ValueMap before = values;

    const RecordPtr first = insertRecord(data, QStringLiteral("payments"), values, prefix);
    // Inserted without a prefix and without values: it gets an id of its own, and the counter
    // checked below is still the one the first insert left.
    const RecordPtr second = insertRecord(data, QStringLiteral("payments"), {});

    // The caller's values stay as they were; the number goes into the stored record only.
    QCOMPARE(values, before);
    QCOMPARE(recordText(*first, "number"), number);
    QCOMPARE(data.counter(QStringLiteral("payments")), counter);
    QCOMPARE(first->table, QStringLiteral("payments"));
    QVERIFY(!first->id.isEmpty());
    QVERIFY(first->id != second->id);
    // The pointer handed back is the one the database holds, not a copy of the record.
    QCOMPARE(data.get(QStringLiteral("payments"), first->id), first);
    QVERIFY(data.dirty.contains(QStringLiteral("payments")));
    // The counters need writing exactly when a number was given out. setCounter above does not
    // mark them, otherwise the rows that stay at 7 would fail.
    QCOMPARE(data.dirty.contains(RecordDatabase::countersName), counter != 7);
}

// Runs without a window system, as the hooks stand in for the form and the printer.
QTEST_GUILESS_MAIN(TestReceivePayment)
#include "tst_receive_payment.moc"
