// Text cut to a number of lines with an ellipsis on the last, for widgets
// and list rows that draw their text themselves.
#pragma once

#include <QFont>
#include <QStringList>

class QLabel;
class QPainter;
class QRect;

namespace kestrum {

class RecordStore;
struct FieldDefinition;
struct Record;

// The text broken into at most maxLines lines of the width; the last line
// ends in an ellipsis when text is left over. An isolated piece broken
// across lines is isolated on each of them.
QStringList wrapLines(const QString &text, const QFont &font, int width, int maxLines);
// One line cut with an ellipsis to the width, the ellipsis outside any
// isolated piece it cuts.
QString elidedLine(const QString &line, const QFont &font, int width);

// The widest of the lines, in pixels.
int widestLine(const QStringList &lines, const QFont &font);

// The height of one line of the text: the font's own, or more where the
// text's script comes from a taller face (Bengali and Devanagari vowel
// signs rise above Latin capitals).
int lineHeight(const QString &line, const QFont &font);
// The height that drawLines takes for the lines.
int linesHeight(const QStringList &lines, const QFont &font);

// Draws the lines from the top of the rectangle, one under the other, with
// the given horizontal alignment (leading, centre or trailing). Every line
// reads in the painter's layout direction (the application's when the
// painter has none), so record pieces in it must come isolated. A line of a
// taller script gets the room it needs and is never cut.
void drawLines(QPainter &painter, const QRect &rect, const QStringList &lines, const QFont &font,
               Qt::Alignment alignment);

// A value joined of pieces with " · " (a date and an amount), made ready
// for a label: each piece isolated and the line led by the mark of the
// screen's direction, since a label otherwise reads in the direction of its
// first letter. A text without the separator is one piece and stays as it
// is.
QString piecesInScreenDirection(const QString &text, Qt::LayoutDirection screen);

// A field's text as a list row or a record's page shows it: a phone number
// runs left to right, "+" first, inside a right-to-left line.
QString shownFieldText(RecordStore &store, const Record &record, const FieldDefinition &field);

// Aligns the label's text to the start edge of the application's layout
// direction, whatever the direction of the text itself (a Latin name in a
// right-to-left screen still starts at the right).
void alignToStart(QLabel *label, Qt::Alignment vertical = Qt::AlignVCenter);

} // namespace kestrum
