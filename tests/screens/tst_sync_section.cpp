// The sync section's three faces and its password dialog.
#include "screens/sync_section.h"

#include "core/record_store.h"
#include "screens/app_theme.h"
#include "screens/snack_bar.h"
#include "screens/sync_password_dialog.h"
#include "sync/sync_error.h"
#include "support/fake_sync_engine.h"
#include "support/temp_store.h"
#include "support/test_definition.h"
#include "support/translations_access.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoro/QCoroSignal>

using namespace kestrum;

namespace {

// Hidden labels are skipped, so an empty result covers both a label that is absent and one that is
// there but hidden. isVisibleTo() asks whether the label would show if root were shown, so root
// itself need not be on screen.
QString labelText(QWidget *root, const QString &name)
{
    for (QLabel *label : root->findChildren<QLabel *>(name)) {
        if (label->isVisibleTo(root))
            return label->text();
    }
    return QString();
}

// Gives null when no button of that name would show, which is how the tests check that a button is
// absent. Buttons are replaced during a run, so the tests look them up anew at each use instead of
// keeping the pointer across a rebuild.
QPushButton *buttonNamed(QWidget *root, const QString &name)
{
    for (QPushButton *button : root->findChildren<QPushButton *>(name)) {
        if (button->isVisibleTo(root))
            return button;
    }
    return nullptr;
}

SyncPasswordDialog *openDialog(QWidget *root)
{
    SyncPasswordDialog *dialog = nullptr;
    (void)QTest::qWaitFor([&] {
        // Looked up afresh on each poll, since the dialog need not exist yet when the click
        // returns; qWaitFor() handles events between polls, which lets it appear.
        dialog = root->findChild<SyncPasswordDialog *>();
        return dialog && dialog->isVisible();
    });
    return dialog;
}

// Turns sync on from the section with the password as a user would, and
// gives the text of the snack bar that follows ("" when none shows).
QString turnOnWith(QWidget *section, const QString &password)
{
    // Needs the section to be showing its turned-off face, because the button is looked up and
    // clicked without a null check.
    QTest::mouseClick(buttonNamed(section, "turnOnButton"), Qt::LeftButton);
    SyncPasswordDialog *dialog = openDialog(section);
    if (!dialog)
        return QString();
    QTest::keyClicks(dialog->field(), password);
    QTest::mouseClick(dialog->findChild<QPushButton *>("confirmButton"), Qt::LeftButton);
    // Searched from the window and not from the section, as the snack bar need not lie beneath the
    // section. The lambda stores what it finds, so the pointer stays null if the wait runs out.
    SnackBar *snack = nullptr;
    (void)QTest::qWaitFor([&] { return (snack = section->window()->findChild<SnackBar *>()) != nullptr; });
    return snack ? snack->text() : QString();
}

} // namespace

// Runs the section against a store whose sync engine is a fake. A test sets the fake's state or
// hooks, has the section redraw, then finds widgets by object name. Changing a field of the fake
// does not redraw anything here, hence the build() calls after such changes; runs started through
// the store are watched without one. Runs that must be seen midway are held open by a timer the
// test starts when it is done looking.
class TestSyncSection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void offWithNothingToReportShowsTheButtonOnly();
    void offAfterAFailureShowsTheMessageInTheErrorColour();
    void statusLineFollowsTheState_data();
    void statusLineFollowsTheState();
    void whileSyncingOnlySyncNowIsDisabled();
    void buttonsCallTheStore();
    void dialogFollowsTheResetFlag_data();
    void dialogFollowsTheResetFlag();
    void shortPasswordShowsTheSetupMessage();
    void storeRefusalIsTranslatedOnce();
    void cancelOrEscapeSendsNothing_data();
    void cancelOrEscapeSendsNothing();
    void confirmedPasswordTurnsSyncOnAsTyped();
    void keyboardFocusStaysOnTheButtonItWasOn_data();
    void keyboardFocusStaysOnTheButtonItWasOn();

