// Two devices of one shop that changed records between syncs: what the
// document-by-document merge leaves inconsistent is told on the shell of
// the device that finds it, and on the pages of the records concerned.
#include "core/isolated_text.h"
#include "core/record_store.h"
#include "core/translations.h"
#include "screens/home_shell.h"
#include "screens/message_banner.h"
#include "screens/page_stack.h"
#include "screens/record_detail_page.h"
#include "support/sync_device.h"
#include "support/test_definition.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>

using namespace kestrum;

namespace {

const QString password = QStringLiteral("shop password 1");

RecordPtr save(SyncDevice &device, const QString &table, const ValueMap &values)
{
    Record record = device.store().newRecord(testDefinition().table(table), values);
    return awaitTask(device.store().saveRecord(record));
}

RecordPtr saveCustomer(SyncDevice &device, const QString &name)
{
    return save(device, QStringLiteral("customers"), {{"name", Value(name)}});
}

RecordPtr saveAccount(SyncDevice &device, const RecordPtr &customer, const QString &item, double total)
{
    return save(device, QStringLiteral("accounts"),
                {{"customer", Value(customer->id)}, {"item", Value(item)}, {"total", Value(total)}});
}

RecordPtr savePayment(SyncDevice &device, const RecordPtr &account, double amount)
{
    return save(device, QStringLiteral("payments"), {{"account", Value(account->id)}, {"amount", Value(amount)}});
}

// A device's window: the shell at the bottom of the page stack.
class Window {
public:
    explicit Window(RecordStore &store)
    {
        m_stack.setBase(new HomeShell(store));
        m_stack.resize(1280, 800);
        m_stack.show();
    }
    MessageBanner *banner() const
    {
        return m_stack.base()->findChild<MessageBanner *>(QStringLiteral("syncFindingsBanner"));
    }
    // The banner's lines as the owner reads them; none without a banner.
    QStringList lines() const
    {
        const MessageBanner *shown = banner();
        if (!shown || !shown->isVisible())
            return {};
        return withoutIsolates(shown->message()).split(u'\n');
    }
    PageStack &stack() { return m_stack; }

private:
    PageStack m_stack;
};

// Two devices of one shop, both joined to the tests' sync service.
struct Shop {
    SyncTestServer server;
    SyncDevice counter{testDefinition(), server};
    SyncDevice tablet{testDefinition(), server};
    Shop()
    {
        counter.load();
        tablet.load();
    }
    void join()
    {
        counter.enable(password);
        tablet.enable(password);
    }
};

QString recordPageLine(RecordStore &store, const RecordPtr &record)
{
    RecordDetailPage page(store, record->table, record->id);
    const auto *line = page.findChild<MessageBanner *>(QStringLiteral("syncFindingLine"));
    return line ? withoutIsolates(line->message()) : QString();
}

} // namespace

