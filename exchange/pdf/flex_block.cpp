/*
 * Places child blocks side by side or on top of each other. layout() sizes the children and stores
 * one offset per child, and paintContent() only adds those offsets to its own corner, so layout
 * must run before painting and a new layout replaces the earlier positions. A row reports the full
 * width offered to it, while a column shrinks to its widest child within the constraint.
 */
#include "exchange/pdf/flex_block.h"

#include <algorithm>

namespace kestrum::pdf {

namespace {

// Where a child of the size starts across the line, in the room the line
// has across: at its start, its end or centred. A stretched child fills
// the room and starts at its start.
double crossOffset(CrossAxisAlignment cross, double room, double size)
{
    // In a room of 20 a child of 12 starts at 8 for End and at 4 for Centre. A child larger than
    // the room gets a negative offset and sticks out before the start.
    if (cross == CrossAxisAlignment::End)
        return room - size;
    if (cross == CrossAxisAlignment::Centre)
        return (room - size) / 2;
    return 0;
}

} // namespace

FlexBlock::FlexBlock(Axis axis, std::vector<FlexChild> children, MainAxisAlignment main,
                     CrossAxisAlignment cross)
    : m_axis(axis), m_children(std::move(children)), m_main(main), m_cross(cross)
{
    // Dropping null blocks here lets the other methods use each block unchecked, and keeps a
    // missing child from adding a gap in a space-between row.
    std::erase_if(m_children, [](const FlexChild &child) { return !child.block; });
}

// Children of 30 and 50 give 80 in a row and 50 in a column. Expanded children count with their
// natural width too, although layoutRow does not ask for it.
double FlexBlock::naturalWidth(LayoutContext &context)
{
    double width = 0;
    for (const FlexChild &child : m_children) {
        const double childWidth = child.block->naturalWidth(context);
        width = m_axis == Axis::Horizontal ? width + childWidth : std::max(width, childWidth);
    }
    return width;
}

QSizeF FlexBlock::layout(LayoutContext &context, WidthConstraint constraint)
{
    m_offsets.assign(m_children.size(), QPointF());
    m_size = m_axis == Axis::Horizontal ? layoutRow(context, constraint)
                                        : layoutColumn(context, constraint);
    return m_size;
}

// Children without flex are laid out first, because the shares of the expanded ones depend on the
// width those really used. The constraint's minimum is not needed, as the row takes the maximum
// anyway.
QSizeF FlexBlock::layoutRow(LayoutContext &context, WidthConstraint constraint)
{
    const double width = std::max(0.0, constraint.max);
    const size_t count = m_children.size();
    std::vector<double> widths(count, 0.0);

    // Children of their own width get it when all fit; otherwise they share
    // the row in proportion to it and their texts wrap.
    double fixedTotal = 0;
    int flexTotal = 0;
    for (size_t i = 0; i < count; ++i) {
        if (m_children[i].flex > 0) {
            flexTotal += m_children[i].flex;
        } else {
            widths[i] = m_children[i].block->naturalWidth(context);
            fixedTotal += widths[i];
        }
    }
    // Natural widths of 300 and 200 in a row of 400 give 0.8, so the children are offered 240 and
    // 160.
    const double fixedScale = fixedTotal > width && fixedTotal > 0 ? width / fixedTotal : 1.0;

    double used = 0;
    std::vector<QSizeF> sizes(count);
    for (size_t i = 0; i < count; ++i) {
        if (m_children[i].flex > 0)
            continue;
        // The limit is loose, so a child may come back narrower; the width it reports is what
        // counts as used.
        sizes[i] = m_children[i].block->layout(context, WidthConstraint::loose(widths[i] * fixedScale));
        used += sizes[i].width();
    }
    const double remaining = std::max(0.0, width - used);
    for (size_t i = 0; i < count; ++i) {
        if (m_children[i].flex <= 0)
            continue;
        // With 300 left, flex 1 and 2 get 100 and 200. flexTotal cannot be 0 here, since this
        // child has added to it.
        const double share = remaining * m_children[i].flex / flexTotal;
        sizes[i] = m_children[i].block->layout(context, WidthConstraint::tight(share));
        used += sizes[i].width();
    }

    double height = 0;
    for (const QSizeF &size : sizes)
        height = std::max(height, size.height());

    // Expanded children that fill their shares leave nothing free, and the main alignment then has
    // no effect.
    const double free = std::max(0.0, width - used);
    double x = 0;
    double gap = 0;
    switch (m_main) {
    case MainAxisAlignment::Start:
        break;
    case MainAxisAlignment::End:
        x = free;
        break;
    case MainAxisAlignment::Centre:
        x = free / 2;
        break;
    case MainAxisAlignment::SpaceBetween:
        // Three children with 60 free get gaps of 30; the check avoids dividing by zero for a
        // single child.
        gap = count > 1 ? free / double(count - 1) : 0;
        break;
    }
    for (size_t i = 0; i < count; ++i) {
        // This waits for the final height, which is the room for the cross alignment. Stretch does
        // not make a row's children taller; they just start at the top.
        m_offsets[i] = QPointF(x, crossOffset(m_cross, height, sizes[i].height()));
        x += sizes[i].width() + gap;
    }
    return QSizeF(width, height);
}

// Children are stacked without gaps, and neither their flex nor the main alignment is read.
QSizeF FlexBlock::layoutColumn(LayoutContext &context, WidthConstraint constraint)
{
    const double maxWidth = std::max(0.0, constraint.max);
    const bool stretch = m_cross == CrossAxisAlignment::Stretch;
    const WidthConstraint childConstraint = stretch ? WidthConstraint::tight(maxWidth)
                                                    : WidthConstraint::loose(maxWidth);
    std::vector<QSizeF> sizes(m_children.size());
    double widest = 0;
    for (size_t i = 0; i < m_children.size(); ++i) {
        sizes[i] = m_children[i].block->layout(context, childConstraint);
        widest = std::max(widest, sizes[i].width());
    }
    // The minimum is capped because std::clamp needs its lower bound no greater than its upper
    // one. With limits 100 and 300, a widest child of 80 gives 100 and one of 350 gives 300.
    const double width = std::clamp(widest, std::min(constraint.min, maxWidth), maxWidth);
    double y = 0;
    for (size_t i = 0; i < m_children.size(); ++i) {
        m_offsets[i] = QPointF(crossOffset(m_cross, width, sizes[i].width()), y);
        y += sizes[i].height();
    }
    return QSizeF(width, y);
}

void FlexBlock::paintContent(LaidOutPage &page, QPointF topLeft) const
{
    for (size_t i = 0; i < m_children.size(); ++i)
        m_children[i].block->paint(page, topLeft + m_offsets[i]);
}

std::shared_ptr<FlexBlock> row(std::vector<FlexChild> children, MainAxisAlignment main,
                               CrossAxisAlignment cross)
{
    return std::make_shared<FlexBlock>(FlexBlock::Axis::Horizontal, std::move(children), main, cross);
}

std::shared_ptr<FlexBlock> column(std::vector<FlexChild> children, CrossAxisAlignment cross)
{
    return std::make_shared<FlexBlock>(FlexBlock::Axis::Vertical, std::move(children),
                                       MainAxisAlignment::Start, cross);
}

} // namespace kestrum::pdf
