// The program's question dialog: a title, a text, room for more lines, and
// a text button and a filled button at the end edge, in the theme's dialog
// colours (following a theme switch while it is open).
#pragma once

#include <QString>

class QDialog;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace kestrum {

struct MessageDialog {
    QDialog *dialog = nullptr;
    // The text's column: further lines go here, under the text.
    QVBoxLayout *texts = nullptr;
    QPushButton *dismiss = nullptr;
    QPushButton *confirm = nullptr;
};

struct MessageDialogTexts {
    QString objectName;
    QString title;
    QString text;
    QString dismissLabel;
    QString dismissName;
    QString confirmLabel;
    QString confirmName;
    // A question whose yes cannot be undone (a deletion): the dismiss button
    // holds the focus and answers Enter, so a stray key press says no. The
    // buttons keep their places and looks.
    bool dismissByDefault = false;
};

// Gives the dialog (named already) the theme's dialog fill and border, and
// gives them again whenever another theme comes into force while it is open.
void followDialogTheme(QDialog *dialog);

// The dismiss button rejects the dialog; the confirm button is the default
// (Enter) unless the texts ask for the dismiss button, and is left for the
// caller to connect.
MessageDialog buildMessageDialog(QWidget *parent, const MessageDialogTexts &texts);

} // namespace kestrum
