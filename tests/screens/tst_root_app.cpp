/*
 * Drives a RootApp window over a temporary store and checks what the user sees while the store
 * loads, when the language or theme changes, and when a page is opened and closed. The window
 * tests make the definition first, then the store, then the window, so the window is destroyed
 * before the things it was built on. A rebuild replaces the shell and its pages, so shell and page
 * are fetched again from root.shell() after each change. Language, layout direction, palette and
 * KESTRUM_THEME belong to the whole process and outlast the window of the test that set them.
 */
#include "screens/root_app.h"

#include "core/translations.h"
#include "screens/app_theme.h"
#include "screens/circular_progress.h"
#include "screens/home_shell.h"
#include "screens/navigation_rail.h"
#include "screens/page_stack.h"
#include "screens/snack_bar.h"
#include "screens/record_list_model.h"
#include "screens/record_list_screen.h"
#include "screens/theme_watcher.h"
#include "screen_fixture.h"
#include "support/memory_secure_settings.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QPointer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QApplication>

using namespace kestrum;
using namespace kestrum::fixture;

class TestRootApp : public QObject {
    Q_OBJECT

    static void fillAccounts(LoadedStore &store, int count)
    {
        // One customer holds the whole batch. Names and numbers count up together: with a count of
        // 3 the last account is "Item 2" with 1002.
        const RecordPtr customer = putCustomer(store.data(), QStringLiteral("Amina Khan"));
        for (int i = 0; i < count; ++i)
            putAccount(store.data(), customer, QStringLiteral("Item %1").arg(i), 1000 + i);
        // The records went straight into the store's data, so this one notice after the loop
        // stands for the whole batch, also for 3000 accounts.
        store.notify();
    }

    // Gives the accounts list of the shell shown now, or null if the page at that place is of
    // another class. Call it again after a rebuild: the pointer from before belongs to the old
    // shell.
    static RecordListScreen *showAccounts(RootApp &root)
    {
        // An index that is already selected is left alone, so the page a rebuild has just made is
        // looked at as the rebuild left it.
        if (root.shell()->selectedIndex() != 2)
            root.shell()->setSelectedIndex(2);
        return qobject_cast<RecordListScreen *>(root.shell()->page());
    }

    // A new theme or language, as the desktop or the user switches it.
    static void rebuild(RootApp &root, const QString &change)
    {
        // The word "theme" picks the first way; any other text is taken as a language code. The
        // watcher's signal is emitted by hand with the opposite of the present theme, so no real
        // desktop setting has to change.
        if (change == QLatin1String("theme"))
            Q_EMIT root.themeWatcher()->darkChanged(!root.theme().dark());
        else
            awaitTask(root.store().changeLanguage(change));
    }

private Q_SLOTS:
    // Runs after each data row, also after a failed one, so a theme pinned by one test does not
    // reach the next.
    void cleanup()
    {
        qunsetenv("KESTRUM_THEME");
    }

    void showsProgressUntilTheStoreHasLoaded()
    {
        const AppDefinition definition = screenDefinition();
        TempStore temp(definition);
        // The store is not loaded yet, which is why the window has no shell and shows the ring
        // alone, without any label.
        RootApp root(temp.store());
        root.show();
        QVERIFY(!root.shell());
        QVERIFY(root.findChild<CircularProgress *>());
        QVERIFY(root.findChildren<QLabel *>().isEmpty());

        awaitTask(temp.store().load()); // sets loaded and notifies
        QVERIFY(root.shell());
        QVERIFY(root.shell()->isVisible());
    }

    void theShellMadeWhileLoadingIsTheOneShown_data()
    {
        QTest::addColumn<QString>("languageMeanwhile"); // empty for none
        // A null QString also counts as empty, so this row skips the language change below.
        QTest::newRow("same language") << QString();
        QTest::newRow("language changed while loading") << QStringLiteral("de");
    }

