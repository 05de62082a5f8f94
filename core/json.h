// JSON for the store documents: parsing with simdjson into Value (member
// order kept) and a compact writer that produces the exact stored forms.
#pragma once

#include "core/value.h"

#include <QByteArray>

#include <functional>
#include <optional>
#include <vector>

namespace kestrum {

// Any JSON value, or nothing when the bytes are not one valid JSON text.
// Whole numbers that fit 64 bits become Integer, all other numbers Double.
std::optional<Value> parseJson(const QByteArray &utf8);

// Reads a JSON array element by element without building the array: each
// element that is an object is handed to onObject as its members, which it
// may take; other elements are read and dropped. False when the text is not
// one valid JSON array; onObject may have seen elements before the fault.
bool readJsonArray(const QByteArray &utf8, const std::function<void(ValueMap &members)> &onObject);

// The records of a table document: as readJsonArray, but each object's "id"
// member is handed apart (nothing when the object has none; the last one
// when it is repeated) and left out of the members, and onCount learns the
// number of elements before the first object is read.
bool readRecordArray(const QByteArray &utf8, const std::function<void(size_t count)> &onCount,
                     const std::function<void(std::optional<Value> &id, ValueMap &members)> &onObject);

// A JSON array's text cut between elements into about `pieces` texts of
// at least minimumBytes each, every one an array of its own with the
// elements in order: the last one keeps whatever followed the array. The
// whole text is valid exactly when every piece is, and the pieces' elements
// in order are the whole text's. Nothing when the text is too small to cut
// or does not open as an array whose strings and brackets can be followed
// (it is then read whole). Each piece has simdjson's padding beyond its end.
std::vector<QByteArray> splitJsonArray(const QByteArray &utf8, int pieces, qsizetype minimumBytes);

// Compact JSON: no white space, members in order, strings escaped only
// where JSON requires (quotation mark, backslash, control characters),
// whole numbers without a point, floating numbers in shortestDoubleText
// form. Dates are written as their stored text; non-finite numbers as null.
QByteArray writeJson(const Value &value);
void appendJson(QByteArray &out, const Value &value);

} // namespace kestrum
