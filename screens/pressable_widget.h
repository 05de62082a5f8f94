// A widget that acts like a button without being one (a record's tile, a
// report's row): it shades while hovered and pressed, and a left click
// released over it, Return, Enter or Space activates it.
#pragma once

#include <QWidget>

namespace kestrum {

class PressableWidget : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // Does what a click does; also the press a screen reader offers.
    void press() { activate(); }
    // What a screen reader says of the widget when it has no accessible
    // name: the words it paints, in reading order.
    virtual QString spokenText() const { return QString(); }

protected:
    // What the widget does when it is clicked or its key is pressed.
    virtual void activate() = 0;

    // For painting the shade.
    bool isHovered() const { return m_hovered; }
    bool isPressed() const { return m_pressed; }

    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool m_hovered = false;
    bool m_pressed = false;
};

} // namespace kestrum
