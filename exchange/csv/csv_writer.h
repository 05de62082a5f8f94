// The CSV text that exported tables and reports are written in: UTF-8 with
// a byte-order mark, fields joined by ",", every line ended by a line feed,
// and texts that a spreadsheet would run as formulas guarded by a leading
// apostrophe.
#pragma once

#include "core/value.h"
#include "exchange/csv/csv_text.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace kestrum {

class CsvWriter {
public:
    // The field text of one cell: "" for none; a finite number in the
    // store's number text ("" when infinite or not a number), never quoted
    // or guarded; anything else as its text form, with an apostrophe in
    // front when it begins with "=", "+", "-", "@", a tab or a carriage
    // return and does not read as a number, then wrapped in double quotes
    // (inner ones doubled) when it holds a quote, a comma or a line break.
    static QString escapeCell(const Value &value);
    // The same, appended to the text.
    static void appendCell(QString &out, const Value &value);
    static void appendCell(CsvText &out, const Value &value);
    // The field of a text cell (as a text value gives), appended.
    static void appendText(QString &out, QAnyStringView text);
    static void appendText(CsvText &out, QAnyStringView text);

    // Whether the text, trimmed, is an optional sign followed by
    // "Infinity", "NaN" or a decimal mantissa with an optional exponent.
    static bool readsAsNumber(const QString &text);
};

// The whole CSV text: U+FEFF, the header line, then one line per row.
// Rows are written with the cells they have; no column count is checked.
QString csvText(const QStringList &headers, const std::vector<ValueList> &rows);

} // namespace kestrum
