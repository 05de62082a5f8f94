/*
 * Finds a cell through the shared key index; no index, an unknown key or a short row gives "".
 */
#include "exchange/import/import_table.h"

namespace kestrum {

QString ImportRow::valueOf(const QString &key) const
{
    if (!columns)
        return QString();
    const auto found = columns->constFind(key);
    if (found == columns->constEnd() || *found >= values.size())
        return QString();
    return values.at(*found);
}

} // namespace kestrum
