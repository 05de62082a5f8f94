/*
 * Checks the frame around the pages: rail or drawer by window width, the page each destination
 * opens, where the focus goes, and the banner and language menu. A test usually takes a
 * definition, loads a store with it, builds a HomeShell on the store and shows it, then clicks in
 * the rail, drawer or bar and reads selectedIndex() and page(). The store is declared before the
 * shell, so the shell is destroyed first. Tests of load problems use a bare TempStore and call
 * load() themselves. The translations are shared by the whole program, so tests that change them
 * set them back.
 */
#include "screens/home_shell.h"

#include "core/translations.h"
#include "screens/app_theme.h"
#include "screens/dashboard_screen.h"
#include "screens/icon_font.h"
#include "screens/language_menu_button.h"
#include "screens/main_app_bar.h"
#include "screens/message_banner.h"
#include "screens/navigation_drawer.h"
#include "screens/navigation_rail.h"
#include "screens/record_list_model.h"
#include "screens/record_list_screen.h"
#include "screens/record_tile.h"
#include "screen_fixture.h"
#include "support/fixed_clock.h"
#include "support/icon_ink.h"
#include "support/translations_access.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

using namespace kestrum;
using namespace kestrum::fixture;

// Destinations are addressed by index throughout: 0 is the dashboard, 1 to 3 are customers,
// accounts and payments, then come the reports if the definition has them, and the settings are
// last.
class TestHomeShell : public QObject {
    Q_OBJECT

private:
    static QStringList titles(HomeShell &shell)
    {
        QStringList result;
        for (const NavItem &item : shell.navItems())
            result.append(item.title);
        return result;
    }

    // Sized before it is shown, so the shell is exposed at the width under test. The height plays
    // no part in the choice between rail and drawer.
    static void showAt(HomeShell &shell, int width)
    {
        shell.resize(width, 700);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
    }

