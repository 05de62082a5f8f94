// Text cut to a number of lines with an ellipsis on the last, for widgets
// and list rows that draw their text themselves.
#pragma once

#include <QFont>
#include <QStringList>

class QLabel;
class QPainter;
class QRect;

namespace kestrum {

// The text broken into at most maxLines lines of the width; the last line
// ends in an ellipsis when text is left over.
QStringList wrapLines(const QString &text, const QFont &font, int width, int maxLines);

// The widest of the lines, in pixels.
int widestLine(const QStringList &lines, const QFont &font);

// Whether a line is drawn right to left: when it starts so, and on a
// right-to-left screen also when it holds any right-to-left word.
bool readsRightToLeft(const QString &line, Qt::LayoutDirection screen);

// The height of one line of the text: the font's own, or more where the
// text's script comes from a taller face (Bengali and Devanagari vowel
// signs rise above Latin capitals).
int lineHeight(const QString &line, const QFont &font);
// The height that drawLines takes for the lines.
int linesHeight(const QStringList &lines, const QFont &font);

// Draws the lines from the top of the rectangle, one under the other, with
// the given horizontal alignment (leading, centre or trailing). A line of a
// taller script gets the room it needs and is never cut.
void drawLines(QPainter &painter, const QRect &rect, const QStringList &lines, const QFont &font,
               Qt::Alignment alignment);

// Aligns the label's text to the start edge of the application's layout
// direction, whatever the direction of the text itself (a Latin name in a
// right-to-left screen still starts at the right).
void alignToStart(QLabel *label, Qt::Alignment vertical = Qt::AlignVCenter);

} // namespace kestrum
