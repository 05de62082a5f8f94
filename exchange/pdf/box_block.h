// A box around one child (or an empty box): outer spacing, a fill, borders
// drawn on chosen sides (each with its own width and colour, taking room
// inside the box), rounded corners, padding, and a fixed width or height.
#pragma once

#include "exchange/pdf/block.h"

#include <optional>

namespace kestrum::pdf {

struct BoxStyle {
    std::optional<double> width;  // the box's own width, outer spacing excluded
    std::optional<double> height;
    Edges margin;
    Edges padding;
    Borders border;
    double radius = 0;
    std::optional<QColor> fill;
};

class BoxBlock : public Block {
public:
    explicit BoxBlock(BoxStyle style, BlockPtr child = nullptr);

    double naturalWidth(LayoutContext &context) override;
    QSizeF layout(LayoutContext &context, WidthConstraint constraint) override;

    const BlockPtr &child() const { return m_child; }

protected:
    void paintContent(LaidOutPage &page, QPointF topLeft) const override;

private:
    Edges insets() const;

    BoxStyle m_style;
    BlockPtr m_child;
};

std::shared_ptr<BoxBlock> box(BoxStyle style, BlockPtr child = nullptr);
// Only padding around a child.
std::shared_ptr<BoxBlock> padded(Edges padding, BlockPtr child);

} // namespace kestrum::pdf
