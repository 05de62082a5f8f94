// The settings page: the texts its fields start with, the decimals switch,
// Save and its failures, the language choice that keeps typed details, the
// backup buttons' outcomes and sample data added twice.
#include "screens/settings_screen.h"

#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "core/translations.h"
#include "domain/installment_definition.h"
#include "screens/app_theme.h"
#include "screens/home_shell.h"
#include "screens/root_app.h"
#include "screens/snack_bar.h"
#include "screens/sync_password_dialog.h"
#include "screens/theme_watcher.h"
#include "screens/toggle_switch.h"
#include "screen_fixture.h"
#include "support/fake_file_dialogs.h"
#include "support/fake_sync_engine.h"
#include "sync/sync_error.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <QCoro/QCoroSignal>

using namespace kestrum;
using namespace kestrum::fixture;

namespace {

// Turns JSON text into a settings map. Text that does not parse, or that is no object, gives an
// empty map, so a slip in a test's JSON shows up as settings not found and not as an error here.
ValueMap settingsFrom(const QByteArray &json)
{
    const std::optional<Value> parsed = parseJson(json);
    return parsed && parsed->isMap() ? parsed->map() : ValueMap();
}

// The text of the snack bar shown now over the page's window, or nothing.
std::optional<QString> snackText(QWidget *page)
{
    // The search starts at the window, because the bar need not be a child of the page. That also
    // makes it work after the page was replaced, as long as it is given the window.
    for (SnackBar *bar : page->window()->findChildren<SnackBar *>()) {
        // A bar that was shown counts even if its window is not on screen, which isVisible() would
        // deny.
        if (!bar->isHidden())
            return bar->text();
    }
    return std::nullopt;
}

// The texts come in the order of businessKeys(), which the expected lists follow: business,
// address, phone, currency, footer.
QStringList fieldTexts(SettingsScreen &screen)
{
    QStringList texts;
    for (const SettingsScreen::BusinessKey &business : SettingsScreen::businessKeys())
        texts.append(screen.field(business.key)->text());
    return texts;
}

// The index of the settings destination in the shell.
int settingsIndex(HomeShell &shell)
{
    // Found by identity and not by a fixed number, so the tests hold if the destinations are put
    // in another order.
    const std::vector<NavItem> items = shell.navItems();
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].identity == QLatin1String("settings"))
            return int(i);
    }
    // No such destination: the callers pass this on as it is, and their check of the page is what
    // reports it.
    return -1;
}

// Holds an action half-way (a file dialog open, a sync run under way)
// until the test has done what happens meanwhile.
class Gate : public QObject {
    Q_OBJECT
public:
    // Waits for the next opened signal. A signal sent before anyone waits is not remembered, so a
    // test must first see the action under way and emit then.
    QCoro::Task<> passed() { co_await qCoro(this, &Gate::opened); }
Q_SIGNALS:
    void opened();
};

// A rebuild of the shell in the middle of an action, as the user causes it.
QCoro::Task<> rebuildShell(RootApp &root, const QString &change)
{
    // The theme change is done when the signal returns, while the language change has to be
    // awaited. Both parameters are references, so they must stay valid until the task ends; the
    // callers here await it in the same expression.
    if (change == QLatin1String("theme"))
        Q_EMIT root.themeWatcher()->darkChanged(!root.theme().dark());
    else
        co_await root.store().changeLanguage(change);
}

// Null if the page at that place is no settings page, so callers check the result before they use
// it.
SettingsScreen *showSettings(RootApp &root)
{
    HomeShell *shell = root.shell();
    shell->setSelectedIndex(settingsIndex(*shell));
    return qobject_cast<SettingsScreen *>(shell->page());
}

} // namespace

class TestSettingsScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs after each row, also a failed one. Language, direction, theme variable and palette
    // belong to the process, and a window made in one test would otherwise colour or mirror the
    // next.
    void cleanup()
    {
        awaitTask(Translations::setLanguage(QStringLiteral("en")));
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
        qunsetenv("KESTRUM_THEME");
        lightAppTheme().apply();
    }

    // Shared rows: the data functions of the restore and sync tests both call this one, so each
    // runs once per kind of rebuild.
    void rebuildsInTheMiddleOfAnAction_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("theme") << "theme";
        QTest::newRow("language") << "de";
    }

    // A restore started on the page, the shell made anew while the file
    // dialog is open: the page shown when the restore ends has the restored
    // details, not those typed before, and says so; Save keeps them.
    void aRestoreReachesThePageMadeAnewMeanwhile_data() { rebuildsInTheMiddleOfAnAction_data(); }
    void aRestoreReachesThePageMadeAnewMeanwhile()
    {
        QFETCH(QString, change);
        qputenv("KESTRUM_THEME", "light");
        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        // Differs from the name in the backup, so the restored text can be told from the one
        // stored before.
        store.data().settings = settingsFrom(R"({"business":"Old Shop"})");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("backup.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"format":"tolvern-kestrum-backup","version":1,"settings":{"business":"Restored Shop"},)"
                   R"("counters":{},"tables":{}})");
        file.close();

        RootApp root(store.store());
        root.show();
        // Becomes null when the rebuild destroys the page, which the test waits for below.
        QPointer<SettingsScreen> started = showSettings(root);
        QVERIFY(started);
        // Typed but not saved. The rebuild must carry it over to the new page, and the restore
        // must then clear it.
        QTest::keyClicks(started->field(QStringLiteral("phone")), QStringLiteral("0300 1234567"));

        Gate gate;
        ScopedFakeFileDialogs dialogs;
        dialogs->openAnswer = path;
        // Stands in for the time the dialog is open: the shell is rebuilt, then the gate keeps the
        // dialog from answering. The captures are read again after the first wait, so the lambda
        // has to live as long as the coroutine does.
        dialogs->whileOpen = [&root, &gate, change]() -> QCoro::Task<> {
            co_await rebuildShell(root, change);
            co_await gate.passed();
        };
        QTest::mouseClick(started->restoreBackupButton(), Qt::LeftButton);
        QTRY_VERIFY(!started); // the page that started the restore is gone
        auto *shown = qobject_cast<SettingsScreen *>(root.shell()->page());
        QVERIFY(shown);
        // The dialog is still open here, so nothing is restored yet and the new page must show
        // what was typed on the old one.
        QCOMPARE(shown->field(QStringLiteral("phone"))->text(), QStringLiteral("0300 1234567"));
        Q_EMIT gate.opened();

        QTRY_COMPARE(shown->field(QStringLiteral("business"))->text(), QStringLiteral("Restored Shop"));
        // The backup has no phone number, so the typed one must go and not be mixed with the
        // restored details.
        QCOMPARE(shown->field(QStringLiteral("phone"))->text(), QString());
        // The restore fills the page that is already there; it does not cause one more rebuild.
        QCOMPARE(qobject_cast<SettingsScreen *>(root.shell()->page()), shown);
        QTRY_COMPARE(snackText(&root), std::optional<QString>(kestrum::tr(QStringLiteral("Backup restored."))));
        QTest::mouseClick(shown->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(snackText(&root), std::optional<QString>(kestrum::tr(QStringLiteral("Saved."))));
        QCOMPARE(store.data().settings.value(QStringLiteral("business")), Value("Restored Shop"));
        // Save writes the empty field as an empty text, which overwrites instead of leaving an
        // older number in place.
        QCOMPARE(store.data().settings.value(QStringLiteral("phone")), Value(""));
    }

    // Sync turned on from the page, the shell made anew while the setup
    // runs: its failure still shows, in the language now in force.
    void aSyncSetupFailureOutlivesARebuild_data() { rebuildsInTheMiddleOfAnAction_data(); }
    void aSyncSetupFailureOutlivesARebuild()
    {
        QFETCH(QString, change);
        qputenv("KESTRUM_THEME", "light");
        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        // Installed before the window is made, so the page works with the fake engine from the
        // start.
        FakeSyncEngine *sync = installFakeSyncEngine(store.store());
        Gate gate;
        // The run stops at the gate and then fails. The co_await makes this a coroutine, so it
        // needs no co_return for the int it never delivers.
        sync->onRun = [&gate](StoreSyncAdapter &) -> QCoro::Task<int> {
            co_await gate.passed();
            throw SyncError(QStringLiteral("No connection. Sync will try again later."));
        };
        RootApp root(store.store());
        root.show();
        QPointer<SettingsScreen> started = showSettings(root);
        QVERIFY(started);
        QTest::mouseClick(started->findChild<QPushButton *>(QStringLiteral("turnOnButton")), Qt::LeftButton);
        SyncPasswordDialog *dialog = nullptr;
        // The assignment inside the condition is repeated at each try, so the pointer is set as
        // soon as the dialog exists, and the wait goes on until it is visible.
        QTRY_VERIFY((dialog = root.findChild<SyncPasswordDialog *>()) && dialog->isVisible());
        QTest::keyClicks(dialog->field(), QStringLiteral("correct horse"));
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
        // The setup has to be running before the shell is rebuilt; otherwise the rebuild would not
        // fall in the middle of it.
        QTRY_VERIFY(store.store().syncing());

        awaitTask(rebuildShell(root, change));
        QTRY_VERIFY(!started);
        Q_EMIT gate.opened();
        // The engine throws the English phrase, and the bar is expected to show its translation.
        // In the "de" row that is the language chosen after the setup began.
        QTRY_COMPARE(snackText(&root),
                     std::optional<QString>(kestrum::tr(QStringLiteral("No connection. Sync will try again later."))));
    }

    void aRebuildKeepsThePlaceOnThePage_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("passwordDialogOpen");
        QTest::newRow("theme") << "theme" << false;
        QTest::newRow("language") << "de" << false;
        QTest::newRow("theme, password dialog open") << "theme" << true;
        QTest::newRow("language, password dialog open") << "de" << true;
    }

    // Scrolled down the page, typing in a field or with the sync password
    // dialog open: a new theme or language leaves the page where it was and
    // the keys going where they went.
    void aRebuildKeepsThePlaceOnThePage()
    {
        QFETCH(QString, change);
        QFETCH(bool, passwordDialogOpen);
        qputenv("KESTRUM_THEME", "light");
        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        RootApp root(store.store());
        // A low window, so that the page is longer than its view and has something to scroll; the
        // check of the bar's maximum makes sure of it.
        root.resize(1280, 520);
        root.show();
        root.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&root));
        SettingsScreen *screen = showSettings(root);
        QVERIFY(screen);
        // Gives the footer row's distance from the top of the visible part: 0 at the top edge,
        // negative when scrolled past it. The same measure before and after the rebuild shows
        // whether the page moved.
        const auto rowTop = [](SettingsScreen *page) {
            const QWidget *row = page->findChild<QWidget *>(QStringLiteral("field_footer"));
            return row->mapTo(page->scrollArea()->viewport(), QPoint(0, 0)).y();
        };
        QLineEdit *footer = screen->field(QStringLiteral("footer"));
        SyncPasswordDialog *dialog = nullptr;
        if (passwordDialogOpen) {
            QTest::mouseClick(screen->findChild<QPushButton *>(QStringLiteral("turnOnButton")), Qt::LeftButton);
            QTRY_VERIFY((dialog = root.findChild<SyncPasswordDialog *>()) && dialog->isVisible());
        } else {
            footer->setFocus(Qt::MouseFocusReason);
            QTest::keyClicks(footer, QStringLiteral("Thanks"));
            // Three steps left from the end of the six letters of "Thanks" put the cursor at 3, so
            // the test can tell a kept cursor from one set to either end.
            QTest::keyClick(footer, Qt::Key_Left);
            QTest::keyClick(footer, Qt::Key_Left);
            QTest::keyClick(footer, Qt::Key_Left);
        }
        QScrollBar *bar = screen->scrollArea()->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        // Brings the footer row to the top, or as near as the page allows. With the bar at 0, a
        // row at 300 and a maximum of 200, the bar stops at 200 and the row at 100.
        bar->setValue(std::min(bar->maximum(), bar->value() + rowTop(screen)));
        // Measured after scrolling and not taken as 0, because the bar may have stopped early.
        const int before = rowTop(screen);

        awaitTask(rebuildShell(root, change));
        auto *shown = qobject_cast<SettingsScreen *>(root.shell()->page());
        QVERIFY(shown && shown != screen);
        QVERIFY(shown->scrollArea()->verticalScrollBar()->value() > 0);
        QCOMPARE(rowTop(shown), before);

        if (passwordDialogOpen) {
            // The dialog is the same object as before the rebuild: it must stay open while the
            // page behind it is replaced.
            QVERIFY(dialog->isVisible());
            // The control that opened the dialog gets the focus back when it
            // closes: the one on the page now.
            // (The sync section draws itself again after a new language:
            // the button shown is the one that counts.)
            QPushButton *turnOn = nullptr;
            for (QPushButton *button : shown->findChildren<QPushButton *>(QStringLiteral("turnOnButton"))) {
                if (button->isVisible())
                    turnOn = button;
            }
            QVERIFY(turnOn);
            // Asks which widget the main window keeps for its focus, which is known even while the
            // dialog is the active window. The application's focus widget is checked only after
            // the dialog has closed.
            QTRY_COMPARE(root.focusWidget(), turnOn);
            QTest::keyClick(dialog->field(), Qt::Key_Escape);
            QTRY_COMPARE(QApplication::focusWidget(), turnOn);
        } else {
            QLineEdit *typing = shown->field(QStringLiteral("footer"));
            QTRY_COMPARE(QApplication::focusWidget(), typing);
            QCOMPARE(typing->cursorPosition(), 3);
            // Typed at whatever has the focus: with the cursor kept at 3 the letter lands after
            // "Tha".
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("X"));
            QCOMPARE(typing->text(), QStringLiteral("ThaXnks"));
        }
    }

    void fieldsStartFromTheStoredSettings_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<bool>("decimals");
        // A currency that was never set shows the default "Rs". The next two rows mark the border:
        // an empty text is a choice and stays empty, while null counts as not set.
        QTest::newRow("nothing stored: the default currency")
            << QByteArray("{}") << QStringList{"", "", "", "Rs", ""} << false;
        QTest::newRow("an empty currency stays empty")
            << QByteArray(R"({"currency":""})") << QStringList{"", "", "", "", ""} << false;
        QTest::newRow("a null currency reads as not set")
            << QByteArray(R"({"currency":null})") << QStringList{"", "", "", "Rs", ""} << false;
        // The keys stand in another order than the fields, so the result must follow the page. The
        // phone is a number above 2147483647, which would not survive a 32-bit integer.
        QTest::newRow("stored texts and numbers as text")
            << QByteArray(R"({"footer":"Thanks","business":"Noor","phone":3001234567,"address":"Main Rd","currency":"$","decimals":2})")
            << QStringList{"Noor", "Main Rd", "3001234567", "$", "Thanks"} << true;
        // The switch goes by the number, so 2.0 is as good as 2, but the text "2" in the next row
        // is not a number and leaves it off.
        QTest::newRow("decimals 2.0 is on") << QByteArray(R"({"decimals":2.0})") << QStringList{"", "", "", "Rs", ""}
                                            << true;
        QTest::newRow("decimals as the text 2 is off")
            << QByteArray(R"({"decimals":"2"})") << QStringList{"", "", "", "Rs", ""} << false;
    }

    void fieldsStartFromTheStoredSettings()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QStringList, texts);
        QFETCH(bool, decimals);
        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        // Set before the page is made, because the fields take their texts from the store when the
        // page is built.
        store.data().settings = settingsFrom(settings);
        SettingsScreen screen(store.store());
        QCOMPARE(fieldTexts(screen), texts);
        QCOMPARE(screen.decimalsSwitch()->isChecked(), decimals);
        QCOMPARE(screen.field(QStringLiteral("currency"))->placeholderText(), QStringLiteral("Rs, $, AED, \u20B9, \u20AC"));
        QCOMPARE(screen.field(QStringLiteral("footer"))->placeholderText(), QStringLiteral("Thank you for your business."));
    }

    void anUntouchedSaveWritesTheFiveKeysAndSaysSaved()
    {
        const AppDefinition definition = screenDefinition();
        TempStore temp(definition);
        awaitTask(temp.store().load());
        // A key the page does not know. Save must add its own keys to the stored settings and not
        // replace them as a whole.
        temp.database().settings = settingsFrom(R"({"theme":"kept"})");
        SettingsScreen screen(temp.store());
        screen.show();
        QTest::mouseClick(screen.saveButton(), Qt::LeftButton);
        QTRY_COMPARE(snackText(&screen), std::optional<QString>(QStringLiteral("Saved.")));
        // The known keys follow the one already there, in the order of the page. The default "Rs"
        // is stored although nobody typed it, and decimals is absent because the switch was not
        // touched.
        const QByteArray expected =
            R"({"theme":"kept","business":"","address":"","phone":"","currency":"Rs","footer":""})";
        QCOMPARE(writeJson(Value(temp.database().settings)), expected);
        // Memory and disk are compared with the same text, so the message "Saved." is shown to
        // mean that the file was written.
        QCOMPARE(temp.readFile(QStringLiteral("settings.json")), std::optional<QByteArray>(expected));
    }

    void savedTextsAreTrimmed()
    {
        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        SettingsScreen screen(store.store());
        screen.show();
        QTest::keyClicks(screen.field(QStringLiteral("business")), QStringLiteral("  Noor Electronics \t"));
        // A no-break space in front and an ideographic space behind: trimming must know Unicode's
        // spaces, not just blank and tab. The blank inside "Noor Electronics" above has to stay.
        screen.field(QStringLiteral("currency"))->setText(QStringLiteral("\u00A0AED\u3000"));
        QTest::mouseClick(screen.saveButton(), Qt::LeftButton);
        // The bar appears when the save is over, so the store is read only after that.
        QTRY_VERIFY(snackText(&screen));
        QCOMPARE(store.data().settings.value(QStringLiteral("business")), Value("Noor Electronics"));
        QCOMPARE(store.data().settings.value(QStringLiteral("currency")), Value("AED"));
    }

    void theSwitchAloneChangesNothingUntilSave()
    {
        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        // An explicit 0, so an unchanged store can be told from one where the key was removed or
        // never written.
        store.data().settings = settingsFrom(R"({"decimals":0})");
        HomeShell shell(store.store());
        shell.resize(1280, 720);
        shell.show();
        const int settings = settingsIndex(shell);
        shell.setSelectedIndex(settings);
        auto *screen = qobject_cast<SettingsScreen *>(shell.page());
        QVERIFY(screen);
        QTest::mouseClick(screen->decimalsSwitch(), Qt::LeftButton);
        QVERIFY(screen->decimalsSwitch()->isChecked());
        // The page works on a copy of the settings: the click turns the copy to 2 while the store
        // keeps 0.
        QCOMPARE(screen->settingsCopy().value(QStringLiteral("decimals")), Value(2));
        QCOMPARE(store.data().settings.value(QStringLiteral("decimals")), Value(0));

        // Leaving drops the change; the page opens again from the store.
        shell.setSelectedIndex(0);
        shell.setSelectedIndex(settings);
        // Coming back makes a page from the store again, so the old pointer must not be used any
        // more.
        screen = qobject_cast<SettingsScreen *>(shell.page());
        QVERIFY(screen);
        QVERIFY(!screen->decimalsSwitch()->isChecked());
        QCOMPARE(store.data().settings.value(QStringLiteral("decimals")), Value(0));

        // The same click as before, this time followed by Save, shows that the button is what
        // carries the 2 into the store.
        QTest::mouseClick(screen->decimalsSwitch(), Qt::LeftButton);
        QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(snackText(screen), std::optional<QString>(QStringLiteral("Saved.")));
        QCOMPARE(store.data().settings.value(QStringLiteral("decimals")), Value(2));
    }

    void aFailedSaveShowsWhyInsteadOfSaved()
    {
        const AppDefinition definition = screenDefinition();
        TempStore temp(definition);
        // Loaded while the place of the settings document is still free, so that the later write
        // fails and not the load.
        awaitTask(temp.store().load());
        // A folder where the settings document belongs: its write fails.
        QVERIFY(QDir().mkpath(temp.filePath(QStringLiteral("settings.json")) + QStringLiteral("/x")));
        SettingsScreen screen(temp.store());
        screen.show();
        QTest::keyClicks(screen.field(QStringLiteral("business")), QStringLiteral("Noor"));
        QTest::mouseClick(screen.saveButton(), Qt::LeftButton);
        QTRY_VERIFY(snackText(&screen));
        // Only the beginning is compared; the reason after the colon is left open.
        QVERIFY2(snackText(&screen)->startsWith(QStringLiteral("Your changes could not be saved:")),
                 qPrintable(*snackText(&screen)));
        // Nothing of the failed save stays in the store for a later write
        // to store without a word; what was typed stays for another try.
        QCOMPARE(temp.database().settings.value(QStringLiteral("business")), Value());
        QVERIFY(!temp.database().dirty.contains(RecordDatabase::settingsName));
        QCOMPARE(screen.field(QStringLiteral("business"))->text(), QStringLiteral("Noor"));
    }

    void theLanguageListIsTheTableInNativeNames()
    {
        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        // With German in force, a list that translated the names or showed English ones would
        // differ from the table.
        awaitTask(Translations::setLanguage(QStringLiteral("de")));
        SettingsScreen screen(store.store());
        QComboBox *box = screen.languageBox();
        const std::vector<Language> &languages = Language::all();
        QCOMPARE(box->count(), int(languages.size()));
        for (int i = 0; i < box->count(); ++i) {
            // Each entry shows the language's own name and carries its code as data; the code is
            // what a choice is made by, so both must come from the same row of the table.
            QCOMPARE(box->itemText(i), languages[size_t(i)].nativeName);
            QCOMPARE(box->itemData(i).toString(), languages[size_t(i)].code);
        }
        QCOMPARE(box->currentData().toString(), QStringLiteral("de"));
    }

    // Every caption, hint and button of the page is shown from the phrase
    // table of the chosen language.
    void captionsAndButtonsComeFromTheLanguageTable_data()
    {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("english");
        // The rows are built from the page's own list of fields, so a field added there is tested
        // without a change here.
        for (const SettingsScreen::BusinessKey &business : SettingsScreen::businessKeys()) {
            // Object names are made from the key: for "phone" the row is "field_phone" and its
            // input "input_phone".
            QTest::addRow("caption %s", qPrintable(business.key))
                << QStringLiteral("field_") + business.key << business.label;
            // A hint is optional, so it is looked at before it is read. The currency's hint is a
            // list of currency signs and codes, not a phrase to translate.
            if (business.hint && business.key != QLatin1String("currency"))
                QTest::addRow("hint %s", qPrintable(business.key))
                    << QStringLiteral("input_") + business.key << *business.hint;
        }
        QTest::addRow("save backup") << QStringLiteral("saveBackupButton") << QStringLiteral("Save backup");
        QTest::addRow("restore backup") << QStringLiteral("restoreBackupButton") << QStringLiteral("Restore backup");
        QTest::addRow("sample data") << QStringLiteral("sampleDataButton") << QStringLiteral("Add sample data");
    }

    void captionsAndButtonsComeFromTheLanguageTable()
    {
        QFETCH(QString, object);
        QFETCH(QString, english);
        // The German text is read from the table file itself and not through tr(), so a mistake in
        // the lookup cannot appear on both sides of the comparison.
        QFile tableFile(QStringLiteral(":/assets/l10n/de.json"));
        QVERIFY(tableFile.open(QIODevice::ReadOnly));
        const ValueMap table = settingsFrom(tableFile.readAll());
        const QString german = table.value(english).text();
        // A phrase that is not in the table gives an empty text; the test then stops with the
        // English phrase in its message.
        QVERIFY2(!german.isEmpty(), qPrintable(english));

        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        awaitTask(Translations::setLanguage(QStringLiteral("de")));
        SettingsScreen screen(store.store());
        QWidget *widget = screen.findChild<QWidget *>(object);
        QVERIFY(widget);
        QString shown;
        // The kind of widget decides which text counts: a button's label, an input's hint,
        // otherwise the first label in the row. If none fits, the text stays empty and the
        // comparison fails.
        if (auto *button = qobject_cast<QPushButton *>(widget))
            shown = button->text();
        else if (auto *edit = qobject_cast<QLineEdit *>(widget))
            shown = edit->placeholderText();
        else if (auto *caption = widget->findChild<QLabel *>())
            shown = caption->text();
        QCOMPARE(shown, german);
    }

    void aNewLanguageKeepsWhatWasTypedButNotSaved()
    {
        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        RootApp root(store.store());
        root.show();
        root.shell()->setSelectedIndex(settingsIndex(*root.shell()));
        QPointer<SettingsScreen> screen = qobject_cast<SettingsScreen *>(root.shell()->page());
        QVERIFY(screen);
        QTest::keyClicks(screen->field(QStringLiteral("business")), QStringLiteral("Noor Electronics"));
        // Emptied on purpose: the new page must keep it empty and not fall back to the default
        // "Rs".
        screen->field(QStringLiteral("currency"))->clear();
        QTest::mouseClick(screen->decimalsSwitch(), Qt::LeftButton);

        QComboBox *box = screen->languageBox();
        const int arabic = box->findData(QStringLiteral("ar"));
        box->setCurrentIndex(arabic);
        // Setting the index from code does not emit activated, the signal a user's choice sends,
        // so the test emits it itself.
        Q_EMIT box->activated(arabic);
        // The page with the box is itself replaced by the choice made in it, so the rest of the
        // test needs the new one.
        QTRY_VERIFY(!screen);
        QTRY_COMPARE(Translations::instance().currentLanguage(), QStringLiteral("ar"));

        auto *drawn = qobject_cast<SettingsScreen *>(root.shell()->page());
        QVERIFY(drawn);
        QCOMPARE(drawn->layoutDirection(), Qt::RightToLeft);
        QCOMPARE(drawn->field(QStringLiteral("business"))->text(), QStringLiteral("Noor Electronics"));
        QCOMPARE(drawn->field(QStringLiteral("currency"))->text(), QString());
        QVERIFY(drawn->decimalsSwitch()->isChecked());
        QCOMPARE(drawn->languageBox()->currentData().toString(), QStringLiteral("ar"));
        // Nothing of it reached the store.
        QVERIFY(store.data().settings.isEmpty());
    }

    // The phone number keeps its order and starts at the left in an Arabic
    // screen, where the business name starts at the right.
    void thePhoneRunsLeftToRightInARightToLeftScreen()
    {
        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        store.data().settings.set(QStringLiteral("business"), QStringLiteral("Noor Electronics"));
        store.data().settings.set(QStringLiteral("phone"), QStringLiteral("+92 42 1234567"));
        RootApp root(store.store());
        root.resize(1000, 700);
        root.show();
        awaitTask(rebuildShell(root, QStringLiteral("ar")));
        QTRY_COMPARE(root.shell()->layoutDirection(), Qt::RightToLeft);
        SettingsScreen *screen = showSettings(root);
        QVERIFY(screen);
        QCOMPARE(screen->layoutDirection(), Qt::RightToLeft);
        // With the cursor before the first character, its rectangle marks where the text begins. A
        // centre in the left half of the box means that the text starts at the left.
        auto startsAtTheLeft = [](QLineEdit *edit) {
            edit->setCursorPosition(0);
            edit->grab(); // the text's place in the box is settled as it is drawn
            return edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x() < edit->width() / 2;
        };
        QLineEdit *phone = screen->field(QStringLiteral("phone"));
        // The box must have its final width first; in a narrow one the two halves would not tell
        // the sides apart.
        QTRY_VERIFY(phone->isVisible() && phone->width() > 400);
        QVERIFY(startsAtTheLeft(phone));
        QCOMPARE(phone->layoutDirection(), Qt::LeftToRight);
        // The counterpart: the business name starts at the right, so the phone's place comes from
        // its own direction and not from a screen that was never mirrored.
        QVERIFY(!startsAtTheLeft(screen->field(QStringLiteral("business"))));
    }

    void sampleDataTwiceAddsTwoSetsNumberedOn()
    {
        LoadedStore store(installmentAppDefinition());
        // Five numbers count as used already, so the first sample account must get ACC-0006.
        store.data().setCounter(QStringLiteral("accounts"), 5);
        SettingsScreen screen(store.store());
        screen.show();
        int written = 0;
        // Counts the store's notices, one for each finished set. The second click waits for the
        // first notice, so the two sets do not run into each other.
        connect(&store.store(), &RecordStore::changed, this, [&written] { ++written; });
        QTest::mouseClick(screen.sampleDataButton(), Qt::LeftButton);
        QTRY_COMPARE(written, 1);
        QCOMPARE(store.data().table(QStringLiteral("customers")).size(), 4);
        QTest::mouseClick(screen.sampleDataButton(), Qt::LeftButton);
        QTRY_COMPARE(written, 2);
        QCOMPARE(store.data().table(QStringLiteral("customers")).size(), 8);
        QStringList numbers;
        for (const RecordPtr &account : store.data().table(QStringLiteral("accounts")).all())
            numbers.append(recordText(*account, QStringLiteral("number")));
        // Each set adds four accounts: 0006 to 0009 from the first click, 0010 to 0013 from the
        // second, without a gap or a number used twice.
        QCOMPARE(numbers, QStringList({"ACC-0006", "ACC-0007", "ACC-0008", "ACC-0009", "ACC-0010", "ACC-0011",
                                       "ACC-0012", "ACC-0013"}));
        QVERIFY(!snackText(&screen));
    }

    void backupButtonsReportTheirOutcome_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("answer"); // "" cancels the dialog
        QTest::addColumn<QString>("shown");  // "" shows nothing
        QTest::newRow("save cancelled") << "saveBackupButton" << "" << "";
        // The folder "missing" is not created, so the write fails. The message names the file
        // alone, without its folder.
        QTest::newRow("save into a missing folder")
            << "saveBackupButton" << "missing/shop.json" << "Could not save shop.json.";
        // A backup that was saved says nothing; its proof is the file, checked at the end of the
        // test.
        QTest::newRow("save") << "saveBackupButton" << "shop.json" << "";
        QTest::newRow("restore cancelled") << "restoreBackupButton" << "" << "";
        QTest::newRow("restore a file that is no backup")
            << "restoreBackupButton" << "other.json" << "This is not a Kestrum backup file.";
        QTest::newRow("restore a missing file")
            << "restoreBackupButton" << "missing.json" << "The file could not be read.";
    }

    void backupButtonsReportTheirOutcome()
    {
        QFETCH(QString, button);
        QFETCH(QString, answer);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        QFile other(dir.filePath(QStringLiteral("other.json")));
        QVERIFY(other.open(QIODevice::WriteOnly));
        // Well-formed JSON with another format name, so the file is turned down for what it says
        // it is and not because it cannot be parsed.
        other.write(R"({"format":"tolvern-ledgr-backup"})");
        other.close();

        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        SettingsScreen screen(store.store());
        screen.show();
        ScopedFakeFileDialogs dialogs;
        // For a cancelled dialog the answers are left as they are. Passing the empty name on would
        // give the path of the folder itself, which is an answer.
        if (!answer.isEmpty()) {
            dialogs->saveAnswer = dir.filePath(answer);
            dialogs->openAnswer = dir.filePath(answer);
        }
        QTest::mouseClick(screen.findChild<QPushButton *>(button), Qt::LeftButton);
        // Both kinds of dialog are added up, as the row's button decides which one opens. Exactly
        // one must be asked for.
        QTRY_COMPARE(dialogs->openCalls + dialogs->saveCalls, 1);
        if (shown.isEmpty()) {
            // Lets waiting events run first, so that a message already on its way would be seen
            // before its absence is checked.
            QCoreApplication::processEvents();
            QVERIFY(!snackText(&screen));
        } else {
            QTRY_COMPARE(snackText(&screen), std::optional<QString>(shown));
        }
        // True for the plain save alone: the answer "missing/shop.json" is a different text, and
        // no file is expected there.
        if (answer == QLatin1String("shop.json"))
            QTRY_VERIFY(QFile::exists(dir.filePath(answer)));
    }

    void aRestoreFromThePageShowsTheRestoredDetailsAtOnce()
    {
        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        store.data().settings = settingsFrom(R"({"business":"Before"})");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("backup.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"format":"tolvern-kestrum-backup","version":1,"settings":{"business":"Restored"},)"
                   R"("counters":{},"tables":{"customers":[{"id":"c1","name":"Amina"}]}})");
        file.close();

        HomeShell shell(store.store());
        shell.resize(1280, 720);
        shell.show();
        const int settings = settingsIndex(shell);
        shell.setSelectedIndex(settings);
        auto *screen = qobject_cast<SettingsScreen *>(shell.page());
        QVERIFY(screen);
        // Settings changed elsewhere while the page is shown (as sync may)
        // do not reach a page the user may be typing on.
        store.data().settings = settingsFrom(R"({"business":"Elsewhere"})");
        // Tells the shell and the page about the change, so the checks below show that the page
        // ignores it and was not merely left uninformed.
        store.notify();
        QCOMPARE(qobject_cast<SettingsScreen *>(shell.page()), screen);
        QCOMPARE(screen->field(QStringLiteral("business"))->text(), QStringLiteral("Before"));

        ScopedFakeFileDialogs dialogs;
        dialogs->openAnswer = path;
        QTest::mouseClick(screen->restoreBackupButton(), Qt::LeftButton);
        QTRY_COMPARE(snackText(screen), std::optional<QString>(QStringLiteral("Backup restored.")));
        // The backup holds one customer, so the tables were restored along with the settings.
        QCOMPARE(store.data().table(QStringLiteral("customers")).size(), 1);
        // The page takes the restored settings at once: a Save right after
        // must not write the old ones back over them.
        QCOMPARE(qobject_cast<SettingsScreen *>(shell.page()), screen);
        QTRY_COMPARE(screen->field(QStringLiteral("business"))->text(), QStringLiteral("Restored"));
        // The backup has no currency, so the field shows the default, just as on a page newly
        // opened.
        QCOMPARE(screen->field(QStringLiteral("currency"))->text(), QStringLiteral("Rs"));
        QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(snackText(screen), std::optional<QString>(QStringLiteral("Saved.")));
        // The page started with "Before", and the store later held "Elsewhere"; neither may come
        // back with this Save.
        QCOMPARE(store.data().settings.value(QStringLiteral("business")), Value("Restored"));
    }
};

QTEST_MAIN(TestSettingsScreen)
#include "tst_settings_screen.moc"
