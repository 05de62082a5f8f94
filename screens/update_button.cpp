#include "screens/update_button.h"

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
    setStyleSheet(QStringLiteral("QPushButton#updateButton { color: %1; }").arg(updateOrange.name()));
    show();
}

QDialog *UpdateButton::buildUpdateDialog()
{
    const ColorScheme &scheme = AppTheme::of(this).scheme;
    auto *dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("updateDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    const QString title = kestrum::tr(QStringLiteral("Update available"));
    dialog->setWindowTitle(title);
    dialog->setStyleSheet(QStringLiteral("QDialog#updateDialog { background: %1; border: 1px solid %2; }")
                              .arg(scheme.surfaceContainerHigh.name(QColor::HexArgb),
                                   scheme.outlineVariant.name(QColor::HexArgb)));
    dialog->setMinimumWidth(320);
    dialog->setMaximumWidth(560);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(16);
    auto *titleLabel = new QLabel(title, dialog);
    titleLabel->setObjectName(QStringLiteral("dialogTitle"));
    titleLabel->setFont(themeFont(TextStyle::titleLarge));
    titleLabel->setWordWrap(true);
    titleLabel->setAlignment(startAlignment(titleLabel));
    layout->addWidget(titleLabel);
    auto *text = new QLabel(kestrum::tr(QStringLiteral("Version {v} is ready (you have {cur}). Download it and install it over this one; "
                                              "your records stay as they are."),
                               {{QStringLiteral("v"), m_version}, {QStringLiteral("cur"), UpdateCheck::runningVersion()}}),
                            dialog);
    text->setObjectName(QStringLiteral("dialogText"));
    text->setProperty("tone", QStringLiteral("variant"));
    text->setWordWrap(true);
    text->setAlignment(startAlignment(text, Qt::AlignTop));
    layout->addWidget(text);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto *later = new QPushButton(kestrum::tr(QStringLiteral("Later")), dialog);
    later->setObjectName(QStringLiteral("laterButton"));
    later->setProperty("kind", QStringLiteral("text"));
    later->setAutoDefault(false);
    buttons->addWidget(later);
    auto *download = new QPushButton(kestrum::tr(QStringLiteral("Download update")), dialog);
    download->setObjectName(QStringLiteral("downloadButton"));
    download->setProperty("kind", QStringLiteral("filled"));
    download->setAutoDefault(false);
    download->setDefault(true);
    buttons->addWidget(download);
    layout->addLayout(buttons);
    connect(later, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(download, &QPushButton::clicked, this, [this, dialog] { downloadUpdate(dialog); });
    return dialog;
}

QDialog *UpdateButton::showUpdateDialog()
{
    QDialog *dialog = buildUpdateDialog();
    dialog->open();
    return dialog;
}

void UpdateButton::downloadUpdate(QDialog *dialog)
{
    dialog->accept();
    // The browser fetches the installer; whether it opened is not examined.
    if (const std::optional<QUrl> installer = UpdateCheck::installerUrl(m_productKey))
        QDesktopServices::openUrl(*installer);
}

} // namespace kestrum