    void theShellMadeWhileLoadingIsTheOneShown()
    {
        QFETCH(QString, languageMeanwhile);
        const AppDefinition definition = screenDefinition();
        TempStore temp(definition);
        RootApp root(temp.store());
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        // Searched among the children, because shell() still answers null for a shell that is
        // prepared but not yet shown, as the checks below confirm.
        QVERIFY(!root.findChild<HomeShell *>());
        // Made hidden once the tables are being parsed, without a page,
        // while the progress ring shows.
        Q_EMIT temp.store().tablesBeingParsed();
        QVERIFY(root.findChild<HomeShell *>());
        // A QPointer becomes null when its widget is destroyed. That lets the test see that the
        // old shell is gone without touching a deleted object.
        QPointer<HomeShell> prepared = root.findChild<HomeShell *>();
        QVERIFY(!root.shell());
        QVERIFY(!prepared->isVisible());
        QVERIFY(!prepared->page());
        QVERIFY(root.findChild<CircularProgress *>()->isVisible());
        if (!languageMeanwhile.isEmpty()) {
            // The language is set on Translations itself and not through the store, which is still
            // waiting to be loaded.
            awaitTask(Translations::setLanguage(languageMeanwhile));
            // A shell in the old language is not kept; one in the new
            // language is made instead.
            QVERIFY(!prepared);
            // The new shell may be made only once events run again, so the test keeps trying
            // instead of looking once.
            QTRY_VERIFY(root.findChild<HomeShell *>());
        }

        awaitTask(temp.store().load());
        HomeShell *shell = root.shell();
        QVERIFY(shell);
        // Only the row without a language change can compare pointers: in the other one the
        // prepared shell is destroyed and the pointer is null.
        if (languageMeanwhile.isEmpty())
            QCOMPARE(shell, prepared.data());
        QVERIFY(shell->isVisible());
        QVERIFY(shell->page());
        const auto buttons = shell->rail()->findChildren<QAbstractButton *>();
        QVERIFY(!buttons.isEmpty());
        // The expected text is looked up in the language in force, so the same line serves both
        // rows and catches a shell that still has its captions from before the change.
        QCOMPARE(buttons.first()->text(), kestrum::tr(QStringLiteral("Dashboard")));
        awaitTask(Translations::setLanguage(QStringLiteral("en")));
    }

    void aLockedKeyringDoesNotHoldTheFirstScreen()
    {
        const AppDefinition definition = screenDefinition();
        TempStore temp(definition);
        // The keyring answers only once the user unlocks it.
        temp.secureSettings->values.insert(QStringLiteral("kx.lang.v1"), QStringLiteral("de"));
        // Has to be set before the window and the load start, or the read of the stored language
        // would be answered at once and nothing would be held.
        temp.secureSettings->holdReads = true;
        RootApp root(temp.store());
        root.show();
        // Loaded, and the shell shown, while the keyring still holds the read.
        bool loaded = false;
        // The load is started but not awaited, so the test can watch it finish while the read is
        // pending. Store and flag are parameters, not captures: a coroutine keeps its parameters
        // in its own frame, while captures live in the lambda object, which here is a temporary
        // gone at the end of the statement.
        auto loading = [](RecordStore &store, bool &done) -> QCoro::Task<> {
            co_await store.load();
            done = true;
        }(temp.store(), loaded);
        QTRY_VERIFY(loaded);
        // One read still pending proves that the load ended without waiting for the keyring.
        QCOMPARE(temp.secureSettings->heldReads(), 1);
        QVERIFY(root.shell());
        QVERIFY(root.shell()->isVisible());
        QVERIFY(root.shell()->page());
        // Until the keyring answers, English is in force, although "de" is what it holds.
        QCOMPARE(Translations::instance().currentLanguage(), QStringLiteral("en"));
        QCOMPARE(root.shell()->rail()->findChildren<QAbstractButton *>().first()->text(), QStringLiteral("Dashboard"));

        // Unlocked, however late: the stored language comes back.
        temp.secureSettings->answerHeldReads();
        QTRY_COMPARE(Translations::instance().currentLanguage(), QStringLiteral("de"));
        QVERIFY(root.shell());
        // The shell is asked for again, since the late answer changes the language of a window
        // already on screen.
        QCOMPARE(root.shell()->rail()->findChildren<QAbstractButton *>().first()->text(),
                 kestrum::tr(QStringLiteral("Dashboard")));
        // Guards the comparison above: if the lookup gave the English word back for German, that
        // comparison would pass without any translation.
        QVERIFY(kestrum::tr(QStringLiteral("Dashboard")) != QLatin1String("Dashboard"));
        awaitTask(Translations::setLanguage(QStringLiteral("en")));
    }