private:
    // Declared before m_section, so it is destroyed after the section that was built on its store.
    std::unique_ptr<TempStore> m_temp;
    // Set anew by init() for the store of that test; this class never deletes it.
    FakeSyncEngine *m_sync = nullptr;
    std::unique_ptr<SyncSection> m_section;
    // What the fake was asked to set, in order, with " (reset)" appended when the reset flag was
    // given. A plain entry therefore also shows that the flag was false.
    QStringList m_passwords;
};

// Runs before each test and before each data row, so no row sees the state another left behind.
void TestSyncSection::init()
{
    m_temp = std::make_unique<TempStore>(testDefinition());
    awaitTask(m_temp->store().load());
    m_sync = installFakeSyncEngine(m_temp->store());
    m_passwords.clear();
    m_sync->onSetPassword = [this](const QString &password, bool reset) {
        // Recorded before the length check, so a refused password is listed too: "short" has 5
        // characters, is appended and then throws.
        m_passwords.append(password + (reset ? QStringLiteral(" (reset)") : QString()));
        if (password.size() < 8)
            throw SyncError(QStringLiteral("Use at least 8 characters."));
    };
    m_section = std::make_unique<SyncSection>(m_temp->store());
    m_section->resize(700, 300);
    m_section->show();
}

// The section goes before the store it refers to. Qt Test calls this after a failed check as well,
// so marked translations cannot leak into the next test.
void TestSyncSection::cleanup()
{
    m_section.reset();
    m_temp.reset();
    TranslationsAccess::reset();
}

// Relies on the state init() leaves: no error, and sync not turned on. The empty texts and the
// null button stand for widgets that must not show.
void TestSyncSection::offWithNothingToReportShowsTheButtonOnly()
{
    QCOMPARE(labelText(m_section.get(), "syncTitle"), QStringLiteral("Sync between your devices"));
    QVERIFY(labelText(m_section.get(), "syncExplanation").startsWith("Keep this business the same"));
    QVERIFY(buttonNamed(m_section.get(), "turnOnButton"));
    QVERIFY(labelText(m_section.get(), "syncError").isEmpty());
    QVERIFY(labelText(m_section.get(), "syncStatus").isEmpty());
    QVERIFY(!buttonNamed(m_section.get(), "syncNowButton"));
}

void TestSyncSection::offAfterAFailureShowsTheMessageInTheErrorColour()
{
    m_sync->error = QStringLiteral(
        "The sync password was changed on another device. Turn sync on again with the new password.");
    m_section->build();
    // Finds the label itself, not just its text as labelText() would, because its style sheet is
    // checked as well.
    QLabel *label = nullptr;
    for (QLabel *candidate : m_section->findChildren<QLabel *>("syncError")) {
        if (candidate->isVisibleTo(m_section.get()))
            label = candidate;
    }
    QVERIFY(label);
    QCOMPARE(label->text(), *m_sync->error);
    // name() gives the colour as text such as #rrggbb, so the style sheet must spell it in that
    // form.
    QVERIFY(label->styleSheet().contains(AppTheme::of(m_section.get()).scheme.error.name()));
    QVERIFY(buttonNamed(m_section.get(), "turnOnButton"));
}

// The rows fix an order of precedence: a run in progress hides the error, and the error hides the
// last time. The "syncing" row sets all three yet expects only "Syncing…"; the "failed" row has
// 09:05 as well and expects only the error.
void TestSyncSection::statusLineFollowsTheState_data()
{
    QTest::addColumn<bool>("syncing");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QDateTime>("last");
    QTest::addColumn<QString>("expected");
    const QDateTime nineOhFive(QDate(2026, 3, 14), QTime(9, 5));
    QTest::newRow("never synced") << false << QString() << QDateTime() << QStringLiteral("Sync is on.");
    QTest::newRow("last at 09:05") << false << QString() << nineOhFive
                                   << QStringLiteral("Sync is on. Last synced 09:05.");
    QTest::newRow("failed") << false << QStringLiteral("No connection. Sync will try again later.") << nineOhFive
                            << QStringLiteral("No connection. Sync will try again later.");
    QTest::newRow("syncing") << true << QStringLiteral("No connection. Sync will try again later.") << nineOhFive
                             << QStringLiteral("Syncing…");
}

