// A switch between light and dark while pages stand open over the shell:
// the record page, the editor with its error banner and an open dialog take
// the new theme at once, and the editor keeps what was typed.
#include "core/store_error.h"
#include "screens/app_theme.h"
#include "screens/icon_font.h"
#include "screens/message_banner.h"
#include "screens/home_shell.h"
#include "screens/page_stack.h"
#include "screens/record_detail_page.h"
#include "screens/record_editor.h"
#include "screens/root_app.h"
#include "screens/settings_screen.h"
#include "screens/snack_bar.h"
#include "screens/status_colors.h"
#include "screens/sync_password_dialog.h"
#include "screens/sync_section.h"
#include "screens/theme_changes.h"
#include "screens/theme_watcher.h"
#include "screen_fixture.h"
#include "support/fake_sync_engine.h"
#include "support/icon_ink.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

using namespace kestrum;
using namespace kestrum::fixture;

namespace {

// A save that the store refuses, so the editor shows its banner.
QCoro::Task<> refusedSave(ValueMap)
{
    throw StoreError(QStringLiteral("This number is already in use."));
    // Never reached, but it makes the function a coroutine, so the error travels in the task and
    // appears when that is awaited instead of being thrown by the call.
    co_return;
}

// Compares channel by channel and ignores alpha. With the default tolerance, a red of 120 matches
// 123 but not 124.
bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Gives the opaque colour seen when a translucent one is painted over a solid one. With an alpha
// of 0.35, a channel of 1.0 under 0.2 becomes 0.65 + 0.07 = 0.72.
QColor blended(const QColor &under, const QColor &over)
{
    const double a = over.alphaF();
    return QColor::fromRgbF(float(under.redF() * (1 - a) + over.redF() * a),
                            float(under.greenF() * (1 - a) + over.greenF() * a),
                            float(under.blueF() * (1 - a) + over.blueF() * a));
}

QString describe(const QColor &actual, const QColor &expected)
{
    return QStringLiteral("got %1, expected %2").arg(actual.name(), expected.name());
}

} // namespace

class TestThemeChanges : public QObject {
    Q_OBJECT

private:
    // The summary card's fill as the window shows it, at a spot right of
    // its tiles.
    static QColor summaryFill(QWidget *root, RecordDetailPage *page)
    {
        QWidget *card = page->findChild<QWidget *>(QStringLiteral("summaryCard"));
        if (!card || !card->isVisible())
            return {};
        // The card's tint is translucent, so the pixel is taken from a picture of the whole
        // window, where the background behind the card is included. The spot therefore has to be
        // in the window's coordinates.
        const QPoint spot = card->mapTo(root, QPoint(card->width() - 8, card->height() / 2));
        return root->grab().toImage().pixelColor(spot);
    }

    // Run before and after the switch with the theme expected at that point. A failed check leaves
    // only this function, so a caller with more to do must ask whether the test has failed.
    static void checkPage(QWidget *root, RecordDetailPage *page, const AppTheme &theme)
    {
        for (const char *name : {"backButton", "editButton", "deleteButton"}) {
            auto *button = page->findChild<QToolButton *>(QLatin1String(name));
            QVERIFY2(button, name);
            const QColor ink = iconInk(button->icon());
            QVERIFY2(near(ink, theme.scheme.onSurface, 1), qPrintable(QLatin1String(name) + QLatin1Char(' ') + describe(ink, theme.scheme.onSurface)));
        }
        // The expected fill is worked out from the theme instead of being a fixed colour, so the
        // same check serves light and dark.
        const QColor tint = withOpacity(theme.scheme.primaryContainer, 0.35);
        const QColor fill = summaryFill(root, page);
        const QColor expected = blended(theme.background, tint);
        QVERIFY2(near(fill, expected), qPrintable(describe(fill, expected)));
    }

private Q_SLOTS:
    void cleanup()
    {
        // Runs after each row even when a check ended it early, so a pinned theme does not leak
        // into the next test.
        qunsetenv("KESTRUM_THEME");
    }

    void applyingAnotherThemeIsAnnounced()
    {
        // Puts the application in a known theme before the spy starts listening, so this call is
        // not counted whatever theme was current.
        lightAppTheme().apply();
        QSignalSpy changes(&ThemeChanges::instance(), &ThemeChanges::changed);
        // Applying the theme already in force must stay silent; otherwise open pages would restyle
        // themselves for nothing.
        lightAppTheme().apply();
        QCOMPARE(changes.size(), 0);
        darkAppTheme().apply();
        QCOMPARE(changes.size(), 1);
        // Compares addresses, not colours: the current theme must be the very object that
        // darkAppTheme() returns.
        QCOMPARE(&AppTheme::current(), &darkAppTheme());
        lightAppTheme().apply();
        QCOMPARE(changes.size(), 2);
    }

