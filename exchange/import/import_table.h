// The parsed import file: its header keys and its non-blank data rows,
// built once per import and dropped after it.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kestrum {

// One data row. Its cells map header keys to trimmed texts; they are kept
// in header order next to one key index that all rows of a table share, so
// a large file does not pay for a hash table per row.
struct ImportRow {
    std::shared_ptr<const QHash<QString, int>> columns;
    QStringList values; // one per header, "" where the row stopped short

    // The cell's text, or "" when the row has no such key.
    QString valueOf(const QString &key) const;
};

struct ImportTable {
    QStringList headers;
    std::vector<ImportRow> rows;
};

} // namespace kestrum
