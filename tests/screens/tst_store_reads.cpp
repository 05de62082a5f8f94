// Pages draw again after a change notice of the store exactly when it names
// something they draw from: a save elsewhere leaves them as they are, a
// restore, a sync pull, sample data or a new language reaches all that
// depend on it.
#include "screens/home_shell.h"
#include "screens/record_detail_page.h"
#include "screens/record_list_model.h"
#include "screens/record_list_screen.h"
#include "screens/sync_section.h"
#include "screen_fixture.h"
#include "support/fake_sync_engine.h"

#include <QDir>
#include <QScrollArea>
#include <QSignalSpy>

#include <memory>

using namespace kestrum;
using namespace kestrum::fixture;

namespace {

const QString customers = QStringLiteral("customers");
const QString accounts = QStringLiteral("accounts");
const QString payments = QStringLiteral("payments");

// Counts the new children a widget takes: the dashboard puts a new page in
// its scroll area at each drawing, the sync section a new face.
class ChildrenTaken : public QObject {
public:
    explicit ChildrenTaken(QWidget *watched) { watched->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded && static_cast<QChildEvent *>(event)->child()->isWidgetType())
            ++count;
        return false;
    }
};

// A shop of one customer, one account and one payment, written, with a
// sync engine that is off until a change turns it on.
struct Shop {
    AppDefinition definition = screenDefinition();
    std::unique_ptr<LoadedStore> loaded;
    FakeSyncEngine *sync = nullptr;
    RecordPtr customer;
    RecordPtr account;
    RecordPtr payment;

    Shop()
    {
        loaded = std::make_unique<LoadedStore>(definition);
        sync = installFakeSyncEngine(store());
        RecordDatabase &data = loaded->data();
        customer = putCustomer(data, QStringLiteral("Ayesha Siddiqui"), QStringLiteral("0300 1234567"));
        Record sale = *putAccount(data, customer, QStringLiteral("Fridge"), 60000);
        sale.values.set(QStringLiteral("count"), Value(12));
        sale.values.set(QStringLiteral("start"), Value("2026-01-15"));
        account = data.put(sale);
        payment = data.put(Record(payments, data.newId(),
                                  {{QStringLiteral("account"), Value(account->id)},
                                   {QStringLiteral("amount"), Value(5000)},
                                   {QStringLiteral("number"), Value(data.nextNumber(payments, QStringLiteral("RCPT-")))}}));
        loaded->notify();
    }

    RecordStore &store() { return loaded->store(); }

    // Makes the change the name stands for, as the program's screens and
    // subsystems make it.
    void make(const QString &change)
    {
        RecordStore &records = store();
        if (change == QLatin1String("customer saved")) {
            Record edited = *customer;
            edited.values.set(QStringLiteral("name"), Value("Ayesha Khan"));
            awaitTask(records.saveRecord(edited));
        } else if (change == QLatin1String("account saved")) {
            Record edited = *account;
            edited.values.set(QStringLiteral("item"), Value("Freezer"));
            awaitTask(records.saveRecord(edited));
        } else if (change == QLatin1String("payment received")) {
            Record received = records.newRecord(records.appDefinition().table(payments),
                                                {{QStringLiteral("account"), Value(account->id)},
                                                 {QStringLiteral("amount"), Value(2500)}});
            awaitTask(records.saveRecord(received));
        } else if (change == QLatin1String("settings saved")) {
            ValueMap settings = records.database().settings;
            settings.set(QStringLiteral("currency"), Value("PKR"));
            awaitTask(records.saveSettings(settings));
        } else if (change == QLatin1String("sync run")) {
            sync->on = true;
            awaitTask(records.syncNow());
        } else if (change == QLatin1String("sync pull of a customer")) {
            sync->on = true;
            const QString key = customers + QLatin1Char('/') + customer->id;
            sync->onRun = [key](StoreSyncAdapter &adapter) -> QCoro::Task<int> {
                adapter.applyRemote(key, QStringLiteral(R"({"name":"Ayesha Pulled"})"));
                co_await adapter.writeApplied();
                co_return 1;
            };
            awaitTask(records.syncNow());
        } else if (change == QLatin1String("restore")) {
            RecordDatabase restored;
            restored.put(*customer);
            restored.put(*account);
            restored.put(*payment);
            records.replaceDatabase(std::move(restored));
            awaitTask(records.persistAsOneChange());
        } else if (change == QLatin1String("sample data")) {
            awaitTask(records.addSampleData());
        } else if (change == QLatin1String("language")) {
            awaitTask(records.changeLanguage(QStringLiteral("en")));
        } else if (change == QLatin1String("nothing to write")) {
            awaitTask(records.persist());
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown change ") + change));
        }
    }
};

const QStringList changes = {
    QStringLiteral("customer saved"), QStringLiteral("account saved"), QStringLiteral("payment received"),
    QStringLiteral("settings saved"), QStringLiteral("sync run"),      QStringLiteral("sync pull of a customer"),
    QStringLiteral("restore"),        QStringLiteral("sample data"),   QStringLiteral("language"),
    QStringLiteral("nothing to write"),
};

// Adds one row per change with the changes after which the page draws
// again; every other change must leave it as it is.
void addRows(const QString &page, const QStringList &redrawnBy)
{
    for (const QString &change : changes)
        QTest::newRow(qPrintable(page + QStringLiteral(", ") + change)) << page << change << redrawnBy.contains(change);
}