void TestSyncSection::statusLineFollowsTheState()
{
    QFETCH(bool, syncing);
    QFETCH(QString, error);
    QFETCH(QDateTime, last);
    QFETCH(QString, expected);
    m_sync->on = true;
    // An empty column means no error at all, so the optional is left unset instead of holding an
    // empty text.
    if (!error.isEmpty())
        m_sync->error = error;
    if (last.isValid())
        m_sync->last = last;
    // Keeps the run suspended until the test starts the timer. The hook holds it by reference, so
    // the run must be over before this function returns.
    QTimer gate;
    gate.setSingleShot(true);
    if (syncing) {
        m_sync->onRun = [&gate](StoreSyncAdapter &) -> QCoro::Task<int> {
            co_await qCoro(&gate, &QTimer::timeout);
            co_return 0;
        };
        // The first call fetches the callback and the second runs it. No build() follows: the
        // section has to show the new state by itself when the run starts.
        m_temp->store().syncNowCallback()();
    } else {
        m_section->build();
    }
    QCOMPARE(labelText(m_section.get(), "syncStatus"), expected);
    gate.start(0);
    // Waits for the held run to end while the gate still exists; in rows without a run this holds
    // at once.
    QTRY_VERIFY(!m_temp->store().syncing());
}

// Turning sync off or choosing a new password must stay possible during a run, and "Sync now" must
// come back when the run ends.
void TestSyncSection::whileSyncingOnlySyncNowIsDisabled()
{
    m_sync->on = true;
    QTimer gate;
    gate.setSingleShot(true);
    m_sync->onRun = [&gate](StoreSyncAdapter &) -> QCoro::Task<int> {
        co_await qCoro(&gate, &QTimer::timeout);
        co_return 0;
    };
    m_section->build();
    QTest::mouseClick(buttonNamed(m_section.get(), "syncNowButton"), Qt::LeftButton);
    QVERIFY(m_temp->store().syncing());
    // Looked up again after the click, since the start of the run rebuilt the buttons.
    QVERIFY(!buttonNamed(m_section.get(), "syncNowButton")->isEnabled());
    QVERIFY(buttonNamed(m_section.get(), "turnOffButton")->isEnabled());
    QVERIFY(buttonNamed(m_section.get(), "newPasswordButton")->isEnabled());
    gate.start(0);
    QTRY_VERIFY(!m_temp->store().syncing());
    QVERIFY(buttonNamed(m_section.get(), "syncNowButton")->isEnabled());
}

void TestSyncSection::buttonsCallTheStore()
{
    m_sync->on = true;
    m_section->build();
    QTest::mouseClick(buttonNamed(m_section.get(), "syncNowButton"), Qt::LeftButton);
    // Compared without waiting, so the click must reach the engine before it returns. Turning off
    // is allowed to finish later, hence the retries below.
    QCOMPARE(m_sync->runs, 1);
    QTest::mouseClick(buttonNamed(m_section.get(), "turnOffButton"), Qt::LeftButton);
    QTRY_VERIFY(!m_sync->on);
    QTRY_VERIFY(buttonNamed(m_section.get(), "turnOnButton"));
}

void TestSyncSection::dialogFollowsTheResetFlag_data()
{
    QTest::addColumn<bool>("reset");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("confirm");
    QTest::newRow("turn on") << false << QStringLiteral("Turn on sync") << QStringLiteral("Turn on");
    QTest::newRow("new password") << true << QStringLiteral("Set a new sync password")
                                  << QStringLiteral("Set new password");
}

