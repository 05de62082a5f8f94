/*
 * Puts margin, border and padding around an optional child. Layout takes these off the constraint,
 * lays the child out in what remains and adds them back into m_size; painting works the rectangles
 * out again from m_size, so a layout has to come first. A set width or height includes border and
 * padding but not the margin.
 */
#include "exchange/pdf/box_block.h"

#include <algorithm>

namespace kestrum::pdf {

BoxBlock::BoxBlock(BoxStyle style, BlockPtr child) : m_style(std::move(style)), m_child(std::move(child)) {}

Edges BoxBlock::insets() const
{
    const Edges borders = m_style.border.widths();
    return {borders.left + m_style.padding.left, borders.top + m_style.padding.top,
            borders.right + m_style.padding.right, borders.bottom + m_style.padding.bottom};
}

double BoxBlock::naturalWidth(LayoutContext &context)
{
    // The child is not asked here: a set width of 100 with margins of 5 on both sides gives 110.
    if (m_style.width)
        return *m_style.width + m_style.margin.horizontal();
    const double content = m_child ? m_child->naturalWidth(context) : 0;
    return content + insets().horizontal() + m_style.margin.horizontal();
}

QSizeF BoxBlock::layout(LayoutContext &context, WidthConstraint constraint)
{
    const Edges inner = insets();
    const double outer = m_style.margin.horizontal();
    // Stopping at 0 keeps the bounds in order when the margins exceed the constraint; std::clamp
    // needs its low bound no higher than its high one.
    const double maxBox = std::max(0.0, constraint.max - outer);
    const double minBox = std::clamp(constraint.min - outer, 0.0, maxBox);

    double boxWidth = 0;
    QSizeF childSize;
    if (m_style.width) {
        // A box of its own width hands that width to its child exactly, so
        // a centred or right-aligned text lines up inside the box.
        boxWidth = std::clamp(*m_style.width, minBox, maxBox);
        if (m_child) {
            const double content = std::max(0.0, boxWidth - inner.horizontal());
            childSize = m_child->layout(context, WidthConstraint::tight(content));
        }
    } else {
        if (m_child) {
            const double maxContent = std::max(0.0, maxBox - inner.horizontal());
            // A tight constraint stays tight for the child: 200 less margins of 10 a side is 180,
            // less insets of 6 a side is 168, for minimum and maximum alike.
            const double minContent = std::clamp(minBox - inner.horizontal(), 0.0, maxContent);
            childSize = m_child->layout(context, {minContent, maxContent});
        }
        boxWidth = std::clamp(childSize.width() + inner.horizontal(), minBox, maxBox);
    }
    // The child is never told of a set height, and a taller child is not cut to it.
    const double boxHeight = m_style.height ? *m_style.height : childSize.height() + inner.vertical();
    m_size = QSizeF(boxWidth + outer, boxHeight + m_style.margin.vertical());
    return m_size;
}

void BoxBlock::paintContent(LaidOutPage &page, QPointF topLeft) const
{
    // The margin lies outside this rectangle and stays unpainted.
    const QRectF rect(topLeft.x() + m_style.margin.left, topLeft.y() + m_style.margin.top,
                      m_size.width() - m_style.margin.horizontal(),
                      m_size.height() - m_style.margin.vertical());
    if (m_style.fill)
        page.fill(rect, *m_style.fill, m_style.radius);

    const Borders &border = m_style.border;
    // Only four equal sides can be drawn as one frame, which takes the radius; the strips below
    // have square corners.
    const bool uniform = border.left.width > 0 && border.left.width == border.top.width
        && border.left.width == border.right.width && border.left.width == border.bottom.width
        && border.left.colour == border.top.colour && border.left.colour == border.right.colour
        && border.left.colour == border.bottom.colour;
    if (uniform) {
        page.frame(rect, border.left.colour, border.left.width, m_style.radius);
    } else {
        // Sides of their own width are filled strips along the edges.
        if (border.top.width > 0)
            page.fill(QRectF(rect.left(), rect.top(), rect.width(), border.top.width), border.top.colour);
        if (border.bottom.width > 0)
            page.fill(QRectF(rect.left(), rect.bottom() - border.bottom.width, rect.width(),
                             border.bottom.width),
                      border.bottom.colour);
        // The side strips run the full height and come after the top and bottom ones, so their
        // colour lies on top at the corners.
        if (border.left.width > 0)
            page.fill(QRectF(rect.left(), rect.top(), border.left.width, rect.height()), border.left.colour);
        if (border.right.width > 0)
            page.fill(QRectF(rect.right() - border.right.width, rect.top(), border.right.width,
                             rect.height()),
                      border.right.colour);
    }
    if (m_child) {
        const Edges inner = insets();
        m_child->paint(page, QPointF(rect.left() + inner.left, rect.top() + inner.top));
    }
}

std::shared_ptr<BoxBlock> box(BoxStyle style, BlockPtr child)
{
    return std::make_shared<BoxBlock>(std::move(style), std::move(child));
}

std::shared_ptr<BoxBlock> padded(Edges padding, BlockPtr child)
{
    BoxStyle style;
    style.padding = padding;
    return box(std::move(style), std::move(child));
}

} // namespace kestrum::pdf
