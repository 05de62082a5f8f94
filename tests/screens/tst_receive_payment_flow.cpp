// "Receive payment" end to end on an account's page: the button, the form
// with its starting values, the new payment, the closed account, the saved
// files, the redrawn page and the printed receipt.
#include "core/record_form_and_print_hooks.h"
#include "core/record_store.h"
#include "domain/installment_definition.h"
#include "screens/record_detail_page.h"
#include "screens/record_editor.h"
#include "screens/record_editor_opening.h"
#include "screens/record_tile.h"
#include "screens/status_chip.h"
#include "support/fixed_clock.h"
#include "support/page_host.h"
#include "support/temp_store.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace kestrum;

// Each test starts from the same account with Rs 35,000 open and works through the real widgets.
// Clicks only start a save, so results are awaited with the QTRY macros before the stored data is
// compared.
class TestReceivePaymentFlow : public QObject {
    Q_OBJECT

private:
    // Pins today to 2 April 2024, which the form must propose as the payment date.
    std::unique_ptr<FixedClock> m_clock;
    std::unique_ptr<TempStore> m_temp;
    std::unique_ptr<PageHost> m_host;
    // Receives what the print hook is given, in order. An empty vector therefore means that no
    // receipt was printed.
    std::vector<PrintDocument> m_printed;
    // Turns null once the page is destroyed, which is how the test that leaves the page sees that
    // it is gone.
    QPointer<RecordDetailPage> m_page;

    RecordStore &store() { return m_temp->store(); }
    RecordDatabase &data() { return m_temp->database(); }

    // 54000 in total, 9000 down and 9 monthly installments of 5000 from
    // 5 January 2024; the down payment and two installments are paid.
    void makeShop()
    {
        data().put(Record(QStringLiteral("customers"), QStringLiteral("c1"),
                          {{QStringLiteral("name"), QStringLiteral("Amina")},
                           {QStringLiteral("phone"), QStringLiteral("0300 1234567")}}));
        data().put(Record(QStringLiteral("accounts"), QStringLiteral("a1"),
                          {{QStringLiteral("customer"), QStringLiteral("c1")},
                           {QStringLiteral("item"), QStringLiteral("Fridge")},
                           {QStringLiteral("total"), Value(54000)},
                           {QStringLiteral("down"), Value(9000)},
                           {QStringLiteral("count"), Value(9)},
                           {QStringLiteral("frequency"), QStringLiteral("Monthly")},
                           {QStringLiteral("start"), QStringLiteral("2024-01-05")},
                           {QStringLiteral("agent"), QStringLiteral("Bilal")},
                           {QStringLiteral("status"), QStringLiteral("Active")},
                           {QStringLiteral("number"), QStringLiteral("ACC-0001")}}));
        // The three payments add up to 9000 + 5000 + 5000 = 19000, which leaves 54000 - 19000 =
        // 35000 to pay.
        int n = 0;
        for (const int amount : {9000, 5000, 5000}) {
            ++n;
            // The number is padded with zeros to four digits, so 1 becomes RCPT-0001.
            const QString number = QStringLiteral("RCPT-%1").arg(n, 4, 10, QLatin1Char('0'));
            data().put(Record(QStringLiteral("payments"), QStringLiteral("p%1").arg(n),
                              {{QStringLiteral("account"), QStringLiteral("a1")},
                               {QStringLiteral("amount"), Value(amount)},
                               {QStringLiteral("date"), QStringLiteral("2024-03-01")},
                               {QStringLiteral("number"), number}}));
        }
        // The counters must agree with the numbers already used above: with payments at 3, the
        // next receipt is RCPT-0004.
        data().setCounter(QStringLiteral("accounts"), 1);
        data().setCounter(QStringLiteral("payments"), 3);
        // Drops the marks left by the puts above, so the seeded records do not count as changes
        // made by the test.
        data().dirty.takeAll();
    }

    // Returns null when the page offers no action button, so callers check the result before they
    // use the form.
    RecordEditor *pressReceivePayment()
    {
        QPushButton *action = m_page->findChild<QPushButton *>(QStringLiteral("actionButton"));
        if (!action)
            return nullptr;
        QTest::mouseClick(action, Qt::LeftButton);
        return m_host->topAs<RecordEditor>();
    }

    // Finds a tile by its exact label. The fallback text makes a missing tile fail the comparison
    // with a readable message.
    QString summaryValue(const QString &label)
    {
        QWidget *summary = m_page->findChild<QWidget *>(QStringLiteral("summaryCard"));
        for (QWidget *tile : summary->findChildren<QWidget *>(QStringLiteral("valueTile"))) {
            if (tile->findChild<QLabel *>(QStringLiteral("tileLabel"))->text() == label)
                return tile->findChild<QLabel *>(QStringLiteral("tileValue"))->text();
        }
        return QStringLiteral("(no tile)");
    }

    // Gives the receipt numbers in the order of the tiles in the list, or an empty list when the
    // page has no such widget.
    QStringList childNumbers()
    {
        QStringList numbers;
        if (QWidget *list = m_page->findChild<QWidget *>(QStringLiteral("childList_payments"))) {
            for (RecordTile *tile : list->findChildren<RecordTile *>())
                numbers << recordText(*tile->record(), QStringLiteral("number"));
        }
        return numbers;
    }

