#include "screens/text_painting.h"

#include "core/isolated_text.h"
#include "core/record_store.h"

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

namespace {

constexpr QChar ellipsis(u'\u2026');

// A piece isolated in the whole text and broken across lines is closed at
// the end of each line and opened again on the next, so every line drawn on
// its own keeps the piece apart; an ellipsis that cuts a piece stands
// outside it.
QStringList balancedIsolates(QStringList lines)
{
    QString open;
    for (QString &line : lines) {
        // Eliding keeps the marks of direction it cut, after the ellipsis;
        // they are set again below.
        qsizetype end = line.size();
        while (end > 0 && (opensIsolate(line[end - 1]) || closesIsolate(line[end - 1])))
            --end;
        if (end > 0 && line[end - 1] == ellipsis)
            line.truncate(end);
        const QString carried = open;
        for (const QChar c : std::as_const(line)) {
            if (opensIsolate(c))
                open.append(c);
            else if (closesIsolate(c) && !open.isEmpty())
                open.chop(1);
        }
        const QString closing(open.size(), QChar(popDirectionalIsolate));
        if (line.endsWith(ellipsis))
            line.insert(line.size() - 1, closing);
        else
            line.append(closing);
        line.prepend(carried);
    }
    return lines;
}

} // namespace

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
    return balancedIsolates(lines);
}

QString elidedLine(const QString &line, const QFont &font, int width)
{
    return balancedIsolates({QFontMetrics(font).elidedText(line, Qt::ElideRight, width)}).constFirst();
}

int widestLine(const QStringList &lines, const QFont &font)
{
    const QFontMetrics metrics(font);
    int widest = 0;
    for (const QString &line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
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
    // Lines read in the screen's direction; the record pieces inside them
    // come isolated and so keep their own order.
    const Qt::LayoutDirection direction = painter.layoutDirection() == Qt::LayoutDirectionAuto
                                              ? QGuiApplication::layoutDirection()
                                              : painter.layoutDirection();
    const Qt::Alignment placed = QStyle::visualAlignment(direction, alignment) | Qt::AlignAbsolute;
    const int reading = direction == Qt::RightToLeft ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight;
    const int gap = metrics.lineSpacing() - metrics.height();
    int y = rect.top();
    for (const QString &line : lines) {
        const int height = lineHeight(line, font);
        painter.drawText(QRect(rect.left(), y, rect.width(), height),
                         int(placed | Qt::AlignVCenter) | Qt::TextSingleLine | Qt::TextDontClip | reading, line);
        y += height + gap;
    }
}

QString piecesInScreenDirection(const QString &text, Qt::LayoutDirection screen)
{
    const QString separator = QStringLiteral(" \u00B7 ");
    if (!text.contains(separator))
        return text;
    const QChar mark = screen == Qt::RightToLeft ? QChar(0x200F) : QChar(0x200E);
    return mark + joinedIsolated(text.split(separator), separator);
}

QString shownFieldText(RecordStore &store, const Record &record, const FieldDefinition &field)
{
    const QString text = store.fieldText(record, field.key);
    return field.type == FieldType::phone ? isolatedPhone(text) : text;
}

void alignToStart(QLabel *label, Qt::Alignment vertical)
{
    const bool rtl = QGuiApplication::layoutDirection() == Qt::RightToLeft;
    label->setAlignment(Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft) | vertical);
}

} // namespace kestrum
