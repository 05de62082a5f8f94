// Horizontal and vertical stacks of blocks. A row takes the whole width it
// is given and places its children with start, end, centre or
// space-between; children marked expanded share what the others leave. A
// column is as wide as its widest child (or the whole width when it
// stretches them) and stacks them top down.
#pragma once

#include "exchange/pdf/block.h"

#include <vector>

namespace kestrum::pdf {

enum class MainAxisAlignment { Start, End, Centre, SpaceBetween };
enum class CrossAxisAlignment { Start, End, Centre, Stretch };

struct FlexChild {
    BlockPtr block;
    int flex = 0; // > 0: takes that share of the width the others leave

    template <typename T>
    FlexChild(std::shared_ptr<T> child, int flexFactor = 0) : block(std::move(child)), flex(flexFactor)
    {
    }
};

// A row child that takes the remaining width.
inline FlexChild expanded(BlockPtr block, int flex = 1)
{
    return FlexChild(std::move(block), flex);
}

class FlexBlock : public Block {
public:
    enum class Axis { Horizontal, Vertical };

    FlexBlock(Axis axis, std::vector<FlexChild> children,
              MainAxisAlignment main = MainAxisAlignment::Start,
              CrossAxisAlignment cross = CrossAxisAlignment::Start);

    double naturalWidth(LayoutContext &context) override;
    QSizeF layout(LayoutContext &context, WidthConstraint constraint) override;

    const std::vector<FlexChild> &children() const { return m_children; }

protected:
    void paintContent(LaidOutPage &page, QPointF topLeft) const override;

private:
    QSizeF layoutRow(LayoutContext &context, WidthConstraint constraint);
    QSizeF layoutColumn(LayoutContext &context, WidthConstraint constraint);

    Axis m_axis;
    std::vector<FlexChild> m_children;
    MainAxisAlignment m_main;
    CrossAxisAlignment m_cross;
    std::vector<QPointF> m_offsets;
};

std::shared_ptr<FlexBlock> row(std::vector<FlexChild> children,
                               MainAxisAlignment main = MainAxisAlignment::Start,
                               CrossAxisAlignment cross = CrossAxisAlignment::Start);
std::shared_ptr<FlexBlock> column(std::vector<FlexChild> children,
                                  CrossAxisAlignment cross = CrossAxisAlignment::Start);

} // namespace kestrum::pdf