    // The click returns before the save has finished, so callers have to wait for its outcome.
    static void save(RecordEditor *editor)
    {
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("saveButton")), Qt::LeftButton);
    }

    // The form opens with an amount already filled in, so the field is cleared first. The text is
    // then typed key by key, as a user would enter it.
    static void typeAmount(RecordEditor *editor, const QString &text)
    {
        auto *amount = qobject_cast<QLineEdit *>(editor->control(QStringLiteral("amount")));
        amount->clear();
        QTest::keyClicks(amount, text);
    }

private Q_SLOTS:
    void initTestCase()
    {
        installRecordFormHook();
    }
    void init()
    {
        // The clock comes first, so that the store and the page made below already see the fixed
        // day.
        m_clock = std::make_unique<FixedClock>(QDate(2024, 4, 2));
        m_temp = std::make_unique<TempStore>(installmentAppDefinition());
        m_host = std::make_unique<PageHost>(1100, 1000);
        m_printed.clear();
        // The outer lambda is a plain function: it stores the document during the call and returns
        // a coroutine that captures nothing, so the task does not depend on the lambda staying
        // alive.
        printHook() = [this](RecordStore &, PrintDocument document) -> QCoro::Task<> {
            m_printed.push_back(std::move(document));
            return []() -> QCoro::Task<> { co_return; }();
        };
        makeShop();
        // The account must be in the store before its page is opened, hence makeShop() first.
        m_page = new RecordDetailPage(store(), QStringLiteral("accounts"), QStringLiteral("a1"));
        m_host->push(m_page);
    }
    void cleanup()
    {
        // Torn down in the reverse order of init: the page works on the store, so the host goes
        // before it and the clock goes last.
        m_host.reset();
        m_temp.reset();
        m_clock.reset();
        // The hook captured this test object and must not outlive the test.
        printHook() = nullptr;
    }

    void formOpensWithTheNextInstallment();
    void cancellingChangesNothing();
    void partialPaymentKeepsTheAccountActive();
    void payingOffClosesTheAccount();
    void leavingThePageDuringTheSavePrintsNothing();
};

void TestReceivePaymentFlow::formOpensWithTheNextInstallment()
{
    QCOMPARE(m_page->findChild<StatusChip *>(QStringLiteral("statusChip"))->label(), QStringLiteral("On time"));
    // 54000 in total less 9000 down and two installments of 5000.
    QCOMPARE(summaryValue(QStringLiteral("Balance")), QStringLiteral("Rs 35,000"));
    RecordEditor *form = pressReceivePayment();
    QVERIFY(form);
    QCOMPARE(form->title(), QStringLiteral("Receive payment"));
    QCOMPARE(form->findChild<QPushButton *>(QStringLiteral("saveButton"))->text(), QStringLiteral("Save payment"));
    // The proposal is one regular installment, (54000 - 9000) / 9 = 5000, and it stands in the
    // field without a thousands separator.
    QCOMPARE(qobject_cast<QLineEdit *>(form->control(QStringLiteral("amount")))->text(), QStringLiteral("5000"));
    QCOMPARE(form->control(QStringLiteral("date"))->findChild<QLabel *>(QStringLiteral("dateText"))->text(),
             QStringLiteral("02 Apr 2024"));
    QCOMPARE(qobject_cast<QComboBox *>(form->control(QStringLiteral("method")))->currentText(), QStringLiteral("Cash"));
    QCOMPARE(qobject_cast<QLineEdit *>(form->control(QStringLiteral("agent")))->text(), QStringLiteral("Bilal"));
    QTest::mouseClick(form->findChild<QToolButton *>(QStringLiteral("closeButton")), Qt::LeftButton);
    QTRY_COMPARE(m_host->top(), m_page.data());
}

void TestReceivePaymentFlow::cancellingChangesNothing()
{
    RecordEditor *form = pressReceivePayment();
    QVERIFY(form);
    typeAmount(form, QStringLiteral("1000"));
    QTest::mouseClick(form->findChild<QToolButton *>(QStringLiteral("closeButton")), Qt::LeftButton);
    QTRY_COMPARE(m_host->top(), m_page.data());
    // Gives a late save or print time to show itself before the test claims that nothing happened.
    QTest::qWait(100);
    QCOMPARE(data().records(QStringLiteral("payments")).size(), size_t(3));
    // Opening the form must not use up a receipt number, so the counter is still at 3.
    QCOMPARE(data().counter(QStringLiteral("payments")), qint64(3));
    QVERIFY(m_printed.empty());
    // The shop was put into memory without being persisted, so a file here could only come from
    // the cancelled form.
    QVERIFY(m_temp->files().isEmpty());
    QCOMPARE(recordText(*data().get(QStringLiteral("accounts"), QStringLiteral("a1")), QStringLiteral("status")),
             QStringLiteral("Active"));
}