// Every change of data: the page runs computations of the definition.
const QStringList anyData = {
    QStringLiteral("customer saved"),          QStringLiteral("account saved"), QStringLiteral("payment received"),
    QStringLiteral("settings saved"),          QStringLiteral("sync pull of a customer"),
    QStringLiteral("restore"),                 QStringLiteral("sample data"),   QStringLiteral("language"),
};

// The customers and their settings: a customer's tile and page show its
// own fields only.
const QStringList customerData = {
    QStringLiteral("customer saved"), QStringLiteral("settings saved"), QStringLiteral("sync pull of a customer"),
    QStringLiteral("restore"),        QStringLiteral("sample data"),    QStringLiteral("language"),
};

// The payments, their accounts (named by number) and the settings.
const QStringList paymentData = {
    QStringLiteral("account saved"), QStringLiteral("payment received"), QStringLiteral("settings saved"),
    QStringLiteral("restore"),       QStringLiteral("sample data"),      QStringLiteral("language"),
};

} // namespace

class TestStoreReads : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void shellPageDrawsAgainOnlyForWhatItShows_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("redrawn");
        addRows(QStringLiteral("dashboard"), anyData);
        addRows(QStringLiteral("customers"), customerData);
        // The accounts' tiles show a computed balance and a status chip.
        addRows(QStringLiteral("accounts"), anyData);
        addRows(QStringLiteral("payments"), paymentData);
    }

    void shellPageDrawsAgainOnlyForWhatItShows()
    {
        QFETCH(QString, page);
        QFETCH(QString, change);
        QFETCH(bool, redrawn);
        Shop shop;
        HomeShell shell(shop.store());
        shell.resize(1280, 700);
        const QStringList identities = {QStringLiteral("dashboard"), customers, accounts, payments};
        shell.setSelectedIndex(int(identities.indexOf(page)));
        QWidget *shown = shell.page();
        QVERIFY(shown);

        int drawings = 0;
        std::unique_ptr<ChildrenTaken> dashboardPages;
        std::unique_ptr<QSignalSpy> listResets;
        if (auto *list = qobject_cast<RecordListScreen *>(shown)) {
            QCOMPARE(list->table().key, page);
            listResets = std::make_unique<QSignalSpy>(list->model(), &QAbstractItemModel::modelReset);
        } else {
            auto *scroll = shown->findChild<QScrollArea *>();
            QVERIFY(scroll);
            dashboardPages = std::make_unique<ChildrenTaken>(scroll->viewport());
        }

        shop.make(change);
        drawings = listResets ? int(listResets->count()) : dashboardPages->count;
        QCOMPARE(drawings > 0, redrawn);
        // A page left as it is stays the page shown.
        if (!redrawn || listResets)
            QCOMPARE(shell.page(), shown);
    }

    void recordPageDrawsAgainOnlyForWhatItShows_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("redrawn");
        addRows(customers, customerData);
        // Computed values, a status chip and a payment's visible tiles.
        addRows(accounts, anyData);
        addRows(payments, paymentData);
    }

    void recordPageDrawsAgainOnlyForWhatItShows()
    {
        QFETCH(QString, page);
        QFETCH(QString, change);
        QFETCH(bool, redrawn);
        Shop shop;
        const RecordPtr record = page == customers ? shop.customer : page == accounts ? shop.account : shop.payment;
        RecordDetailPage detail(shop.store(), page, record->id);
        QSignalSpy rebuilt(&detail, &RecordDetailPage::rebuilt);

        shop.make(change);
        QCOMPARE(rebuilt.count() > 0, redrawn);
    }

    void syncSectionDrawsAgainOnlyForSyncRuns_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("redrawn");
        addRows(QStringLiteral("sync section"),
                {QStringLiteral("sync run"), QStringLiteral("sync pull of a customer"), QStringLiteral("restore"),
                 QStringLiteral("language")});
    }

    void syncSectionDrawsAgainOnlyForSyncRuns()
    {
        QFETCH(QString, change);
        QFETCH(bool, redrawn);
        Shop shop;
        SyncSection section(shop.store());
        ChildrenTaken faces(&section);

        shop.make(change);
        QCOMPARE(faces.count > 0, redrawn);
    }

    void changeOfAFailedSaveShowsWithTheNextNotice()
    {
        // The payment is written but its counter is not: the save fails and
        // nobody is told. The next notice, of a customer, still names the
        // payments, so their list shows the payment the store holds.
        Shop shop;
        HomeShell shell(shop.store());
        shell.resize(1280, 700);
        shell.setSelectedIndex(3);
        auto *list = qobject_cast<RecordListScreen *>(shell.page());
        QVERIFY(list);
        QCOMPARE(list->model()->rowCount(), 1);

        const QString blocker = shop.loaded->temp().filePath(QStringLiteral("counters.json")) + QStringLiteral(".tmp");
        QVERIFY(QDir().mkpath(blocker + QStringLiteral("/inside")));
        // Put outside an operation (as applied sync data is), so that the
        // failed persist keeps it.
        RecordStore &records = shop.store();
        Record received = records.newRecord(records.appDefinition().table(payments),
                                            {{QStringLiteral("account"), Value(shop.account->id)},
                                             {QStringLiteral("amount"), Value(2500)}});
        received.values.set(QStringLiteral("number"),
                            Value(records.database().nextNumber(payments, QStringLiteral("RCPT-"))));
        records.database().put(received);
        QVERIFY(runTask(records.persist()));
        QCOMPARE(list->model()->rowCount(), 1);

        QVERIFY(QDir(blocker).removeRecursively());
        shop.make(QStringLiteral("customer saved"));
        QCOMPARE(list->model()->rowCount(), 2);
    }
};

QTEST_MAIN(TestStoreReads)
#include "tst_store_reads.moc"
