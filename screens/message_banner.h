// A boxed error message inside a page: the error icon and the text in the
// theme's danger colour, as wide as the page allows.
#pragma once

#include <QFrame>

class QLabel;

namespace kestrum {

class IconLabel;

class MessageBanner : public QFrame {
    Q_OBJECT
public:
    explicit MessageBanner(const QString &message, QWidget *parent = nullptr);
    QString message() const;
    // The colour the error icon is drawn in now.
    QColor iconColour() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    IconLabel *m_icon;
    QLabel *m_text;
};

} // namespace kestrum