void TestReceivePaymentFlow::partialPaymentKeepsTheAccountActive()
{
    RecordEditor *form = pressReceivePayment();
    QVERIFY(form);
    // Saved without typing, so the proposed 5000 is the amount paid.
    save(form);
    // The receipt is the sign that the whole flow is through. The checks below read the store and
    // the files without further waiting.
    QTRY_COMPARE(m_printed.size(), size_t(1));
    QCOMPARE(m_printed.at(0).title, QStringLiteral("Payment receipt"));
    QCOMPARE(m_printed.at(0).number, QStringLiteral("RCPT-0004"));

    const std::vector<RecordPtr> payments = data().records(QStringLiteral("payments"));
    QCOMPARE(payments.size(), size_t(4));
    // Records come back in stored order, so the new payment is the last one.
    const RecordPtr added = payments.back();
    QCOMPARE(recordText(*added, QStringLiteral("number")), QStringLiteral("RCPT-0004"));
    QCOMPARE(added->value(QStringLiteral("account")), Value(QStringLiteral("a1")));
    QCOMPARE(added->value(QStringLiteral("amount")), Value(5000.0));
    // Stored as ISO text, although the form shows the same day as 02 Apr 2024.
    QCOMPARE(added->value(QStringLiteral("date")), Value(QStringLiteral("2024-04-02")));
    QCOMPARE(added->value(QStringLiteral("method")), Value(QStringLiteral("Cash")));
    QCOMPARE(added->value(QStringLiteral("agent")), Value(QStringLiteral("Bilal")));
    QCOMPARE(recordText(*data().get(QStringLiteral("accounts"), QStringLiteral("a1")), QStringLiteral("status")),
             QStringLiteral("Active"));
    for (const QString &file : {QStringLiteral("payments.json"), QStringLiteral("accounts.json"),
                                QStringLiteral("counters.json")})
        QVERIFY2(m_temp->readFile(file).has_value(), qPrintable(file));

    // The page followed: the new payment on top, the balance down.
    QCOMPARE(m_host->top(), m_page.data());
    QCOMPARE(childNumbers(), (QStringList{QStringLiteral("RCPT-0004"), QStringLiteral("RCPT-0003"),
                                          QStringLiteral("RCPT-0002"), QStringLiteral("RCPT-0001")}));
    // 35000 less the 5000 just paid.
    QCOMPARE(summaryValue(QStringLiteral("Balance")), QStringLiteral("Rs 30,000"));
    // Something is still owed, so the button stays for the next payment.
    QVERIFY(m_page->findChild<QPushButton *>(QStringLiteral("actionButton")));
}

void TestReceivePaymentFlow::payingOffClosesTheAccount()
{
    RecordEditor *form = pressReceivePayment();
    // Typed with a thousands separator and 0.4 short of the 35000 owed. The rest is less than a
    // rupee and must count as paid off.
    typeAmount(form, QStringLiteral("34,999.6"));
    save(form);
    QTRY_COMPARE(m_printed.size(), size_t(1));
    QCOMPARE(recordText(*data().get(QStringLiteral("accounts"), QStringLiteral("a1")), QStringLiteral("status")),
             QStringLiteral("Closed"));
    QCOMPARE(summaryValue(QStringLiteral("Balance")), QStringLiteral("Rs 0"));
    // A closed account takes no more payments, so the redrawn page has no action button.
    QVERIFY(!m_page->findChild<QPushButton *>(QStringLiteral("actionButton")));
    QCOMPARE(m_page->findChild<StatusChip *>(QStringLiteral("statusChip"))->label(), QStringLiteral("Closed"));
    QCOMPARE(m_page->findChildren<QPushButton *>(QStringLiteral("printButton")).size(), 1);
}

void TestReceivePaymentFlow::leavingThePageDuringTheSavePrintsNothing()
{
    RecordEditor *form = pressReceivePayment();
    QVERIFY(form);
    // The user goes back while the store writes the payment.
    bool left = false;
    // The store reports a change while the save is under way. The flag is set before leaving, so
    // later or nested changes do not leave a second time, and m_page is tested because it may be
    // gone by then.
    QMetaObject::Connection leave = connect(&store(), &RecordStore::changed, this, [&] {
        if (!left && m_page) {
            left = true;
            m_host->stack().popTo(m_page);
        }
    });
    save(form);
    QTRY_VERIFY(left);
    // The page is destroyed some time after it leaves the stack, so this waits until the guarded
    // pointer turns null.
    QTRY_VERIFY(!m_page);
    QTest::qWait(100);
    // The lambda refers to locals of this function and must not be called after it returns.
    disconnect(leave);
    QVERIFY(m_printed.empty());
    // Leaving stops the receipt but not the save: the three seeded payments and the new one are
    // stored, and the file is written.
    QCOMPARE(data().records(QStringLiteral("payments")).size(), size_t(4));
    QVERIFY(m_temp->readFile(QStringLiteral("payments.json")).has_value());
    QCOMPARE(m_host->top(), m_host->base());
}

QTEST_MAIN(TestReceivePaymentFlow)
#include "tst_receive_payment_flow.moc"
