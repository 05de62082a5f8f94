/*
 * Builds the whole password form in the constructor and leaves its outcome to QDialog's own accept
 * and reject. The flag changes the wording only; the field, the note and the connections are the
 * same in both cases. A caller opens the dialog, waits for its finished signal and then reads the
 * password, so the dialog must still exist at that point. Accepting means only that the user
 * confirmed: the text may be empty or shorter than the note asks for.
 */
#include "screens/sync_password_dialog.h"

#include "core/translations.h"
#include "screens/app_fonts.h"
#include "screens/app_theme.h"
#include "screens/message_dialog.h"
#include "screens/start_alignment.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace kestrum {

SyncPasswordDialog::SyncPasswordDialog(bool reset, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("syncPasswordDialog"));
    const QString title = kestrum::tr(reset ? QStringLiteral("Set a new sync password") : QStringLiteral("Turn on sync"));
    setWindowTitle(title);
    // The dialog outlives a switch of theme while the user types, and takes
    // the new one in place.
    followDialogTheme(this);
    setMinimumWidth(320);
    setMaximumWidth(560);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(0);
    // Keeps the dialog's minimum and maximum size in step with its contents, so a change in what
    // the labels need reaches the window's own limits.
    layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    auto *titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("dialogTitle"));
    titleLabel->setFont(themeFont(TextStyle::titleLarge));
    titleLabel->setWordWrap(true);
    titleLabel->setAlignment(startAlignment(titleLabel));
    layout->addWidget(titleLabel);
    layout->addSpacing(16);

    auto *text = new QLabel(
        kestrum::tr(reset ? QStringLiteral("The copy in the cloud is replaced with the records on this device. Your "
                                           "other devices will ask for the new password.")
                          : QStringLiteral("On your first device, choose a sync password. On your other devices, "
                                           "enter the same password. Your records are encrypted with it, so nobody "
                                           "else can read them, not even tolvern.")),
        this);
    text->setObjectName(QStringLiteral("dialogText"));
    text->setProperty("tone", QStringLiteral("variant"));
    text->setWordWrap(true);
    text->setAlignment(startAlignment(text, Qt::AlignTop));
    layout->addWidget(text);
    layout->addSpacing(12);

    auto *label = new QLabel(kestrum::tr(QStringLiteral("Sync password")), this);
    label->setObjectName(QStringLiteral("passwordLabel"));
    label->setFont(themeFont(TextStyle::bodyMedium, QFont::DemiBold));
    label->setAlignment(startAlignment(label));
    layout->addWidget(label);
    layout->addSpacing(6);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("passwordField"));
    m_field->setEchoMode(QLineEdit::Password);
    // The caption's translated text doubles as the accessible name, so a screen reader announces
    // what the screen shows.
    m_field->setAccessibleName(label->text());
    label->setBuddy(m_field);
    layout->addWidget(m_field);
    layout->addSpacing(4);
    auto *note = new QLabel(kestrum::tr(QStringLiteral("At least 8 characters. Write it down: it cannot be recovered.")),
                            this);
    note->setObjectName(QStringLiteral("passwordNote"));
    note->setProperty("tone", QStringLiteral("variant"));
    note->setFont(themeFont(12));
    note->setWordWrap(true);
    note->setAlignment(startAlignment(note, Qt::AlignTop));
    layout->addWidget(note);
    layout->addSpacing(20);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // The stretch takes the spare width, which pushes both buttons to the row's end: right in
    // left-to-right languages, left in right-to-left ones.
    buttons->addStretch(1);
    auto *cancel = new QPushButton(kestrum::tr(QStringLiteral("Cancel")), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setProperty("kind", QStringLiteral("text"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and the first would answer
    // Enter, here Cancel. With it off on both buttons, Enter in the field acts only through
    // returnPressed below.
    cancel->setAutoDefault(false);
    buttons->addWidget(cancel);
    auto *confirm = new QPushButton(
        kestrum::tr(reset ? QStringLiteral("Set new password") : QStringLiteral("Turn on")), this);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    confirm->setProperty("kind", QStringLiteral("filled"));
    confirm->setAutoDefault(false);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);

    // Both ways out emit finished with their result code, which the caller waits for. Escape takes
    // the reject path too.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm, &QPushButton::clicked, this, &QDialog::accept);
    // Enter in the field confirms, as the filled button would.
    connect(m_field, &QLineEdit::returnPressed, this, &QDialog::accept);
    m_field->setFocus(Qt::OtherFocusReason);
}

// Reads the live field, so it also returns text after a cancel; check the result code before using
// it.
QString SyncPasswordDialog::password() const
{
    return m_field->text();
}

} // namespace kestrum
