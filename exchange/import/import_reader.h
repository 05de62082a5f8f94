// Reading an import file into an ImportTable: workbooks go to the XLSX
// reader, everything else is decoded as text and split as CSV (comma,
// semicolon or tab, whichever the first lines use most).
#pragma once

#include "exchange/import/import_table.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace kestrum {

// A header and 200,000 data rows at most.
inline constexpr qsizetype importRowLimit = 200'000;

using ImportRows = std::vector<QStringList>;

struct ImportReader {
    // The table of the file; throws ImportError.
    static ImportTable read(const QByteArray &bytes, const QString &name);

    // The kept (non-blank) rows of the text, in file order; throws
    // ImportError past the row limit.
    static ImportRows parseCsv(const QString &text);
    // ",", ";" or a tab: the one counted most outside quotes in the first 8
    // lines, ties to the earlier, "," when none.
    static QString detectDelimiter(const QString &text);
    // The first row names the columns; every later row with a non-blank
    // cell becomes an ImportRow. Throws ImportError without a data row.
    static ImportTable buildTable(ImportRows rows);
    static QStringList headerKeys(const QStringList &trimmedCells);
    static QString normaliseHeaderKey(const QString &cell, qsizetype index);
};

} // namespace kestrum
