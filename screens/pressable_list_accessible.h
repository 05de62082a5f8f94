// What a screen reader finds in a PressableListView: a list whose items are
// its rows, each named by the model's accessible text and offering the
// press that a click gives.
#pragma once

class QAccessibleInterface;

namespace kestrum {

class PressableListView;

QAccessibleInterface *newPressableListAccessible(PressableListView *view);

} // namespace kestrum
