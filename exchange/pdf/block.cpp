#include "exchange/pdf/block.h"

namespace kestrum::pdf {

namespace {
// 72 dots per inch in dots per metre, so text is measured in points.
constexpr int pointsPerMetre = 2835;
} // namespace

LayoutContext::LayoutContext(TextTheme theme)
    : m_theme(std::move(theme)), m_device(1, 1, QImage::Format_ARGB32_Premultiplied)
{
    m_device.setDotsPerMeterX(pointsPerMetre);
    m_device.setDotsPerMeterY(pointsPerMetre);
}

LayoutContext::UnbrokenLines &LayoutContext::unbrokenLines(const QString &text, const TextStyle &style,
                                                           Qt::LayoutDirection direction)
{
    // The colour is drawn, not laid out: the size and the weight make the
    // font, the direction the order of the glyphs.
    return m_unbroken[TextKey{text, style.size, style.bold, direction}];
}

void Block::paint(LaidOutPage &page, QPointF topLeft) const
{
    if (!markName.isEmpty())
        page.mark(markName, QRectF(topLeft, m_size));
    paintContent(page, topLeft);
}

} // namespace kestrum::pdf
