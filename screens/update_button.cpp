/*
 * Asks the update check for a newer version as soon as the button is made, and stays hidden unless
 * one comes back. A result fills in the version and shows the button; a click then opens a dialog
 * that names the new version beside the running one. Confirming closes the dialog and hands the
 * installer's address, if there is one, to the desktop. The version is stored before the button
 * shows, since the dialog's text is built from it.
 */
#include "screens/update_button.h"

#include "screens/message_dialog.h"

#include "core/translations.h"
#include "screens/app_fonts.h"
#include "screens/app_theme.h"
#include "screens/icon_font.h"
#include "screens/start_alignment.h"
#include "sync/update_check.h"

#include <QDesktopServices>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace kestrum {

namespace {

const QColor updateOrange(0xFF, 0x98, 0x00);

} // namespace

UpdateButton::UpdateButton(const QString &productKey, QWidget *parent)
    : QPushButton(parent), m_productKey(productKey)
{
    setObjectName(QStringLiteral("updateButton"));
    setProperty("kind", QStringLiteral("text"));
    setCursor(Qt::PointingHandCursor);
    // Hidden widgets take no space in the bar until a version arrives.
    hide();
    connect(this, &QPushButton::clicked, this, [this] { showUpdateDialog(); });
    // Both values are parameters rather than captures, so the coroutine holds its own copies while
    // it waits; the lambda itself is gone when the constructor ends. The QPointer turns null if
    // the button is destroyed meanwhile, and the answer is then dropped.
    auto wait = [](QPointer<UpdateButton> self, QString key) -> QCoro::Task<> {
        const std::optional<QString> version = co_await UpdateCheck::newerVersion(key);
        if (self)
            self->buildForResult(version);
    };
    wait(QPointer<UpdateButton>(this), productKey);
}

void UpdateButton::buildForResult(const std::optional<QString> &version)
{
    if (!version) {
        hide();
        return;
    }
    m_version = *version;
    setText(kestrum::tr(QStringLiteral("Update")));
    setIcon(IconFont::icon(QStringLiteral("system_update"), updateOrange, 20));
    // name() writes the colour as "#ff9800". The selector repeats the object name set in the
    // constructor, so the two must change together.
    setStyleSheet(QStringLiteral("QPushButton#updateButton { color: %1; }").arg(updateOrange.name()));
    show();
}

QDialog *UpdateButton::buildUpdateDialog()
{
    MessageDialogTexts texts;
    texts.objectName = QStringLiteral("updateDialog");
    texts.title = kestrum::tr(QStringLiteral("Update available"));
    texts.text = kestrum::tr(QStringLiteral("Version {v} is ready (you have {cur}). Download it and install it over this one; "
                                            "your records stay as they are."),
                             {{QStringLiteral("v"), m_version}, {QStringLiteral("cur"), UpdateCheck::runningVersion()}});
    texts.dismissLabel = kestrum::tr(QStringLiteral("Later"));
    texts.dismissName = QStringLiteral("laterButton");
    texts.confirmLabel = kestrum::tr(QStringLiteral("Download update"));
    texts.confirmName = QStringLiteral("downloadButton");
    const MessageDialog made = buildMessageDialog(window(), texts);
    made.dialog->setAttribute(Qt::WA_DeleteOnClose);
    made.dialog->setModal(true);
    QDialog *dialog = made.dialog;
    // The dialog belongs to the window and outlives this button, which a
    // theme or language change makes anew with the application bar: its
    // answer needs nothing of the button.
    connect(made.confirm, &QPushButton::clicked, dialog,
            [productKey = m_productKey, dialog] { downloadUpdate(productKey, dialog); });
    return dialog;
}

QDialog *UpdateButton::showUpdateDialog()
{
    QDialog *dialog = buildUpdateDialog();
    dialog->open();
    return dialog;
}

void UpdateButton::downloadUpdate(const QString &productKey, QDialog *dialog)
{
    // Closing leaves the dialog's deletion to the event loop, so productKey, held by the dialog's
    // own connection, can still be read below.
    dialog->accept();
    // The browser fetches the installer; whether it opened is not examined.
    if (const std::optional<QUrl> installer = UpdateCheck::installerUrl(productKey))
        QDesktopServices::openUrl(*installer);
}

} // namespace kestrum
