// Which way a piece of text reads: by its own letters, and as a cell of a
// table in an interface of either direction.
#pragma once

#include <QString>
#include <Qt>

namespace kestrum {

// The direction of the text's first strong letter outside isolates, as the
// Unicode rule finds a paragraph's direction: digits and punctuation do not
// count, so "61-90 دن" reads right to left. Left to right when the text has
// no strong letter ("-1,250", "").
Qt::LayoutDirection ownDirection(QStringView text);

// Whether the text holds a letter of a right-to-left script (Arabic,
// Hebrew and their kin) anywhere.
bool holdsRightToLeftLetter(QStringView text);

// The direction a table cell is laid out in. In a right-to-left interface a
// cell that holds a right-to-left letter reads right to left, whatever it
// begins with ("61-90 يومًا", "Rs 500 باقی"); one without (a date, an
// amount, a Latin name) stays one left-to-right piece, so "10 Mar 2024" and
// "-1,250" keep their order. In a left-to-right interface a cell reads in
// its own direction.
Qt::LayoutDirection tableCellDirection(QStringView text, Qt::LayoutDirection interfaceDirection);

} // namespace kestrum
