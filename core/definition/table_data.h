// A table of unformatted cells made by reports and record sections; shown
// on screen, printed and exported, then dropped.
#pragma once

#include "core/value.h"

#include <QSet>
#include <QStringList>

#include <optional>

namespace kestrum {

using TableRow = ValueList;

struct TableData {
    QStringList headers;
    std::vector<TableRow> rows;
    std::optional<TableRow> totalRow;
    QSet<int> moneyColumns;
    // A line shown over the table on screen, when not empty: an English
    // phrase passed through tr with noteValues as its placeholders
    // (numbers shown grouped). Printing and export leave it out.
    QString note;
    ValueMap noteValues;
};

} // namespace kestrum
