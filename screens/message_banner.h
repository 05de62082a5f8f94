// A boxed error message inside a page: the error icon and the text in the
// theme's danger colour, as wide as the page allows.
#pragma once

#include <QFrame>

class QLabel;
class QToolButton;

namespace kestrum {

class IconLabel;

class MessageBanner : public QFrame {
    Q_OBJECT
public:
    explicit MessageBanner(const QString &message, QWidget *parent = nullptr);
    // The text as shown (without markup when it holds links).
    QString message() const;
    // Adds a close button at the end; pressing it emits dismissed (the
    // banner itself stays until its owner removes it).
    void addDismissButton();
    // Shows rich text whose links the owner follows (linkActivated) in
    // place of the plain message.
    void setLinkedText(const QString &html);

Q_SIGNALS:
    void dismissed();
    void linkActivated(const QString &link);

public:
    // The colour the error icon is drawn in now.
    QColor iconColour() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QToolButton *m_dismiss = nullptr;
    IconLabel *m_icon;
    QLabel *m_text;
};

} // namespace kestrum
