/*
 * Builds a question dialog and hands back its parts, so the caller can add lines, connect the
 * confirm button and show it. The object name ties the steps together: it is set before the theme
 * style goes on, because the style sheet picks the dialog by that name. The style is applied at
 * once and again on a theme change, reading the scheme anew each time, so no colour is kept here.
 */
#include "screens/message_dialog.h"

#include "screens/app_fonts.h"
#include "screens/app_theme.h"
#include "screens/start_alignment.h"
#include "screens/theme_changes.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrum {

void followDialogTheme(QDialog *dialog)
{
    const auto style = [dialog] {
        const ColorScheme &scheme = AppTheme::of(dialog).scheme;
        // The #name selector holds the fill and border to the dialog itself; the labels and
        // buttons inside do not match it. HexArgb keeps the colour's alpha.
        dialog->setStyleSheet(QStringLiteral("QDialog#%1 { background: %2; border: 1px solid %3; }")
                                  .arg(dialog->objectName(), scheme.surfaceContainerHigh.name(QColor::HexArgb),
                                       scheme.outlineVariant.name(QColor::HexArgb)));
    };
    style();
    ThemeChanges::follow(dialog, style);
}

MessageDialog buildMessageDialog(QWidget *parent, const MessageDialogTexts &texts)
{
    MessageDialog made;
    auto *dialog = new QDialog(parent);
    made.dialog = dialog;
    dialog->setObjectName(texts.objectName);
    dialog->setWindowTitle(texts.title);
    followDialogTheme(dialog);
    dialog->setMinimumWidth(320);
    dialog->setMaximumWidth(560);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(16);
    auto *titleLabel = new QLabel(texts.title, dialog);
    titleLabel->setObjectName(QStringLiteral("dialogTitle"));
    titleLabel->setFont(themeFont(TextStyle::titleLarge));
    titleLabel->setWordWrap(true);
    titleLabel->setAlignment(startAlignment(titleLabel));
    layout->addWidget(titleLabel);
    auto *text = new QLabel(texts.text, dialog);
    text->setObjectName(QStringLiteral("dialogText"));
    text->setProperty("tone", QStringLiteral("variant"));
    text->setWordWrap(true);
    text->setAlignment(startAlignment(text, Qt::AlignTop));
    // Made without a parent; addLayout below hands it to the outer layout. Lines in it stand 6
    // apart, the outer layout's parts 16.
    made.texts = new QVBoxLayout;
    made.texts->setSpacing(6);
    made.texts->addWidget(text);
    layout->addLayout(made.texts);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    made.dismiss = new QPushButton(texts.dismissLabel, dialog);
    made.dismiss->setObjectName(texts.dismissName);
    made.dismiss->setProperty("kind", QStringLiteral("text"));
    made.dismiss->setAutoDefault(false);
    buttons->addWidget(made.dismiss);
    made.confirm = new QPushButton(texts.confirmLabel, dialog);
    made.confirm->setObjectName(texts.confirmName);
    made.confirm->setProperty("kind", QStringLiteral("filled"));
    made.confirm->setAutoDefault(false);
    // Enter answers with the dialog's main button, or with the dismiss button
    // where a yes cannot be undone. Neither button takes the default over
    // when focused, so Enter gives the same answer wherever the focus is.
    QPushButton *byDefault = texts.dismissByDefault ? made.dismiss : made.confirm;
    byDefault->setDefault(true);
    buttons->addWidget(made.confirm);
    layout->addLayout(buttons);
    // Works before the dialog is shown: Qt remembers the focus widget and gives it the keyboard
    // once the window is active.
    if (texts.dismissByDefault)
        made.dismiss->setFocus(Qt::OtherFocusReason);
    // reject() hides the dialog without deleting it, unless WA_DeleteOnClose is set.
    QObject::connect(made.dismiss, &QPushButton::clicked, dialog, &QDialog::reject);
    return made;
}

} // namespace kestrum