class TestSyncFindingsBanner : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { awaitTask(Translations::load(QStringLiteral("en"))); }

    void numbersDrawnOnBothDevicesAreTold()
    {
        Shop shop;
        QVERIFY(shop.server.isRunning());
        const RecordPtr ayesha = saveCustomer(shop.counter, QStringLiteral("Ayesha Khan"));
        shop.join();
        Window tablet(shop.tablet.store());
        QCOMPARE(tablet.lines(), QStringList());

        // Between two syncs each device sells and takes a payment: both
        // draw ACC-0001 and RCPT-0001.
        const RecordPtr fridge = saveAccount(shop.counter, ayesha, QStringLiteral("Fridge"), 8000);
        savePayment(shop.counter, fridge, 8000);
        const RecordPtr phone = saveAccount(shop.tablet, ayesha, QStringLiteral("Phone"), 12000);
        savePayment(shop.tablet, phone, 12000);
        QCOMPARE(recordText(*phone, "number"), QStringLiteral("ACC-0001"));
        shop.counter.syncNow();
        shop.tablet.syncNow();

        const QStringList lines = tablet.lines();
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], QStringLiteral("ACC-0001 is used by 2 accounts: ACC-0001 · Ayesha Khan · Phone, "
                                          "ACC-0001 · Ayesha Khan · Fridge."));
        QVERIFY2(lines[1].startsWith(QStringLiteral("RCPT-0001 is used by 2 payments: RCPT-0001 · ACC-0001 · ")),
                 qPrintable(lines[1]));
        // Both records are still there; nothing was renumbered.
        QCOMPARE(recordText(*shop.tablet.database().get("accounts", fridge->id), "number"), QStringLiteral("ACC-0001"));
        QCOMPARE(recordText(*shop.tablet.database().get("accounts", phone->id), "number"), QStringLiteral("ACC-0001"));

        // The other device finds the same once it has the tablet's sale.
        shop.counter.syncNow();
        Window counter(shop.counter.store());
        QCOMPARE(counter.lines().value(0), QStringLiteral("ACC-0001 is used by 2 accounts: ACC-0001 · Ayesha Khan · "
                                                          "Fridge, ACC-0001 · Ayesha Khan · Phone."));
        QCOMPARE(recordPageLine(shop.counter.store(), phone), counter.lines().value(0));

        // A restored backup replaces the records the finding spoke of.
        awaitTask(shop.tablet.store().restoreDatabase(RecordDatabase()));
        QVERIFY(shop.tablet.store().syncFindings().empty());
        QCOMPARE(tablet.lines(), QStringList());
    }

    void deletedAccountKeptWithoutItsPaymentsIsTold()
    {
        Shop shop;
        QVERIFY(shop.server.isRunning());
        const RecordPtr ayesha = saveCustomer(shop.counter, QStringLiteral("Ayesha Khan"));
        const RecordPtr account = saveAccount(shop.counter, ayesha, QStringLiteral("Motorcycle"), 150000);
        savePayment(shop.counter, account, 20000);
        savePayment(shop.counter, account, 20000);
        shop.join();

        // The counter deletes the account with its payments; the tablet,
        // not yet in step, changes the account's agent.
        awaitTask(shop.counter.store().deleteRecord(*account));
        shop.counter.syncNow();
        Record changed = *shop.tablet.database().get(QStringLiteral("accounts"), account->id);
        changed.values.set(QStringLiteral("agent"), Value("Bilal"));
        awaitTask(shop.tablet.store().saveRecord(changed));
        shop.tablet.syncNow();

        QVERIFY(shop.tablet.database().get(QStringLiteral("accounts"), account->id));
        QCOMPARE(shop.tablet.database().table(QStringLiteral("payments")).size(), 0);
        const QString told = QStringLiteral("Account ACC-0001 was deleted on another device and changed on this one; "
                                            "it was kept, but its 2 payments were deleted there.");
        Window tablet(shop.tablet.store());
        QCOMPARE(tablet.lines(), QStringList{told});
        QCOMPARE(recordPageLine(shop.tablet.store(), account), told);

        // The title is a link that opens the account.
        auto *label = tablet.banner()->findChild<QLabel *>();
        QVERIFY(label && label->text().contains(QStringLiteral("record:accounts/") + account->id));
        Q_EMIT label->linkActivated(QStringLiteral("record:accounts/") + account->id);
        auto *page = qobject_cast<RecordDetailPage *>(tablet.stack().top());
        QVERIFY(page);
        QCOMPARE(page->recordId(), account->id);
        tablet.stack().pop();

        // In the language chosen.
        awaitTask(Translations::load(QStringLiteral("de")));
        {
            Window german(shop.tablet.store());
            const QString line = german.lines().value(0);
            QVERIFY2(line.startsWith(QStringLiteral("Konto ACC-0001 ")), qPrintable(line));
            QVERIFY2(line.contains(QStringLiteral(" 2 ")), qPrintable(line));
        }
        awaitTask(Translations::load(QStringLiteral("en")));

        // Dismissed, it is gone; the next run that brings documents finds
        // it again while the payments stay missing.
        auto *dismiss = tablet.banner()->findChild<QToolButton *>(QStringLiteral("bannerDismiss"));
        QVERIFY(dismiss);
        QTest::mouseClick(dismiss, Qt::LeftButton);
        QTRY_COMPARE(tablet.lines(), QStringList());
        QCOMPARE(Window(shop.tablet.store()).lines(), QStringList());
        saveCustomer(shop.counter, QStringLiteral("Chand Bibi"));
        shop.counter.syncNow();
        shop.tablet.syncNow();
        QCOMPARE(tablet.lines(), QStringList{told});
    }

    void referenceToACustomerDeletedElsewhereIsTold()
    {
        Shop shop;
        QVERIFY(shop.server.isRunning());
        const RecordPtr ayesha = saveCustomer(shop.counter, QStringLiteral("Ayesha Khan"));
        const RecordPtr bilal = saveCustomer(shop.counter, QStringLiteral("Bilal Ahmed"));
        shop.join();

        // The counter deletes a customer; the tablet, offline, sells to her.
        awaitTask(shop.counter.store().deleteRecord(*ayesha));
        shop.counter.syncNow();
        const RecordPtr account = saveAccount(shop.tablet, ayesha, QStringLiteral("Phone"), 30000);
        Window tablet(shop.tablet.store());
        shop.tablet.syncNow();
        QCOMPARE(tablet.lines(),
                 QStringList{"Account ACC-0001 refers to a customer that was deleted on another device."});

        // The counter, where the customer was deleted, gets the account.
        shop.counter.syncNow();
        QCOMPARE(Window(shop.counter.store()).lines(),
                 QStringList{"Account ACC-0001 refers to a customer that does not exist."});

        // Once the tablet points the account at a customer that exists,
        // the next run finds nothing.
        Record mended = *shop.tablet.database().get(QStringLiteral("accounts"), account->id);
        mended.values.set(QStringLiteral("customer"), Value(bilal->id));
        awaitTask(shop.tablet.store().saveRecord(mended));
        saveCustomer(shop.counter, QStringLiteral("Chand Bibi"));
        shop.counter.syncNow();
        shop.tablet.syncNow();
        QCOMPARE(tablet.lines(), QStringList());
        QCOMPARE(recordPageLine(shop.tablet.store(), account), QString());
    }

    void cleanMergeTellsNothing()
    {
        Shop shop;
        QVERIFY(shop.server.isRunning());
        const RecordPtr ayesha = saveCustomer(shop.counter, QStringLiteral("Ayesha Khan"));
        const RecordPtr account = saveAccount(shop.counter, ayesha, QStringLiteral("Fridge"), 60000);
        shop.join();

        // Different records changed on each side, one number drawn.
        Record phone = *shop.counter.database().get(QStringLiteral("customers"), ayesha->id);
        phone.values.set(QStringLiteral("phone"), Value("0300-1234567"));
        awaitTask(shop.counter.store().saveRecord(phone));
        saveCustomer(shop.tablet, QStringLiteral("Bilal Ahmed"));
        savePayment(shop.tablet, account, 5000);
        Window counter(shop.counter.store());
        Window tablet(shop.tablet.store());
        shop.counter.syncNow();
        shop.tablet.syncNow();
        shop.counter.syncNow();

        QCOMPARE(shop.counter.database().table(QStringLiteral("customers")).size(), 2);
        QCOMPARE(shop.counter.database().table(QStringLiteral("payments")).size(), 1);
        QCOMPARE(counter.lines(), QStringList());
        QCOMPARE(tablet.lines(), QStringList());
        QVERIFY(!counter.banner());
        QVERIFY(!tablet.banner());
    }
};

QTEST_MAIN(TestSyncFindingsBanner)
#include "tst_sync_findings_banner.moc"
