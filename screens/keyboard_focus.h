// Where the keyboard focus is, asked of the window: right after a dialog
// closes or while another window is in front, the application's focus
// widget is none, but the window still knows which control gets it back.
#pragma once

class QWidget;

namespace kestrum {

// The control of the window that holds (or will get back) the keyboard
// focus when it is the widget or inside it; null otherwise.
QWidget *focusWithin(QWidget *widget);

} // namespace kestrum
