// Where the user is inside a part of the window that is about to be made
// anew (a new language or theme makes the shell again): the control with the
// keyboard focus, the cursor in a text field and how far each scrolling page
// is scrolled. Controls are found again in the new widgets by their place in
// the widget tree, which the same code builds the same way in any language.
#pragma once

#include <QStringList>

#include <vector>

class QWidget;

namespace kestrum {

struct WidgetPlace {
    // The focused control, as steps from the widget; empty when the focus
    // is elsewhere.
    QStringList focus;
    // In a focused text field: the cursor and the selected stretch.
    int cursor = -1;
    int selectionStart = -1;
    int selectionLength = 0;

    // A scrolled page: the widget that stood at the top of the view and how
    // far down it reached; the scroll value itself where nothing stood there.
    struct Scroll {
        QStringList area;
        QStringList anchor;
        int anchorOffset = 0;
        int value = 0;
    };
    std::vector<Scroll> scrolls;
};

// The steps from `from` down to `to` (a widget inside it); empty when it is
// not inside.
QStringList widgetPath(const QWidget *from, const QWidget *to);
// The widget the steps lead to from `from`, or null.
QWidget *widgetAtPath(QWidget *from, const QStringList &path);

// The place inside the widget now. The focus is asked of the window, so a
// control that will get it back when a dialog closes counts too.
WidgetPlace placeIn(QWidget *widget);
// Puts the place back in a widget made anew, once it stands at its size.
// Lists of records keep their rows themselves; item views are left alone.
// With a dialog open over the window, the control becomes the one that gets
// the focus back when the dialog closes.
void restorePlace(QWidget *widget, const WidgetPlace &place);
// Gives the control the keyboard focus (or makes it the one its window gives
// it to next) and puts back the cursor of a text field.
void focusControl(QWidget *control, const WidgetPlace &place);

} // namespace kestrum