void TestSyncSection::dialogFollowsTheResetFlag()
{
    QFETCH(bool, reset);
    QFETCH(QString, title);
    QFETCH(QString, confirm);
    // Each button exists on one face only: "turnOnButton" while sync is off, "newPasswordButton"
    // while it is on.
    m_sync->on = reset;
    m_section->build();
    QTest::mouseClick(buttonNamed(m_section.get(), reset ? "newPasswordButton" : "turnOnButton"), Qt::LeftButton);
    SyncPasswordDialog *dialog = openDialog(m_section.get());
    QVERIFY(dialog);
    QCOMPARE(dialog->findChild<QLabel *>("dialogTitle")->text(), title);
    QCOMPARE(dialog->findChild<QPushButton *>("confirmButton")->text(), confirm);
    QCOMPARE(dialog->findChild<QPushButton *>("cancelButton")->text(), QStringLiteral("Cancel"));
    QCOMPARE(dialog->findChild<QLabel *>("passwordLabel")->text(), QStringLiteral("Sync password"));
    QCOMPARE(dialog->field()->echoMode(), QLineEdit::Password);
    QVERIFY(dialog->field()->text().isEmpty());
    // Focus may arrive only after further events, so it is polled, unlike the texts.
    QTRY_VERIFY(dialog->field()->hasFocus());
    QTest::mouseClick(dialog->findChild<QPushButton *>("cancelButton"), Qt::LeftButton);
}

// The refusal thrown by the hook in init() must reach the snack bar word for word.
void TestSyncSection::shortPasswordShowsTheSetupMessage()
{
    QCOMPARE(turnOnWith(m_section.get(), QStringLiteral("short")), QStringLiteral("Use at least 8 characters."));
    QCOMPARE(m_passwords, QStringList{"short"});
    QVERIFY(!m_sync->on || buttonNamed(m_section.get(), "turnOnButton"));
}

void TestSyncSection::storeRefusalIsTranslatedOnce()
{
    // A computer without sync: the store itself refuses to turn it on.
    m_section.reset();
    // The section was dropped first because this assignment destroys the store it used. The new
    // store gets no fake engine, and m_sync, which belonged to the old setup, is not used again in
    // this test.
    m_temp = std::make_unique<TempStore>(testDefinition());
    awaitTask(m_temp->store().load());
    QVERIFY(!m_temp->store().syncEngine());
    // Switched on before the new section is built. Widgets are found by object name, so marked
    // texts do not disturb the lookups.
    TranslationsAccess::markTranslations();
    m_section = std::make_unique<SyncSection>(m_temp->store());
    m_section->show();
    // The exact comparison allows one pair of marks: a message left untranslated would have none,
    // and one translated twice would not match either.
    QCOMPARE(turnOnWith(m_section.get(), QStringLiteral("long enough password")),
             QStringLiteral("«Sync is not set up on this computer.»"));
}

void TestSyncSection::cancelOrEscapeSendsNothing_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("cancel") << false;
    QTest::newRow("escape") << true;
}

void TestSyncSection::cancelOrEscapeSendsNothing()
{
    QFETCH(bool, escape);
    QTest::mouseClick(buttonNamed(m_section.get(), "turnOnButton"), Qt::LeftButton);
    SyncPasswordDialog *dialog = openDialog(m_section.get());
    QVERIFY(dialog);
    QTest::keyClicks(dialog->field(), QStringLiteral("long enough password"));
    // Escape goes to the password field, where a user's keyboard focus is, so the field must not
    // swallow it.
    if (escape)
        QTest::keyClick(dialog->field(), Qt::Key_Escape);
    else
        QTest::mouseClick(dialog->findChild<QPushButton *>("cancelButton"), Qt::LeftButton);
    // Waits until the dialog is gone from the section's children, not merely hidden, before
    // checking that nothing was sent.
    QTRY_VERIFY(!m_section->findChild<SyncPasswordDialog *>());
    QVERIFY(m_passwords.isEmpty());
    QVERIFY(!m_section->window()->findChild<SnackBar *>());
}

void TestSyncSection::confirmedPasswordTurnsSyncOnAsTyped()
{
    // The two leading spaces and the trailing one must reach the engine; trimming them would set a
    // different password from the one typed.
    QCOMPARE(turnOnWith(m_section.get(), QStringLiteral("  spaced password ")), QStringLiteral("Sync is on."));
    QCOMPARE(m_passwords, QStringList{"  spaced password "});
    QCOMPARE(m_sync->runs, 1); // the first run came before the message
    QVERIFY(m_temp->store().periodicSyncTimer()->isActive());
    QVERIFY(buttonNamed(m_section.get(), "syncNowButton"));
}

