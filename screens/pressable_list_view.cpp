/*
 * Offers the list's click to callers that have no mouse event.
 */
#include "screens/pressable_list_view.h"

namespace kestrum {

void PressableListView::pressRow(const QModelIndex &index)
{
    Q_EMIT clicked(index);
}

} // namespace kestrum