    void pagesOverTheShellFollowASwitch_data()
    {
        QTest::addColumn<bool>("startDark");
        QTest::newRow("light to dark") << false;
        QTest::newRow("dark to light") << true;
    }

    void pagesOverTheShellFollowASwitch()
    {
        QFETCH(bool, startDark);
        if (!IconFont::available())
            QSKIP("the icon font is not among the assets");
        // Must be set before RootApp is made, which is checked below to start in this theme.
        qputenv("KESTRUM_THEME", startDark ? "dark" : "light");
        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        const RecordPtr customer = putCustomer(store.data(), QStringLiteral("Amina"), QStringLiteral("0300 1234567"));
        const RecordPtr account = putAccount(store.data(), customer, QStringLiteral("Fridge"), 54000);
        store.notify();
        RootApp root(store.store());
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        const AppTheme &before = startDark ? darkAppTheme() : lightAppTheme();
        const AppTheme &after = startDark ? lightAppTheme() : darkAppTheme();
        QCOMPARE(&root.theme(), &before);

        auto *page = new RecordDetailPage(store.store(), QStringLiteral("accounts"), account->id);
        root.pageStack()->push(page);
        checkPage(&root, page, before);
        // The checks in checkPage() return only from there, so without this test the function
        // would carry on after a failure.
        if (QTest::currentTestFailed())
            return;

        // An open delete dialog over the page.
        QPointer<QDialog> dialog = page->buildDeleteDialog(store.store().appDefinition().table(QStringLiteral("accounts")), *account);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // Paints the dialog afresh at each call, so the same lambda reads the old fill before the
        // switch and the new one after it.
        const auto dialogFill = [&dialog] { return dialog->grab().toImage().pixelColor(6, dialog->height() / 2); };
        QVERIFY2(near(dialogFill(), before.scheme.surfaceContainerHigh), qPrintable(describe(dialogFill(), before.scheme.surfaceContainerHigh)));
        // Hidden but not destroyed, so the same dialog goes through the switch out of sight and
        // can be checked when shown again.
        dialog->hide();

        // The editor over the page, refused once (banner) and typed into.
        const TableDefinition &accounts = store.store().appDefinition().table(QStringLiteral("accounts"));
        std::vector<FieldDefinition> fields;
        for (const FieldDefinition &field : accounts.fields) {
            if (field.key == QLatin1String("item") || field.key == QLatin1String("total"))
                fields.push_back(field);
        }
        auto *editor = new RecordEditor(QStringLiteral("Edit account"), QStringLiteral("Save"), store.store(),
                                        fields, account->values, &refusedSave);
        root.pageStack()->push(editor);
        // The save is refused by refusedSave(), and waiting for it to end ensures that the banner
        // is there to be looked up.
        awaitTask(editor->save());
        auto *banner = editor->findChild<MessageBanner *>(QStringLiteral("errorBanner"));
        QVERIFY(banner);
        QCOMPARE(banner->iconColour(), before.status.danger);
        auto *item = qobject_cast<QLineEdit *>(editor->control(QStringLiteral("item")));
        QVERIFY(item);
        item->setFocus();
        // With the old text selected, the typed words replace "Fridge" instead of being added to
        // it.
        item->selectAll();
        QTest::keyClicks(item, QStringLiteral("Washing machine"));

        // Emitting the signal by hand plays the part of a change in the desktop's setting.
        // KESTRUM_THEME still names the starting theme, so the switch comes from the signal alone.
        Q_EMIT root.themeWatcher()->darkChanged(!startDark);
        QCOMPARE(&root.theme(), &after);

        // The editor is the same page, with what was typed and its banner,
        // in the new colours.
        QCOMPARE(root.pageStack()->top(), editor);
        QCOMPARE(item->text(), QStringLiteral("Washing machine"));
        // The same pointer as before shows that the banner was recoloured in place and not made
        // again.
        QCOMPARE(editor->findChild<MessageBanner *>(QStringLiteral("errorBanner")), banner);
        QCOMPARE(banner->message(), QStringLiteral("This number is already in use."));
        QCOMPARE(banner->iconColour(), after.status.danger);
        const QColor closeInk = iconInk(editor->findChild<QToolButton *>(QStringLiteral("closeButton"))->icon());
        QVERIFY2(near(closeInk, after.scheme.onSurface, 1), qPrintable(describe(closeInk, after.scheme.onSurface)));

        // The dialog, shown again, has its new fill.
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QVERIFY2(near(dialogFill(), after.scheme.surfaceContainerHigh), qPrintable(describe(dialogFill(), after.scheme.surfaceContainerHigh)));
        dialog->reject();
        // If the dialog has already been destroyed, the QPointer is null and deleting it does
        // nothing.
        delete dialog.data();

        // Back on the record page: drawn in the new theme, not just once the
        // store changes.
        root.pageStack()->pop();
        QCOMPARE(root.pageStack()->top(), page);
        // The page lay covered by the editor during the switch, and no record has changed since,
        // so the new colours can only come from the theme change.
        checkPage(&root, page, after);
    }

