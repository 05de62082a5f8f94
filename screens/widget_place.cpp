#include "screens/widget_place.h"

#include "screens/keyboard_focus.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace kestrum {

namespace {

// Children that are part of the widget's own tree (a dialog is a window of
// its own and has no place in it).
bool inTree(const QObject *child)
{
    const auto *widget = qobject_cast<const QWidget *>(child);
    return widget && !widget->isWindow();
}

// One step: the class, the object name and how many siblings of that class
// and name come before it. Texts play no part, so the step is the same in
// every language.
QString stepOf(const QWidget *widget)
{
    const QWidget *parent = widget->parentWidget();
    const char *className = widget->metaObject()->className();
    const QString name = widget->objectName();
    int index = 0;
    for (const QObject *sibling : parent->children()) {
        if (sibling == widget)
            break;
        if (inTree(sibling) && qstrcmp(sibling->metaObject()->className(), className) == 0
            && sibling->objectName() == name)
            ++index;
    }
    return QString::fromLatin1(className) + QLatin1Char('/') + name + QLatin1Char('/') + QString::number(index);
}

// How far down the area's page the widget stands.
int topIn(const QWidget *content, const QWidget *widget)
{
    return widget->mapTo(content, QPoint(0, 0)).y();
}

// The widget at the top of the view, looked for a little lower where the
// top falls between two blocks.
QWidget *widgetAtTop(QScrollArea *area, int value)
{
    QWidget *content = area->widget();
    const int reach = std::max(1, area->viewport()->height() / 2);
    for (int y = value; y < value + reach; y += 4) {
        if (QWidget *found = content->childAt(content->width() / 2, y))
            return found;
    }
    return nullptr;
}

} // namespace

QStringList widgetPath(const QWidget *from, const QWidget *to)
{
    QStringList steps;
    for (const QWidget *widget = to; widget; widget = widget->parentWidget()) {
        if (widget == from) {
            std::reverse(steps.begin(), steps.end());
            return steps;
        }
        if (widget->isWindow())
            break;
        steps.append(stepOf(widget));
    }
    return {};
}

QWidget *widgetAtPath(QWidget *from, const QStringList &path)
{
    QWidget *widget = from;
    for (const QString &step : path) {
        QWidget *next = nullptr;
        for (QObject *child : widget->children()) {
            if (inTree(child) && stepOf(static_cast<QWidget *>(child)) == step) {
                next = static_cast<QWidget *>(child);
                break;
            }
        }
        if (!next)
            return nullptr;
        widget = next;
    }
    return widget == from ? nullptr : widget;
}

WidgetPlace placeIn(QWidget *widget)
{
    WidgetPlace place;
    if (QWidget *focused = focusWithin(widget); focused && focused != widget) {
        place.focus = widgetPath(widget, focused);
        if (const auto *edit = qobject_cast<const QLineEdit *>(focused)) {
            place.cursor = edit->cursorPosition();
            place.selectionStart = edit->selectionStart();
            place.selectionLength = int(edit->selectedText().size());
        }
    }
    for (QScrollArea *area : widget->findChildren<QScrollArea *>()) {
        const int value = area->verticalScrollBar()->value();
        if (!area->widget() || value == 0 || area->window() != widget->window())
            continue;
        WidgetPlace::Scroll scroll;
        scroll.area = widgetPath(widget, area);
        scroll.value = value;
        if (QWidget *anchor = widgetAtTop(area, value)) {
            scroll.anchor = widgetPath(area->widget(), anchor);
            scroll.anchorOffset = value - topIn(area->widget(), anchor);
        }
        place.scrolls.push_back(std::move(scroll));
    }
    return place;
}

void restorePlace(QWidget *widget, const WidgetPlace &place)
{
    for (const WidgetPlace::Scroll &scroll : place.scrolls) {
        auto *area = qobject_cast<QScrollArea *>(widgetAtPath(widget, scroll.area));
        if (!area || !area->widget())
            continue;
        // Texts of another language take another height: the widget that
        // stood at the top stands there again.
        int value = scroll.value;
        if (const QWidget *anchor = widgetAtPath(area->widget(), scroll.anchor))
            value = topIn(area->widget(), anchor) + std::min(scroll.anchorOffset, anchor->height());
        area->verticalScrollBar()->setValue(value);
    }
    if (!place.focus.isEmpty()) {
        if (QWidget *control = widgetAtPath(widget, place.focus))
            focusControl(control, place);
    }
}

void focusControl(QWidget *control, const WidgetPlace &place)
{
    control->setFocus(Qt::OtherFocusReason);
    auto *edit = qobject_cast<QLineEdit *>(control);
    if (!edit || place.cursor < 0)
        return;
    if (place.selectionStart >= 0 && place.selectionLength > 0)
        edit->setSelection(place.selectionStart, place.selectionLength);
    else
        edit->setCursorPosition(place.cursor);
}

} // namespace kestrum