    // Shown wide and made the active window.
    static bool showActive(HomeShell &shell)
    {
        // The keyboard focus belongs to the active window, so the focus tests need more than an
        // exposed one. The window system grants activation in its own time, hence the wait for it.
        showAt(shell, 1280);
        QApplication::setActiveWindow(&shell);
        return QTest::qWaitForWindowActive(&shell);
    }

private Q_SLOTS:
    void layoutFollowsWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("rail");
        QTest::addColumn<bool>("extended");
        // One width on each side of both limits: the rail begins at 900 and shows its extended
        // form from 1200.
        QTest::newRow("899 drawer") << 899 << false << false;
        QTest::newRow("900 rail") << 900 << true << false;
        QTest::newRow("1199 rail") << 1199 << true << false;
        QTest::newRow("1200 extended") << 1200 << true << true;
    }

    void layoutFollowsWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, rail);
        QFETCH(bool, extended);
        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        HomeShell shell(store.store());
        showAt(shell, width);
        QCOMPARE(shell.rail()->isVisible(), rail);
        // The menu button is the way to the drawer, so it shows exactly when the rail does not.
        QCOMPARE(shell.appBar()->menuButton()->isVisible(), !rail);
        if (rail) {
            QCOMPARE(shell.rail()->isExtended(), extended);
            QCOMPARE(shell.rail()->width(), extended ? NavigationRail::extendedWidth : NavigationRail::narrowWidth);
            // The page takes the rest of the width, beside a 1-pixel divider.
            QCOMPARE(shell.page()->width(), width - shell.rail()->width() - 1);
        } else {
            QCOMPARE(shell.page()->width(), width);
            QVERIFY(!shell.drawer()->isOpen());
            QTest::mouseClick(shell.appBar()->menuButton(), Qt::LeftButton);
            QVERIFY(shell.drawer()->isOpen());
            // Six with the default options: the dashboard, three tables, the reports and the
            // settings.
            QCOMPARE(shell.drawer()->tiles().size(), 6);
        }
    }

    // A shop program left open over midnight: the dashboard's figures and
    // lists count from the new day without the owner moving anywhere.
    void theDashboardIsDrawnAgainWhenTheDayChanges()
    {
        const QDate day(2026, 3, 10);
        // Half a minute before midnight. The account made below is sold on this same day, so it
        // does not lie before today yet.
        FixedClock clock(QDateTime(day, QTime(23, 59, 30)));
        // The first list holds the accounts whose sale date lies before
        // today, as an overdue list counts from today.
        AppDefinition definition = screenDefinition();
        // Replaces the list's own choice of records. The dates are compared as text, which works
        // because ISO dates sort like the days they name: "2026-03-10" comes before "2026-03-11".
        // A sale on the present day is not listed.
        definition.dashboardLists[0].records = [](RecordDatabase &data) {
            std::vector<RecordPtr> before;
            for (const RecordPtr &account : data.records(QStringLiteral("accounts"))) {
                if (recordText(*account, QStringLiteral("start")) < isoDate(todayDate()))
                    before.push_back(account);
            }
            return before;
        };
        LoadedStore store(definition);
        const RecordPtr customer = putCustomer(store.data(), QStringLiteral("Amina Khan"));
        // Works on a copy of the account, which is put back with its sale date before the shell is
        // built.
        Record account = *putAccount(store.data(), customer, QStringLiteral("Fridge"), 12000);
        account.values.set(QStringLiteral("start"), Value(isoDate(day)));
        store.data().put(account);
        store.notify();
        HomeShell shell(store.store());
        showAt(shell, 1000);
        // Looks up the page and its tiles anew on each call, since a redraw may replace them. The
        // -1 tells a page that is not the dashboard from a dashboard with an empty list.
        const auto listedTiles = [&shell] {
            auto *dashboard = qobject_cast<DashboardScreen *>(shell.page());
            return dashboard ? dashboard->listSections().at(0)->findChildren<RecordTile *>().size() : -1;
        };
        QCOMPARE(listedTiles(), 0);

        // Moves the clock to 00:00:30 of the next day. The account's date now lies before today
        // and its tile appears. The check follows without a wait, so the redraw has to happen
        // during this call.
        Clock::setFixed(QDateTime(day.addDays(1), QTime(0, 0, 30)));
        QCOMPARE(listedTiles(), 1);
    }

    void resizingAcrossTheBreakpointKeepsTheDestination()
    {
        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        HomeShell shell(store.store());
        showAt(shell, 1000);
        QTest::mouseClick(shell.rail()->buttons().at(2), Qt::LeftButton);
        QCOMPARE(shell.selectedIndex(), 2);
        shell.resize(850, 700);
        // The switch to the drawer may follow the resize only after some events, so this is tried
        // repeatedly.
        QTRY_VERIFY(!shell.rail()->isVisible());
        QCOMPARE(shell.selectedIndex(), 2);
        auto *list = qobject_cast<RecordListScreen *>(shell.page());
        QVERIFY(list);
        QCOMPARE(list->identity(), QStringLiteral("accounts"));
        // The drawer was out of use when the choice was made in the rail, yet it must mark the
        // same destination.
        QVERIFY(shell.drawer()->tiles().at(2)->isChecked());
    }

    void destinationsFollowTheDefinition_data()
    {
        QTest::addColumn<bool>("withReport");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("with reports") << true
                                      << QStringList{"Dashboard", "Customers", "Accounts", "Payments", "Reports", "Settings"};
        QTest::newRow("without reports") << false
                                         << QStringList{"Dashboard", "Customers", "Accounts", "Payments", "Settings"};
    }

    void destinationsFollowTheDefinition()
    {
        QFETCH(bool, withReport);
        QFETCH(QStringList, expected);
        Options options;
        options.withReport = withReport;
        const AppDefinition definition = screenDefinition(options);
        LoadedStore store(definition);
        HomeShell shell(store.store());
        showAt(shell, 1000);
        QCOMPARE(titles(shell), expected);
        QCOMPARE(shell.rail()->buttons().size(), expected.size());
        // The last destination is the settings page.
        QTest::mouseClick(shell.rail()->buttons().last(), Qt::LeftButton);
        // The index of the settings moves with the definition: 5 with reports, 4 without.
        QCOMPARE(shell.selectedIndex(), int(expected.size() - 1));
    }

    void anIndexOutOfRangeShowsTheDashboard()
    {
        Options options;
        options.withReport = false; // five destinations
        const AppDefinition definition = screenDefinition(options);
        LoadedStore store(definition);
        HomeShell shell(store.store());
        showAt(shell, 1000);
        // Leaves the dashboard first, so that the return to it below is a real change and not the
        // starting state.
        shell.setSelectedIndex(3);
        QVERIFY(qobject_cast<RecordListScreen *>(shell.page()));
        // Five destinations have the indexes 0 to 4, so 5 is the first one outside. With reports
        // it would have been the settings.
        shell.setSelectedIndex(5);
        QCOMPARE(shell.selectedIndex(), 0);
        QVERIFY(qobject_cast<DashboardScreen *>(shell.page()));
        QVERIFY(shell.rail()->buttons().first()->isChecked());
    }

    void aDrawerTileClosesTheDrawerBeforeThePageChanges()
    {
        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        HomeShell shell(store.store());
        showAt(shell, 700);
        shell.openDrawer();
        QVERIFY(shell.drawer()->isOpen());
        // Starts as true, so the test also fails if the signal never comes.
        bool openWhenChosen = true;
        // A direct connection runs inside the emission and sees the drawer as it is at that
        // moment. A queued one would run later and find it closed in any case.
        connect(shell.drawer(), &NavigationDrawer::destinationSelected, this,
                [&] { openWhenChosen = shell.drawer()->isOpen(); }, Qt::DirectConnection);
        QTest::mouseClick(shell.drawer()->tiles().at(3), Qt::LeftButton);
        QVERIFY(!openWhenChosen);
        QCOMPARE(shell.selectedIndex(), 3);
        auto *list = qobject_cast<RecordListScreen *>(shell.page());
        QVERIFY(list);
        QCOMPARE(list->identity(), QStringLiteral("payments"));
    }

    void startWithMyOwnRecordsOpensTheFirstTable_data()
    {
        QTest::addColumn<int>("width");
        // The same button is tried in both layouts, as the choice has to reach the shell without
        // the help of a visible rail.
        QTest::newRow("rail") << 1280;
        QTest::newRow("drawer") << 800;
    }

    void startWithMyOwnRecordsOpensTheFirstTable()
    {
        QFETCH(int, width);
        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        HomeShell shell(store.store());
        showAt(shell, width);
        auto *dashboard = qobject_cast<DashboardScreen *>(shell.page());
        QVERIFY(dashboard);
        auto *button = dashboard->findChild<QPushButton *>(QStringLiteral("startOwnButton"));
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        // Index 1 is the first table after the dashboard.
        QCOMPARE(shell.selectedIndex(), 1);
        auto *list = qobject_cast<RecordListScreen *>(shell.page());
        QVERIFY(list);
        QCOMPARE(list->identity(), QStringLiteral("customers"));
    }

    void theListKeepsItsSearchAcrossStoreNotifications()
    {
        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        putCustomer(store.data(), QStringLiteral("Amina Khan"));
        store.notify();
        HomeShell shell(store.store());
        showAt(shell, 1280);
        shell.setSelectedIndex(1);
        auto *list = qobject_cast<RecordListScreen *>(shell.page());
        QVERIFY(list);
        // Typed key by key as a user would, and matching nobody yet: the one customer is Amina
        // Khan.
        QTest::keyClicks(list->searchField(), QStringLiteral("bilal"));
        QCOMPARE(list->model()->rowCount(), 0);

        // A record saved meanwhile shows once it matches the search.
        putCustomer(store.data(), QStringLiteral("Bilal Ahmed"));
        store.notify();
        // The very same page object must remain. A notification that built the page anew would
        // lose the typed search and the place in it.
        QCOMPARE(shell.page(), list);
        QCOMPARE(list->searchField()->text(), QStringLiteral("bilal"));
        QCOMPARE(list->model()->rowCount(), 1);
    }

    void switchingTablesStartsWithAnEmptySearch()
    {
        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        putCustomer(store.data(), QStringLiteral("Amina Khan"));
        store.notify();
        HomeShell shell(store.store());
        showAt(shell, 1280);
        shell.setSelectedIndex(1);
        QTest::keyClicks(qobject_cast<RecordListScreen *>(shell.page())->searchField(), QStringLiteral("zzz"));
        // Away to the accounts and back, because only a change of destination may drop the search.
        QTest::mouseClick(shell.rail()->buttons().at(2), Qt::LeftButton);
        QTest::mouseClick(shell.rail()->buttons().at(1), Qt::LeftButton);
        auto *list = qobject_cast<RecordListScreen *>(shell.page());
        QVERIFY(list);
        QCOMPARE(list->searchField()->text(), QString());
        // Field and list state are checked apart: an empty field over a state still holding "zzz"
        // would show no records. The one customer being listed confirms it.
        QCOMPARE(list->state().searchText, QString());
        QCOMPARE(list->model()->rowCount(), 1);
    }

    // Clicking another destination while typing in a list: the focus goes
    // to the new page, never to a control of the bars that Space would press.
    void theFocusInAPageMovesToTheNextPage_data()
    {
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("active");
        QTest::addRow("another list") << 2 << true;
        QTest::addRow("dashboard") << 0 << true;
        // In a window that is not active no widget has the keyboard focus, but the window still
        // remembers which one gets it on its return. That memory has to move to the new page as
        // well.
        QTest::addRow("window not active") << 2 << false;
    }

    void theFocusInAPageMovesToTheNextPage()
    {
        QFETCH(int, to);
        QFETCH(bool, active);
        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        HomeShell shell(store.store());
        QVERIFY(showActive(shell));
        shell.setSelectedIndex(1);
        QLineEdit *search = qobject_cast<RecordListScreen *>(shell.page())->searchField();
        search->setFocus();
        // The focus must really be in the old page before the click, or the test would say nothing
        // about moving it.
        QTRY_VERIFY(search->hasFocus());
        QWidget other;
        if (!active) {
            other.show();
            QApplication::setActiveWindow(&other);
            QVERIFY(QTest::qWaitForWindowActive(&other));
        }
        QTest::mouseClick(shell.rail()->buttons().at(to), Qt::LeftButton);
        QWidget *page = shell.page();
        // Asks the shell for its own focus widget, not the application: this also answers while
        // another window is active. The page itself or anything within it will do.
        QWidget *focused = shell.focusWidget();
        QVERIFY(focused);
        QVERIFY2(focused == page || page->isAncestorOf(focused), focused->metaObject()->className());
    }

    // A window activated before anything took the focus gives it to the
    // page, not to the first control of the bars.
    void aNewWindowGivesTheFocusToThePage()
    {
        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        HomeShell shell(store.store());
        QVERIFY(showActive(shell));
        // The test gives the focus to nothing, so what is found here is the shell's own choice on
        // activation.
        QCOMPARE(QApplication::focusWidget(), shell.page());
        QTest::mouseClick(shell.rail()->buttons().at(1), Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), shell.page());
    }

    void theLanguageMenuListsEveryLanguage()
    {
        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition); // loading starts the translations
        HomeShell shell(store.store());
        showAt(shell, 1280);
        LanguageMenuButton *button = shell.appBar()->languageButton();
        QVERIFY(button->isVisible());
        QCOMPARE(button->toolTip(), QStringLiteral("Language"));
        QMenu menu;
        // Fills a menu of the test's own, so the entries can be read without opening a popup,
        // which would wait for the user.
        button->buildItems(&menu);
        const QList<QAction *> actions = menu.actions();
        QCOMPARE(actions.size(), 17);
        QCOMPARE(actions.first()->text(), Language::all().front().nativeName);
        for (int i = 0; i < actions.size(); ++i) {
            // Each language appears under its native name and in the order of Language::all(),
            // whatever the current language is.
            QCOMPARE(actions[i]->text(), Language::all()[size_t(i)].nativeName);
            // Exactly the current language is ticked, which is English here.
            QCOMPARE(actions[i]->isChecked(), Language::all()[size_t(i)].code == QLatin1String("en"));
        }
    }

    // The bar's action icons share the foreground of its menu button.
    void theBarsIconsUseTheForegroundColour()
    {
        // Without the font there is no glyph whose colour could be measured, so the test is
        // skipped rather than failed.
        if (!IconFont::available())
            QSKIP("the icon font is not among the assets");
        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        HomeShell shell(store.store());
        showAt(shell, 800);
        const QColor onSurface = AppTheme::of(&shell).scheme.onSurface;
        // Compared by name, so that a failure prints both colours readably.
        QCOMPARE(iconInk(shell.appBar()->menuButton()->icon()).name(), onSurface.name());
        QCOMPARE(iconInk(shell.appBar()->languageButton()->icon()).name(), onSurface.name());
    }

    void theLanguageMenuIsHiddenBeforeTheTranslationsStart()
    {
        const AppDefinition definition = screenDefinition();
        TempStore temp(definition); // not loaded: the menu stays off
        HomeShell shell(temp.store());
        showAt(shell, 1280);
        QVERIFY(!shell.appBar()->languageButton()->isVisible());
    }

    void unreadableTableIsToldUntilDismissedInTheChosenLanguage()
    {
        const AppDefinition definition = screenDefinition();
        TempStore temp(definition);
        // The text breaks off in the middle of a key, so the customers table cannot be parsed.
        temp.writeFile(QStringLiteral("customers.json"), "[{\"id\":\"c1\",\"na");
        awaitTask(temp.store().load());
        QCOMPARE(temp.store().loadProblems().size(), size_t(1));
        // The name under which the damaged file was set aside. The banner has to mention it in
        // every language, so the user can find the copy.
        const QString copy = temp.store().loadProblems().front().keptAsideAs;

        // Each shell (a new language makes a new one) tells it in its language.
        for (const QString &language : {QStringLiteral("de"), QStringLiteral("ja")}) {
            // The language is loaded before the shell is built, as the banner's text is made in
            // the language of that moment.
            awaitTask(Translations::load(language));
            HomeShell shell(temp.store());
            showAt(shell, 1280);
            auto *banner = shell.findChild<MessageBanner *>(QStringLiteral("loadProblemsBanner"));
            QVERIFY(banner && banner->isVisible());
            QVERIFY2(banner->message().contains(kestrum::tr(QStringLiteral("Customers"))), qPrintable(banner->message()));
            // Guards the check above it: if the word had no translation, a banner left in English
            // would contain it too.
            QVERIFY(kestrum::tr(QStringLiteral("Customers")) != QStringLiteral("Customers"));
            QVERIFY2(banner->message().contains(copy), qPrintable(banner->message()));
            QVERIFY2(!banner->message().contains(QStringLiteral("could not be read")), qPrintable(banner->message()));
        }
        // Back to English, since the language would otherwise stay for the rest of this test and
        // for the tests after it.
        awaitTask(Translations::load(QStringLiteral("en")));

        // Dismissed, it is gone, also from every shell made afterwards.
        {
            HomeShell shell(temp.store());
            showAt(shell, 1280);
            auto *banner = shell.findChild<MessageBanner *>(QStringLiteral("loadProblemsBanner"));
            QVERIFY(banner);
            auto *dismiss = banner->findChild<QToolButton *>(QStringLiteral("bannerDismiss"));
            QVERIFY(dismiss && dismiss->isVisible());
            QTest::mouseClick(dismiss, Qt::LeftButton);
            // The banner may be deleted only after the click has been handled, so its absence is
            // awaited.
            QTRY_VERIFY(!shell.findChild<MessageBanner *>(QStringLiteral("loadProblemsBanner")));
            // A change of the store does not bring it back.
            awaitTask(temp.store().persist());
            QVERIFY(!shell.findChild<MessageBanner *>(QStringLiteral("loadProblemsBanner")));
        }
        // A second shell on the same store: the dismissal must be remembered somewhere that
        // outlives the shell in which it was made.
        HomeShell again(temp.store());
        showAt(again, 1280);
        QVERIFY(!again.findChild<MessageBanner *>(QStringLiteral("loadProblemsBanner")));
    }

    void heldTableIsToldWithItsUnsavedChanges()
    {
        const AppDefinition definition = screenDefinition();
        TempStore temp(definition);
        const QString document = temp.filePath(QStringLiteral("payments.json"));
        // Makes a directory where the table's file belongs. The path exists but cannot be read as
        // a file, which is a different case from the damaged text of the test above.
        QVERIFY(QDir().mkpath(document));
        // Built before the load this time, so the banner has to appear in a shell that is already
        // open.
        HomeShell shell(temp.store());
        showAt(shell, 1280);
        // Nothing to tell before the store has loaded.
        QVERIFY(!shell.findChild<MessageBanner *>(QStringLiteral("loadProblemsBanner")));
        awaitTask(temp.store().load());
        auto *banner = shell.findChild<MessageBanner *>(QStringLiteral("loadProblemsBanner"));
        QVERIFY(banner && banner->isVisible());
        const QString message = banner->message();
        QVERIFY2(message.startsWith(QStringLiteral("Payments could not be read")), qPrintable(message));
        // The message shows the path in the platform's own form, with backslashes on Windows, so
        // the expected path is converted likewise.
        QVERIFY2(message.contains(QDir::toNativeSeparators(document)), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("not being saved until the program restarts")), qPrintable(message));
        // It stands above the page, as wide as the shell allows.
        QVERIFY(banner->mapTo(&shell, QPoint(0, 0)).y() < shell.page()->mapTo(&shell, QPoint(0, 0)).y());
    }

    void theTitleBlockIsNotTranslated()
    {
        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        // Set after the store, whose loading starts the translations, and before the shell, which
        // takes its titles from them.
        TranslationsAccess::setTable(QStringLiteral("de"), {{QStringLiteral("Dashboard"), QStringLiteral("Übersicht")},
                                                            {QStringLiteral("Customers"), QStringLiteral("Kunden")}});
        HomeShell shell(store.store());
        showAt(shell, 1280);
        QCOMPARE(shell.appBar()->title(), QStringLiteral("Kestrum"));
        // Only the first two destinations have an entry in the table. Their German names show that
        // the translation is at work, so the unchanged title above is no accident.
        QCOMPARE(titles(shell).mid(0, 2), (QStringList{"Übersicht", "Kunden"}));
        TranslationsAccess::reset();
    }
};

QTEST_MAIN(TestHomeShell)
#include "tst_home_shell.moc"
