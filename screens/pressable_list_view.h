// A list whose rows are pressed like buttons rather than selected: a click
// on a row emits clicked(), and so does a screen reader's press on the row
// (its accessible rows come from screens/pressable_list_accessible.h).
#pragma once

#include <QListView>

namespace kestrum {

class PressableListView : public QListView {
    Q_OBJECT
public:
    using QListView::QListView;

    // Does for the row what a click on it does.
    void pressRow(const QModelIndex &index);
};

} // namespace kestrum