    void aChoiceThatCannotBeKeptIsToldOnce()
    {
        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        // The language can still change, but the choice cannot be written for the next start,
        // which is what the user has to be told.
        store.temp().secureSettings->failWrites = true;
        RootApp root(store.store());
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        awaitTask(store.store().changeLanguage(QStringLiteral("de")));
        QList<SnackBar *> told;
        // Hidden bars may also be children of the window, so only those on screen are counted.
        for (SnackBar *bar : root.findChildren<SnackBar *>()) {
            if (bar->isVisible())
                told << bar;
        }
        QCOMPARE(told.size(), 1);
        // The message comes in German, the language just chosen, not in the one used when the
        // change began.
        QCOMPARE(told.first()->text(),
                 QStringLiteral("Ihre Sprachwahl konnte für den nächsten Start nicht gespeichert werden."));
        // The failed write does not undo the switch: the new language stays for this run.
        QCOMPARE(Translations::instance().currentLanguage(), QStringLiteral("de"));
        store.temp().secureSettings->failWrites = false;
        awaitTask(Translations::setLanguage(QStringLiteral("en")));
    }

    void theTitleIsTheDisplayNameAndTheMaker_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << "en";
        QTest::newRow("Arabic") << "ar";
        QTest::newRow("Japanese") << "ja";
    }

    void theTitleIsTheDisplayNameAndTheMaker()
    {
        QFETCH(QString, language);
        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        // Set before the window is made, so the title is built in that language from the start.
        awaitTask(Translations::setLanguage(language));
        RootApp root(store.store());
        // The same title is expected in the three languages. The dash is written as an escape, so
        // the comparison does not hang on how the source is encoded.
        QCOMPARE(root.windowTitle(), QStringLiteral("Kestrum \u2013 tolvern"));
        QCOMPARE(root.size(), QSize(1280, 720));
    }

    void arabicAndUrduTurnTheLayoutRightToLeft_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("rightToLeft");
        QTest::newRow("ar") << "ar" << true;
        QTest::newRow("ur") << "ur" << true;
        // The two left-to-right rows show that the direction follows the language and is not
        // simply turned by any change.
        QTest::newRow("de") << "de" << false;
        QTest::newRow("en") << "en" << false;
    }

    void arabicAndUrduTurnTheLayoutRightToLeft()
    {
        QFETCH(QString, language);
        QFETCH(bool, rightToLeft);
        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        RootApp root(store.store());
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        // Changed with the window already on screen, so a shell laid out the other way has to be
        // replaced, not just a first one built.
        awaitTask(Translations::setLanguage(language));
        QCOMPARE(QGuiApplication::layoutDirection(), rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        // QLocale() is the application's default locale, so the language change must set that too.
        // Its name has the form "de_DE", of which the first two letters are compared.
        QCOMPARE(QLocale().name().left(2), language);
        HomeShell *shell = root.shell();
        QVERIFY(shell);
        QTRY_VERIFY(shell->rail()->isVisible());
        // The rail stands at the start edge: the right one in Arabic and Urdu.
        const int railX = shell->rail()->mapTo(&root, QPoint(0, 0)).x();
        // Both positions are measured from the window's left edge whatever the direction. In
        // English the rail has the smaller x, so railX > pageX is false; in Arabic it is true.
        const int pageX = shell->page()->mapTo(&root, QPoint(0, 0)).x();
        QCOMPARE(railX > pageX, rightToLeft);

        awaitTask(Translations::setLanguage(QStringLiteral("en")));
        // The way back is checked as well: the direction and the place of the rail must both
        // return, on a shell fetched anew.
        QCOMPARE(QGuiApplication::layoutDirection(), Qt::LeftToRight);
        QVERIFY(root.shell()->rail()->mapTo(&root, QPoint(0, 0)).x() < root.shell()->page()->mapTo(&root, QPoint(0, 0)).x());
    }

    void aNewLanguageKeepsTheSelectedDestination()
    {
        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        RootApp root(store.store());
        root.show();
        root.shell()->setSelectedIndex(2);
        auto *list = qobject_cast<RecordListScreen *>(root.shell()->page());
        QVERIFY(list);
        QTest::keyClicks(list->searchField(), QStringLiteral("honda"));
        list->onFilterChanged(QStringLiteral("Weekly"));
        awaitTask(Translations::setLanguage(QStringLiteral("fr")));
        QCOMPARE(root.shell()->selectedIndex(), 2);
        // The new shell's list keeps what was typed and chosen.
        list = qobject_cast<RecordListScreen *>(root.shell()->page());
        QVERIFY(list);
        QCOMPARE(list->searchField()->text(), QStringLiteral("honda"));
        QCOMPARE(list->state().filterValue, QStringLiteral("Weekly"));
        // The box must show the filter too. A state that filters by "Weekly" under a box showing
        // something else would mislead the user.
        QCOMPARE(list->filterBox()->currentData().toString(), QStringLiteral("Weekly"));
        awaitTask(Translations::setLanguage(QStringLiteral("en")));
    }

    void aRebuildKeepsTheListsPlace_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("theme") << "theme";
        QTest::newRow("language") << "de";
    }

    // Far down a long list, on a row of the keyboard's: a new theme or
    // language leaves the user on the same rows, the focus in the list.
    void aRebuildKeepsTheListsPlace()
    {
        QFETCH(QString, change);
        // Pinned before the window is made, so the test starts light whatever the desktop uses.
        qputenv("KESTRUM_THEME", "light");
        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        // Enough rows that about a hundred follow row 2900, so that row can really be scrolled to
        // the top edge.
        fillAccounts(store, 3000);
        RootApp root(store.store());
        root.show();
        root.activateWindow();
        // Keyboard focus needs an active window; one that is merely exposed is not enough for the
        // focus check at the end.
        QVERIFY(QTest::qWaitForWindowActive(&root));
        RecordListScreen *list = showAccounts(root);
        QListView *view = list->listView();
        view->setFocus(Qt::TabFocusReason);
        // NoUpdate moves the keyboard's row without selecting it. Row 2905 is current while row
        // 2900 is at the top, so a rebuild that mixed up the two marks would be noticed.
        view->selectionModel()->setCurrentIndex(list->model()->index(2905), QItemSelectionModel::NoUpdate);
        view->scrollTo(list->model()->index(2900), QAbstractItemView::PositionAtTop);
        // Seven pixels further, so the top row is partly cut off. The state must hold this as
        // offset 7, and the new list must show it as a row that begins at -7.
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() + 7);
        const RecordListScreen::State before = list->state();
        // The place is kept as a record's id and not as a row number, so it can be found again in
        // a newly made model.
        QCOMPARE(before.topRecordId, list->model()->recordAt(2900)->id);
        QCOMPARE(before.topRowOffset, 7);

        rebuild(root, change);
        RecordListScreen *shown = showAccounts(root);
        // Another object proves that a rebuild took place; the checks below would say nothing
        // about the old list.
        QVERIFY(shown != list);
        QListView *newView = shown->listView();
        // Asks which row lies under the top edge of the view, as the user sees it, instead of
        // relying on the list's own state.
        const QModelIndex top = newView->indexAt(QPoint(1, 0));
        QCOMPARE(shown->model()->recordAt(top.row())->id, before.topRecordId);
        QCOMPARE(newView->visualRect(top).top(), -7);
        QCOMPARE(shown->model()->recordAt(newView->currentIndex().row())->id, before.currentRecordId);
        QTRY_COMPARE(QApplication::focusWidget(), newView);
        awaitTask(Translations::setLanguage(QStringLiteral("en")));
    }

    void closingAPageGivesTheFocusBackToItsOpener_data()
    {
        QTest::addColumn<QString>("changeWhileOpen"); // empty for none
        QTest::newRow("nothing meanwhile") << QString();
        QTest::newRow("theme meanwhile") << "theme";
        QTest::newRow("language meanwhile") << "de";
    }

    // A row opened from the keyboard: closing its page puts the focus back
    // on the list, on that row, also where the list was made anew meanwhile.
    void closingAPageGivesTheFocusBackToItsOpener()
    {
        QFETCH(QString, changeWhileOpen);
        qputenv("KESTRUM_THEME", "light");
        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        fillAccounts(store, 20);
        RootApp root(store.store());
        root.show();
        root.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&root));
        RecordListScreen *list = showAccounts(root);
        list->listView()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(list->listView(), Qt::Key_Down);
        QTest::keyClick(list->listView(), Qt::Key_Down);
        // Two Down presses from the first row lead to row 2. Its id is noted now, because the list
        // and its model may be replaced before the page closes.
        const QString opened = list->model()->recordAt(2)->id;
        QTest::keyClick(list->listView(), Qt::Key_Return);
        // The depth counts pages opened over the shell: 1 with the account open, 0 when the list
        // is back.
        QCOMPARE(root.pageStack()->depth(), 1);

        if (!changeWhileOpen.isEmpty())
            rebuild(root, changeWhileOpen);
        QVERIFY(QApplication::focusWidget());
        // The key goes to whatever has the focus, as from a real keyboard, so a rebuild that loses
        // the focus of the open page fails here.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_COMPARE(root.pageStack()->depth(), 0);
        RecordListScreen *shown = showAccounts(root);
        QTRY_COMPARE(QApplication::focusWidget(), shown->listView());
        QCOMPARE(shown->model()->recordAt(shown->listView()->currentIndex().row())->id, opened);
        awaitTask(Translations::setLanguage(QStringLiteral("en")));
    }

    void theThemeFollowsThePinnedSetting_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << "dark" << true;
        QTest::newRow("light") << "light" << false;
    }

    void theThemeFollowsThePinnedSetting()
    {
        QFETCH(QString, setting);
        QFETCH(bool, dark);
        qputenv("KESTRUM_THEME", setting.toLatin1());
        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        RootApp root(store.store());
        QCOMPARE(root.themeWatcher()->dark(), dark);
        QCOMPARE(root.theme().dark(), dark);
        // Addresses are compared: the shell must find the window's own theme object and not an
        // equal copy.
        QCOMPARE(&AppTheme::of(root.shell()), &root.theme());
        QCOMPARE(QApplication::palette().color(QPalette::Window), root.theme().background);
        QCOMPARE(StatusColors::of(root.shell()), dark ? StatusColors::dark() : StatusColors::light());
    }

    void aChangeOfTheSystemThemeSwitchesAtOnce()
    {
        qputenv("KESTRUM_THEME", "light");
        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        RootApp root(store.store());
        root.shell()->setSelectedIndex(2);
        // The checks follow without any wait, so the switch has to be complete when the signal
        // returns.
        Q_EMIT root.themeWatcher()->darkChanged(true);
        QVERIFY(root.theme().dark());
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(0x0B, 0x14, 0x18));
        QCOMPARE(root.shell()->selectedIndex(), 2);
        Q_EMIT root.themeWatcher()->darkChanged(false);
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(0xF4, 0xF9, 0xFB));
    }

    void supportedLocalesFollowTheLanguageTable()
    {
        // A static function, so no window or store is needed. First, second and last entry are
        // checked beside the count, which also catches a changed order.
        const QList<QLocale> locales = RootApp::supportedLocales();
        QCOMPARE(locales.size(), 17);
        QCOMPARE(locales.first().language(), QLocale::English);
        QCOMPARE(locales.at(1).language(), QLocale::Arabic);
        QCOMPARE(locales.last().language(), QLocale::Chinese);
    }
};

// The test class is declared in a .cpp file, so the generated meta-object code has to be included
// after it.
QTEST_MAIN(TestRootApp)
#include "tst_root_app.moc"