// The section rebuilds its buttons at the start and end of every run; a
// keyboard user's focus must neither fall to another control of the page nor
// rest on "Turn off on this device", where the next Space would turn sync
// off. The same holds while the window waits to be active again, as it does
// for a moment after the password dialog closes.
void TestSyncSection::keyboardFocusStaysOnTheButtonItWasOn_data()
{
    QTest::addColumn<bool>("active");
    QTest::newRow("active window") << true;
    QTest::newRow("window not active") << false;
}

// Works on its own section inside a page with a second control, since losing focus to a neighbour
// cannot be seen when the section is the whole window.
void TestSyncSection::keyboardFocusStaysOnTheButtonItWasOn()
{
    QFETCH(bool, active);
    QWidget page;
    auto *column = new QVBoxLayout(&page);
    // Added ahead of the section, so it is a ready candidate for the focus if a rebuild drops the
    // focused button.
    auto *elsewhere = new QPushButton(QStringLiteral("Elsewhere"), &page);
    column->addWidget(elsewhere);
    // The page owns this section and is a local, so both are gone before cleanup() removes the
    // store.
    auto *section = new SyncSection(m_temp->store(), &page);
    column->addWidget(section);
    m_sync->on = true;
    section->build();
    page.show();
    QApplication::setActiveWindow(&page);
    QVERIFY(QTest::qWaitForWindowActive(&page));
    // A second window takes activation away from the page in the inactive row.
    QWidget other;
    if (!active) {
        other.show();
        QApplication::setActiveWindow(&other);
        QVERIFY(QTest::qWaitForWindowActive(&other));
    }

    QTimer gate;
    gate.setSingleShot(true);
    m_sync->onRun = [&gate](StoreSyncAdapter &) -> QCoro::Task<int> {
        co_await qCoro(&gate, &QTimer::timeout);
        co_return 0;
    };
    buttonNamed(section, "syncNowButton")->setFocus(Qt::TabFocusReason);
    // page.focusWidget() remembers the child chosen within this window even while the window is
    // inactive; QApplication::focusWidget() would not report it then.
    QCOMPARE(page.focusWidget(), buttonNamed(section, "syncNowButton"));
    // Key presses suit only the active window, so the other row starts the run through the store.
    if (active)
        QTest::keyClick(page.focusWidget(), Qt::Key_Space);
    else
        m_temp->store().syncNowCallback()();
    QVERIFY(m_temp->store().syncing());
    QWidget *during = page.focusWidget();
    QVERIFY(during);
    QVERIFY(section->isAncestorOf(during));
    // During the run the focus rests inside the section on something that is not a button, so
    // Space has nothing to press.
    QVERIFY(!qobject_cast<QPushButton *>(during));
    if (active) {
        // A second Space, as from an impatient user, must not turn sync off.
        QTest::keyClick(during, Qt::Key_Space);
        QVERIFY(m_sync->on);
    }

    gate.start(0);
    QTRY_VERIFY(!m_temp->store().syncing());
    // The button was rebuilt, so this compares with the new one of the same name.
    QCOMPARE(page.focusWidget(), buttonNamed(section, "syncNowButton"));
    if (!active) {
        QApplication::setActiveWindow(&page);
        QVERIFY(QTest::qWaitForWindowActive(&page));
        // Once the page is active again, the remembered choice must become the real keyboard
        // focus.
        QCOMPARE(QApplication::focusWidget(), buttonNamed(section, "syncNowButton"));
    }

    // Turned off from the keyboard, the focus goes on to "Turn on sync".
    buttonNamed(section, "turnOffButton")->setFocus(Qt::TabFocusReason);
    // The page is active in both rows by now, so the application's focus widget is the one a key
    // press would reach.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QTRY_VERIFY(!m_sync->on);
    QTRY_COMPARE(QApplication::focusWidget(), buttonNamed(section, "turnOnButton"));
    QVERIFY(!elsewhere->hasFocus());
}

QTEST_MAIN(TestSyncSection)
#include "tst_sync_section.moc"
