/*
 * Runs DashboardScreen by itself, without the shell around it, and checks its welcome block,
 * figures and lists against small stores. Each test makes its own definition, store and screen, so
 * no state passes from one to the next. Records are put straight into the store's data and
 * announced with notify(); the screen is then either built afterwards, refreshed by hand, or
 * connected to the store's change signal.
 */
#include "screens/dashboard_screen.h"

#include "screens/empty_state.h"
#include "screens/record_tile.h"
#include "screens/snack_bar.h"
#include "screens/stat_tile_grid.h"
#include "screen_fixture.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

using namespace kestrum;
using namespace kestrum::fixture;

// In each test the definition is declared before the store and the store before the screen. Locals
// are destroyed in reverse, so the screen goes first and what it was built on outlives it.
class TestDashboardScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void anEmptyStoreShowsTheWelcomeFiguresAndEmptyLists()
    {
        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        DashboardScreen screen(store.store(), {});
        screen.resize(1000, 700);
        screen.show();
        QVERIFY(screen.welcomeBlock());
        auto *welcome = screen.welcomeBlock()->findChild<EmptyState *>();
        QVERIFY(welcome);
        QCOMPARE(welcome->title(), QStringLiteral("Welcome to Kestrum"));
        QCOMPARE(welcome->subtitle(), definition.tagline);
        QVERIFY(screen.welcomeBlock()->findChild<QPushButton *>(QStringLiteral("startOwnButton")));
        QVERIFY(screen.welcomeBlock()->findChild<QPushButton *>(QStringLiteral("sampleDataButton")));

        QVERIFY(screen.statGrid());
        QCOMPARE(int(screen.statGrid()->tiles().size()), 4);
        QCOMPARE(screen.statGrid()->tiles()[0].label, QStringLiteral("Active accounts"));
        QCOMPARE(screen.statGrid()->tiles()[0].valueText, QStringLiteral("0"));
        QCOMPARE(screen.statGrid()->tiles()[2].colour, std::optional<QColor>(QColor(0xF4, 0x43, 0x36)));

        // With nothing to list, each section is itself a plain label with a hint. The cast gives
        // null for any other widget, so this branch of the test holds for empty lists only.
        QCOMPARE(screen.listSections().size(), 2);
        QCOMPARE(qobject_cast<QLabel *>(screen.listSections()[0])->text(), QStringLiteral("No overdue accounts. Well done."));
        QCOMPARE(qobject_cast<QLabel *>(screen.listSections()[1])->text(), QStringLiteral("Nothing here right now."));
    }

    void oneRecordHidesTheWelcome()
    {
        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        DashboardScreen screen(store.store(), {});
        QVERIFY(screen.welcomeBlock());
        putCustomer(store.data(), QStringLiteral("Amina Khan"));
        store.notify();
        // Nothing connects the store to the screen in this test, so the refresh is asked for
        // directly. The welcome block must then be gone, not just hidden: the accessor returns
        // null.
        screen.refresh();
        QVERIFY(!screen.welcomeBlock());
    }

    void aListShowsEightTilesAndCountsTheRest_data()
    {
        // Eight is the most a list shows, and the line counts what is left: 9 records give 9 - 8 =
        // 1 more, 20 give 12. One and eight records fit, and an empty text in the last column
        // stands for no such line.
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("tiles");
        QTest::addColumn<QString>("moreLine");
        QTest::newRow("one") << 1 << 1 << QString();
        QTest::newRow("eight") << 8 << 8 << QString();
        QTest::newRow("nine") << 9 << 8 << QStringLiteral("and 1 more");
        QTest::newRow("twenty") << 20 << 8 << QStringLiteral("and 12 more");
    }

    void aListShowsEightTilesAndCountsTheRest()
    {
        QFETCH(int, records);
        QFETCH(int, tiles);
        QFETCH(QString, moreLine);
        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        const RecordPtr customer = putCustomer(store.data(), QStringLiteral("Amina Khan"));
        // Accounts made this way must land in the first list, the one read below; the number in
        // the name keeps them distinct.
        for (int i = 0; i < records; ++i)
            putAccount(store.data(), customer, QStringLiteral("Item %1").arg(i), 1000);
        store.notify();
        DashboardScreen screen(store.store(), {});
        QWidget *section = screen.listSections().at(0);
        const QList<RecordTile *> shown = section->findChildren<RecordTile *>();
        QCOMPARE(shown.size(), tiles);
        // The tiles follow the list's own order.
        QCOMPARE(shown.first()->record()->id, store.data().records(QStringLiteral("accounts")).front()->id);
        auto *more = section->findChild<QLabel *>(QStringLiteral("moreLine"));
        // A missing label is read as an empty text, so one comparison covers both the rows with
        // the line and those without it.
        QCOMPARE(more ? more->text() : QString(), moreLine);
    }

    void theFiguresFollowThePageWidth_data()
    {
        // The two rows sit on either side of the limit: a page of 740 leaves 740 - 40 = 700 for
        // the grid, where the cards take two rows, and one pixel more puts them all in one.
        QTest::addColumn<int>("pageWidth");
        QTest::addColumn<int>("rows");
        // The grid has the page's width less 20 pixels on each side.
        QTest::newRow("grid 700") << 740 << 2;
        QTest::newRow("grid 701") << 741 << 1;
    }

    void theFiguresFollowThePageWidth()
    {
        QFETCH(int, pageWidth);
        QFETCH(int, rows);
        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        putCustomer(store.data(), QStringLiteral("Amina Khan")); // no welcome block
        store.notify();
        DashboardScreen screen(store.store(), {});
        // A vertical scroll bar would take its width from the grid and shift the limit under test,
        // so it is switched off; the exact width is confirmed before the rows are counted.
        screen.scrollArea()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        screen.resize(pageWidth, 2000);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        StatTileGrid *grid = screen.statGrid();
        QCOMPARE(grid->width(), pageWidth - 40);
        // Cards of one row share the same y, so the number of different y values is the number of
        // rows.
        QSet<int> tops;
        for (QWidget *card : grid->cards())
            tops.insert(card->y());
        QCOMPARE(int(tops.size()), rows);
    }

    void sampleDataReplacesTheWelcome()
    {
        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        DashboardScreen screen(store.store(), {});
        // The screen is told of new records only through this connection here; there is no shell
        // in the test to pass the change on.
        connect(&store.store(), &RecordStore::changed, &screen, &DashboardScreen::refresh);
        screen.show();
        QTest::mouseClick(screen.welcomeBlock()->findChild<QPushButton *>(QStringLiteral("sampleDataButton")),
                          Qt::LeftButton);
        // The click only starts the work, so the end is polled for. The figures and the list are
        // read after that, when the screen has been rebuilt from the new records.
        QTRY_VERIFY(!screen.welcomeBlock());
        QCOMPARE(screen.statGrid()->tiles()[0].valueText, QStringLiteral("1"));
        QCOMPARE(screen.listSections().at(0)->findChildren<RecordTile *>().size(), 1);
    }

    void failedSampleDataIsShownOnThePage()
    {
        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        // A file where the store folder must be: no document can be
        // written, as on a full or read-only disk.
        QDir(store.temp().folder()).removeRecursively();
        // The file takes the folder's exact path and stays there after close(). Writing below it
        // then fails for any user, whereas a folder made read-only would not stop an
        // administrator.
        QFile blocker(store.temp().folder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        DashboardScreen screen(store.store(), {});
        screen.resize(1000, 700);
        screen.show();
        QTest::mouseClick(screen.welcomeBlock()->findChild<QPushButton *>(QStringLiteral("sampleDataButton")),
                          Qt::LeftButton);
        SnackBar *bar = nullptr;
        // The failure is reported some time after the click, so the bar is searched for again
        // until it exists. Its text must name the document that could not be written.
        QTRY_VERIFY((bar = screen.findChild<SnackBar *>()));
        QVERIFY2(bar->text().contains(QStringLiteral(".json")), qPrintable(bar->text()));
    }

    void startWithMyOwnRecordsNavigatesToTheFirstTable()
    {
        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        // Starts at -1, which is no destination, so a click that never reaches the callback cannot
        // pass. The expected 1 is the first table, as 0 is the dashboard itself.
        int navigatedTo = -1;
        DashboardScreen screen(store.store(), [&navigatedTo](int index) { navigatedTo = index; });
        QTest::mouseClick(screen.welcomeBlock()->findChild<QPushButton *>(QStringLiteral("startOwnButton")),
                          Qt::LeftButton);
        QCOMPARE(navigatedTo, 1);
    }
};

QTEST_MAIN(TestDashboardScreen)
#include "tst_dashboard_screen.moc"
