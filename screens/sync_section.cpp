#include "screens/sync_section.h"

#include "core/record_store.h"
#include "core/sync_engine.h"
#include "core/translations.h"
#include "core/user_error.h"
#include "screens/app_fonts.h"
#include "screens/app_theme.h"
#include "screens/wrap_layout.h"
#include "screens/icon_font.h"
#include "screens/keyboard_focus.h"
#include "screens/snack_bar.h"
#include "screens/start_alignment.h"
#include "screens/sync_password_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <QCoro/QCoroSignal>

namespace kestrum {

namespace {

QLabel *textLabel(const QString &text, const QString &name, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setAlignment(startAlignment(label, Qt::AlignTop));
    return label;
}

QPushButton *button(const QString &text, const QString &name, const QString &kind, QWidget *parent)
{
    auto *pushButton = new QPushButton(text, parent);
    pushButton->setObjectName(name);
    pushButton->setProperty("kind", kind);
    pushButton->setCursor(Qt::PointingHandCursor);
    pushButton->setAutoDefault(false);
    return pushButton;
}

// A keyboard user stays on the button they were on. When the new face has
// no such button, its first button takes the focus; when that one is
// disabled (a run is under way), the focus rests on the section itself, so
// that no key press reaches another button such as "Turn off on this
// device".
void handFocus(QWidget *content, const QString &name)
{
    QPushButton *next = name.isEmpty() ? nullptr : content->findChild<QPushButton *>(name);
    if (!next)
        next = content->findChild<QPushButton *>(QStringLiteral("syncNowButton"));
    if (!next)
        next = content->findChild<QPushButton *>(QStringLiteral("turnOnButton"));
    if (next && next->isEnabled())
        next->setFocus(Qt::OtherFocusReason);
    else
        content->setFocus(Qt::OtherFocusReason);
}

} // namespace

SyncSection::SyncSection(RecordStore &store, QWidget *parent)
    : QWidget(parent), m_store(store), m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("syncSection"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // The section shows whether a run is under way and the sync state,
    // which change only with a run, its end or turning sync off.
    connect(&m_store, &RecordStore::changed, this, [this](const StoreChange &change) {
        if (change.touchesSyncStatus())
            build();
    });
    build();
}

void SyncSection::build()
{
    QPointer<QWidget> previous = m_content;
    // Also while the window is not active (the password dialog has just
    // closed, say).
    QWidget *focused = focusWithin(previous);
    const bool hadFocus = focused != nullptr;
    const QString focusedName = hadFocus && focused != previous ? focused->objectName() : QString();

    QWidget *content = buildContent();
    m_content = content;
    m_layout->addWidget(content);
    content->show();
    // The new controls take the focus before the old ones go, or Qt would
    // hand it to whatever comes next on the page.
    if (hadFocus)
        handFocus(content, focusedName);
    if (previous) {
        m_layout->removeWidget(previous);
        previous->hide();
        previous->deleteLater();
    }
}

QWidget *SyncSection::buildContent()
{
    const ColorScheme &scheme = AppTheme::of(this).scheme;
    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    QLabel *title = textLabel(kestrum::tr(QStringLiteral("Sync between your devices")), QStringLiteral("syncTitle"),
                              content);
    title->setFont(themeFont(TextStyle::titleMedium, QFont::Bold));
    column->addWidget(title);
    column->addSpacing(4);
    QLabel *explanation = textLabel(
        kestrum::tr(QStringLiteral("Keep this business the same in your browser, on your Windows PC and on your "
                                   "Android phone. Records are encrypted on the device before they are sent.")),
        QStringLiteral("syncExplanation"), content);
    explanation->setProperty("tone", QStringLiteral("variant"));
    column->addWidget(explanation);
    column->addSpacing(12);

    SyncEngine *sync = m_store.syncEngine();
    const bool on = sync && sync->isOn();
    const std::optional<QString> error = sync ? sync->lastError() : std::nullopt;
    const std::optional<QString> setupProblem =
        sync ? sync->setupProblem() : std::optional<QString>(QStringLiteral("Sync is not set up on this computer."));

    if (on) {
        QString status;
        if (m_store.syncing()) {
            status = kestrum::tr(QStringLiteral("Syncing…"));
        } else if (error) {
            status = UserText(*error).translated();
        } else if (setupProblem) {
            status = kestrum::tr(*setupProblem);
        } else if (const std::optional<QDateTime> last = sync->lastSyncTime()) {
            status = kestrum::tr(QStringLiteral("Sync is on. Last synced {time}."),
                                 {{QStringLiteral("time"), last->toLocalTime().toString(QStringLiteral("HH:mm"))}});
        } else {
            status = kestrum::tr(QStringLiteral("Sync is on."));
        }
        column->addWidget(textLabel(status, QStringLiteral("syncStatus"), content));
        column->addSpacing(10);

        auto *buttons = new QWidget(content);
        buttons->setObjectName(QStringLiteral("syncButtons"));
        auto *flow = new WrapLayout(buttons, 10, 10);
        QPushButton *now = button(kestrum::tr(QStringLiteral("Sync now")), QStringLiteral("syncNowButton"),
                                  QStringLiteral("filled"), buttons);
        now->setIcon(IconFont::icon(QStringLiteral("sync"), scheme.onPrimary, 18));
        now->setEnabled(!m_store.syncing());
        connect(now, &QPushButton::clicked, this, [this] { m_store.syncNowCallback()(); });
        flow->addWidget(now);
        QPushButton *off = button(kestrum::tr(QStringLiteral("Turn off on this device")),
                                  QStringLiteral("turnOffButton"), QStringLiteral("outlined"), buttons);
        connect(off, &QPushButton::clicked, this, [this] { m_store.turnOffSyncCallback()(); });
        flow->addWidget(off);
        QPushButton *reset = button(kestrum::tr(QStringLiteral("Forgot the password? Set a new one")),
                                    QStringLiteral("newPasswordButton"), QStringLiteral("text"), buttons);
        connect(reset, &QPushButton::clicked, this, &SyncSection::setNewPassword);
        flow->addWidget(reset);
        column->addWidget(buttons);
    } else {
        // The last error, or why this installation cannot sync at all.
        const std::optional<QString> shown = error ? error : setupProblem;
        if (shown) {
            QLabel *message = textLabel(UserText(*shown).translated(), QStringLiteral("syncError"), content);
            QPalette palette = message->palette();
            palette.setColor(QPalette::WindowText, scheme.error);
            message->setPalette(palette);
            message->setStyleSheet(QStringLiteral("color: %1;").arg(scheme.error.name()));
            column->addWidget(message);
            column->addSpacing(8);
        }
        auto *row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        QPushButton *turnOnButton = button(kestrum::tr(QStringLiteral("Turn on sync")), QStringLiteral("turnOnButton"),
                                           QStringLiteral("filled"), content);
        turnOnButton->setIcon(IconFont::icon(QStringLiteral("sync"), scheme.onPrimary, 18));
        connect(turnOnButton, &QPushButton::clicked, this, &SyncSection::turnOn);
        row->addWidget(turnOnButton);
        row->addStretch(1);
        column->addLayout(row);
    }
    return content;
}

void SyncSection::turnOn()
{
    openPasswordDialog(false);
}

void SyncSection::setNewPassword()
{
    openPasswordDialog(true);
}

QCoro::Task<> SyncSection::openPasswordDialog(bool reset)
{
    // Both taken now: the section may be rebuilt or gone by the time the
    // dialog closes or the setup ends; the dialog and the message stay.
    QPointer<QWidget> host = lastingSnackBarHost(this);
    RecordStore &store = m_store;

    QPointer<QWidget> owner = window();
    QPointer<SyncPasswordDialog> dialog = new SyncPasswordDialog(reset, owner);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    dialog->field()->setFocus(Qt::OtherFocusReason);
    const int answer = co_await qCoro(dialog.data(), &QDialog::finished);
    const QString password = dialog ? dialog->password() : QString();
    if (dialog)
        dialog->deleteLater();
    // Keys go back to the window, to the control that opened the dialog (or
    // its twin on a page made anew meanwhile), also where no window manager
    // hands the focus back by itself.
    if (owner && owner->isVisible())
        owner->activateWindow();
    if (answer != QDialog::Accepted)
        co_return;

    std::optional<QString> message;
    try {
        co_await store.enableSync(password, reset);
        message = kestrum::tr(QStringLiteral("Sync is on."));
    } catch (const std::exception &error) {
        message = userMessage(error);
    }
    if (host && message)
        showSnackBar(host, *message);
}

} // namespace kestrum
