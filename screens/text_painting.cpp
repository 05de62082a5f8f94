#include "screens/text_painting.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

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

void drawLines(QPainter &painter, const QRect &rect, const QStringList &lines, const QFont &font,
               Qt::Alignment alignment)
{
    const QFontMetrics metrics(font);
    painter.setFont(font);
    // Each line reads in its own direction ("65 days late" stays in that
    // order in a right-to-left screen) while it keeps its place in the
    // surrounding layout.
    const Qt::Alignment placed = QStyle::visualAlignment(painter.layoutDirection(), alignment) | Qt::AlignAbsolute;
    int y = rect.top();
    for (const QString &line : lines) {
        const int reading = line.isRightToLeft() ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight;
        painter.drawText(QRect(rect.left(), y, rect.width(), metrics.height()),
                         int(placed | Qt::AlignVCenter) | Qt::TextSingleLine | reading, line);
        y += metrics.lineSpacing();
    }
}

void alignToStart(QLabel *label, Qt::Alignment vertical)
{
    const bool rtl = QGuiApplication::layoutDirection() == Qt::RightToLeft;
    label->setAlignment(Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft) | vertical);
}

} // namespace kestrum
