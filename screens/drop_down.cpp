#include "screens/drop_down.h"

#include <QWheelEvent>

#include <QAbstractItemView>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <QStylePainter>

namespace kestrum {

DropDown::DropDown(QWidget *parent) : QComboBox(parent)
{
    // The plain item delegate takes the rows' height and padding from the
    // style sheet and cuts a long text at its end; the menu-like default
    // cuts it in the middle.
    setItemDelegate(new QStyledItemDelegate(this));
    view()->setTextElideMode(Qt::ElideRight);
    view()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Focus comes from a click or the keyboard, never from the wheel.
    setFocusPolicy(Qt::StrongFocus);
}

void DropDown::wheelEvent(QWheelEvent *event)
{
    if (!hasFocus()) {
        event->ignore();
        return;
    }
    QComboBox::wheelEvent(event);
}

void DropDown::showPopup()
{
    // Never wider than the field: a long customer name must not spread
    // over the labels of the form beside it.
    QWidget *popup = view()->window();
    popup->setMaximumWidth(width());
    QComboBox::showPopup();
    if (popup->width() > width()) {
        QRect frame = popup->geometry();
        frame.setWidth(width());
        const QPoint corner = mapToGlobal(QPoint(0, 0));
        frame.moveLeft(corner.x());
        popup->setGeometry(frame);
    }
}

void DropDown::paintEvent(QPaintEvent *)
{
    // The chosen item, cut at its end when the box is too narrow for it.
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    if (currentIndex() < 0 && !placeholderText().isEmpty()) {
        option.palette.setBrush(QPalette::ButtonText, option.palette.placeholderText());
        option.currentText = placeholderText();
    }
    const QRect text = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, text.width());
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

} // namespace kestrum