    void anOpenDatePickerFollowsASwitch()
    {
        qputenv("KESTRUM_THEME", "light");
        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        RootApp root(store.store());
        root.show();
        FieldDefinition date;
        date.key = QStringLiteral("start");
        date.label = QStringLiteral("Start");
        date.type = FieldType::date;
        // The form has one empty date field. It is never saved here, so the refusing function only
        // fills the parameter.
        auto *editor = new RecordEditor(QStringLiteral("Form"), QStringLiteral("Save"), store.store(), {date}, {},
                                        &refusedSave);
        root.pageStack()->push(editor);
        editor->pickDate(QStringLiteral("start"));
        QDialog *picker = nullptr;
        // The assignment inside the condition repeats the search on each try, until the picker
        // exists and is visible.
        QTRY_VERIFY((picker = editor->findChild<QDialog *>(QStringLiteral("datePicker"))) && picker->isVisible());
        QVERIFY(picker->styleSheet().contains(lightAppTheme().scheme.surfaceContainerHigh.name(QColor::HexArgb)));
        Q_EMIT root.themeWatcher()->darkChanged(true);
        // No event loop turns between the signal and this check, so the picker must take its new
        // style sheet while the signal is being delivered.
        QVERIFY(picker->styleSheet().contains(darkAppTheme().scheme.surfaceContainerHigh.name(QColor::HexArgb)));
        picker->reject();
    }

    // The shell, its settings page and the sync section are made anew by a
    // switch; the password dialog open over them stays, with what was typed,
    // in the new colours, and its answer still turns sync on.
    void anOpenSyncPasswordDialogSurvivesASwitch()
    {
        qputenv("KESTRUM_THEME", "light");
        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        FakeSyncEngine *sync = installFakeSyncEngine(store.store());
        QString given;
        // Records the password that reaches the engine, which lets the end of the test show that
        // the dialog's answer still arrives after the switch.
        sync->onSetPassword = [&given](const QString &password, bool) { given = password; };
        RootApp root(store.store());
        root.show();
        HomeShell *shell = root.shell();
        // The settings page is taken to be the last entry: with five entries, index 4 is selected.
        shell->setSelectedIndex(int(shell->navItems().size()) - 1);
        // A QPointer turns null when its object is destroyed, which is how the test notices below
        // that the section has gone.
        QPointer<SyncSection> section = shell->page()->findChild<SyncSection *>();
        QVERIFY(section);
        QTest::mouseClick(section->findChild<QPushButton *>(QStringLiteral("turnOnButton")), Qt::LeftButton);
        QPointer<SyncPasswordDialog> dialog;
        // Searched from the root window, because the section that opened the dialog does not
        // survive the switch.
        QTRY_VERIFY((dialog = root.findChild<SyncPasswordDialog *>()) && dialog->isVisible());
        QTest::keyClicks(dialog->field(), QStringLiteral("correct horse"));
        QVERIFY(dialog->styleSheet().contains(lightAppTheme().scheme.surfaceContainerHigh.name(QColor::HexArgb)));

        Q_EMIT root.themeWatcher()->darkChanged(true);
        // The old section may go only once events are processed, so this waits. The dialog checks
        // that follow count only after the section has gone.
        QTRY_VERIFY(!section);
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->password(), QStringLiteral("correct horse"));
        QVERIFY(dialog->styleSheet().contains(darkAppTheme().scheme.surfaceContainerHigh.name(QColor::HexArgb)));

        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
        QTRY_COMPARE(given, QStringLiteral("correct horse"));
        // An accepted password must also close and destroy the dialog, which may take a few turns
        // of the event loop.
        QTRY_VERIFY(!dialog);
        QVERIFY(sync->on);
    }

    void aSnackBarFollowsASwitch()
    {
        qputenv("KESTRUM_THEME", "light");
        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        RootApp root(store.store());
        root.show();
        SnackBar *bar = showSnackBar(root.pageStack(), QStringLiteral("Saved."));
        // The colour is looked for as #RRGGBB here, while the dialogs above are searched for the
        // form with alpha, #AARRGGBB.
        QVERIFY(bar->styleSheet().contains(lightAppTheme().scheme.inverseSurface.name()));
        Q_EMIT root.themeWatcher()->darkChanged(true);
        // The same bar is read again without showing a new one, so it has to outlive the switch
        // and restyle itself.
        QVERIFY(bar->styleSheet().contains(darkAppTheme().scheme.inverseSurface.name()));
    }
};

QTEST_MAIN(TestThemeChanges)
#include "tst_theme_changes.moc"
