#include "screens/text_painting.h"

#include <QFontMetrics>
#include <QGlyphRun>
#include <QRawFont>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace kestrum {

QStringList wrapLines(const QString &text, const QFont &font, int width, int maxLines)
{
    QStringList lines;
    if (text.isEmpty() || maxLines < 1)
        return lines;
    const QFontMetrics metrics(font);
    width = std::max(width, 1);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (lines.size() == maxLines - 1) {
            // The last line allowed takes the rest of the text, cut to fit.
            const QString rest = text.mid(line.textStart()).simplified();
            lines.append(metrics.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

int widestLine(const QStringList &lines, const QFont &font)
{
    const QFontMetrics metrics(font);
    int widest = 0;
    for (const QString &line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

bool readsRightToLeft(const QString &line, Qt::LayoutDirection screen)
{
    if (line.isRightToLeft())
        return true;
    // A line that starts with a Latin name but holds right-to-left words
    // ("Nasreen Akhtar · الرصيد: Rs 35,000") reads in the screen's direction,
    // so its parts and each label with its value keep the reader's order.
    if (screen != Qt::RightToLeft)
        return false;
    return std::any_of(line.begin(), line.end(), [](QChar c) {
        return c.direction() == QChar::DirR || c.direction() == QChar::DirAL;
    });
}

int lineHeight(const QString &line, const QFont &font)
{
    const int own = QFontMetrics(font).height();
    if (line.isEmpty())
        return own;
    QTextLayout layout(line, font);
    layout.beginLayout();
    const QTextLine laid = layout.createLine();
    layout.endLayout();
    if (!laid.isValid())
        return own;
    // Some vowel signs reach above the face's own ascent: room for their
    // ink on both sides, since the line is drawn centred in its box.
    qreal inkAbove = laid.ascent();
    qreal inkBelow = laid.descent();
    for (const QGlyphRun &run : layout.glyphRuns()) {
        const QRawFont face = run.rawFont();
        for (const quint32 glyph : run.glyphIndexes()) {
            const QRectF ink = face.boundingRect(glyph);
            inkAbove = std::max(inkAbove, -ink.top());
            inkBelow = std::max(inkBelow, ink.bottom());
        }
    }
    const qreal overflow = std::max(inkAbove - laid.ascent(), inkBelow - laid.descent());
    const qreal needed = laid.ascent() + laid.descent() + 2 * overflow;
    // Within rounding of the face's own height: the face's own, so Latin
    // lines keep their usual spacing.
    if (needed <= QFontMetricsF(font).height() + 0.5)
        return own;
    return std::max(own, int(std::ceil(needed)));
}

int linesHeight(const QStringList &lines, const QFont &font)
{
    if (lines.isEmpty())
        return 0;
    const int gap = QFontMetrics(font).lineSpacing() - QFontMetrics(font).height();
    int height = 0;
    for (const QString &line : lines)
        height += lineHeight(line, font);
    return height + int(lines.size() - 1) * gap;
}

void drawLines(QPainter &painter, const QRect &rect, const QStringList &lines, const QFont &font,
               Qt::Alignment alignment)
{
    const QFontMetrics metrics(font);
    painter.setFont(font);
    // Each line reads in its own direction ("65 days late" stays in that
    // order in a right-to-left screen) while it keeps its place in the
    // surrounding layout.
    const Qt::Alignment placed = QStyle::visualAlignment(painter.layoutDirection(), alignment) | Qt::AlignAbsolute;
    const int gap = metrics.lineSpacing() - metrics.height();
    int y = rect.top();
    for (const QString &line : lines) {
        const int reading = readsRightToLeft(line, painter.layoutDirection()) ? Qt::TextForceRightToLeft
                                                                               : Qt::TextForceLeftToRight;
        const int height = lineHeight(line, font);
        painter.drawText(QRect(rect.left(), y, rect.width(), height),
                         int(placed | Qt::AlignVCenter) | Qt::TextSingleLine | Qt::TextDontClip | reading, line);
        y += height + gap;
    }
}

void alignToStart(QLabel *label, Qt::Alignment vertical)
{
    const bool rtl = QGuiApplication::layoutDirection() == Qt::RightToLeft;
    label->setAlignment(Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft) | vertical);
}

} // namespace kestrum
