/*
 * Builds change notices by setting flags or names on an empty one.
 */
#include "core/store_change.h"

namespace kestrum {

StoreChange StoreChange::everything()
{
    StoreChange change;
    change.m_everything = true;
    return change;
}

StoreChange StoreChange::of(QStringList names, bool syncStatus)
{
    StoreChange change;
    change.m_names = std::move(names);
    change.m_syncStatus = syncStatus;
    return change;
}

StoreChange StoreChange::newDay()
{
    StoreChange change;
    // The names stay empty, so touchesToday() is true while touchesData() stays false.
    change.m_newDay = true;
    return change;
}

} // namespace kestrum
