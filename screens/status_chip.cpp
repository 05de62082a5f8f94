/*
 * Measures and paints a status label as a rounded badge. The widget and the static functions share
 * one path: the translated label is wrapped into lines, the size follows from those lines, and the
 * painting uses both. So a chip drawn straight onto another painter matches the widget. The label
 * is kept untranslated and goes through tr at each call.
 */
#include "screens/status_chip.h"

#include "core/translations.h"
#include "screens/accessibility.h"
#include "screens/app_fonts.h"
#include "screens/app_theme.h"
#include "screens/text_painting.h"

#include <QPainter>
#include <QPainterPath>

namespace kestrum {

namespace {

constexpr int horizontalPadding = 10;
constexpr int verticalPadding = 4;
constexpr int border = 1;
// The text's share of the widest chip: 130 - 2 * (10 + 1) = 108 pixels.
constexpr int textWidth = StatusChip::maximumWidth - 2 * (horizontalPadding + border);

QStringList chipLines(const QString &translatedLabel)
{
    return wrapLines(translatedLabel, StatusChip::font(), textWidth, 2);
}

} // namespace

StatusChip::StatusChip(const QString &label, const QColor &colour, QWidget *parent)
    : QWidget(parent), m_label(label), m_colour(colour)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setStaticTextName(this, kestrum::tr(m_label));
}

QFont StatusChip::font()
{
    return themeFont(TextStyle::labelMedium, QFont::DemiBold);
}

QStringList StatusChip::lines() const
{
    return chipLines(kestrum::tr(m_label));
}

QSize StatusChip::sizeFor(const QString &translatedLabel)
{
    const QStringList lines = chipLines(translatedLabel);
    // An empty label yields no lines, so one line's height is used and the chip does not collapse
    // to its padding.
    const int textHeight = lines.isEmpty() ? QFontMetrics(font()).height() : linesHeight(lines, font());
    return {widestLine(lines, font()) + 2 * (horizontalPadding + border),
            textHeight + 2 * (verticalPadding + border)};
}

void StatusChip::paint(QPainter &painter, const QPoint &topLeft, const QString &translatedLabel,
                       const QColor &colour)
{
    const QSize size = sizeFor(translatedLabel);
    // The half-pixel inset centres the one-pixel outline on whole pixels: a 60 wide chip at 0 has
    // its box from 0.5 to 59.5, and the stroke covers 0 to 60.
    const QRectF box(QPointF(topLeft) + QPointF(0.5, 0.5), QSizeF(size) - QSizeF(1, 1));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(box, 20, 20);
    painter.fillPath(path, withOpacity(colour, 0.12));
    painter.setPen(QPen(withOpacity(colour, 0.4), border));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.setPen(colour);
    const QRect text(topLeft + QPoint(horizontalPadding + border, verticalPadding + border),
                     QSize(size.width() - 2 * (horizontalPadding + border), size.height()));
    drawLines(painter, text, chipLines(translatedLabel), font(), Qt::AlignHCenter);
    painter.restore();
}

QSize StatusChip::sizeHint() const
{
    return sizeFor(kestrum::tr(m_label));
}

void StatusChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QPoint(0, 0), kestrum::tr(m_label), m_colour);
}

} // namespace kestrum
