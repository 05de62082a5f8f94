#include "exchange/pdf/page_flow.h"

#include <algorithm>

namespace kestrum::pdf {

namespace {

// Heights are sums of many fractions; a hair's difference must not push a
// block to the next page.
constexpr double tolerance = 0.001;

// One block, or one part of a split block, on a page.
struct Placement {
    const Block *block = nullptr;
    double y = 0; // from the top of the body area
    bool split = false;
    bool firstPart = true;
    int firstRow = 0;
    int endRow = 0;
    bool overflows = false; // taller than a whole body area: clipped to it
};

using PagePlacements = std::vector<Placement>;

// The least of a block that may start a page part: a table's lead and its
// first row, any other block whole.
double leastStart(const Block &block)
{
    if (const RowSplittable *table = block.splittable())
        return table->leadHeight() + (table->rowCount() > 0 ? table->rowHeight(0) : 0);
    return block.size().height();
}

std::vector<PagePlacements> flowBody(const std::vector<BlockPtr> &body, double bodyHeight)
{
    std::vector<PagePlacements> pages(1);
    double y = 0;
    auto newPage = [&] {
        pages.emplace_back();
        y = 0;
    };

    for (size_t index = 0; index < body.size(); ++index) {
        const BlockPtr &block = body[index];
        if (const RowSplittable *table = block->splittable()) {
            const int rows = table->rowCount();
            int row = 0;
            bool firstPart = true;
            while (true) {
                const double lead = firstPart ? table->leadHeight() : table->repeatHeight();
                const double space = bodyHeight - y;
                // A part holds its lead and at least one row, so a caption
                // or header never stands alone at the foot of a page. A
                // table without rows keeps to the start of what follows it
                // instead, when the two fit on a page at all.
                double least = lead + (row < rows ? table->rowHeight(row) : 0);
                if (rows == 0 && index + 1 < body.size()) {
                    const double together = least + leastStart(*body[index + 1]);
                    if (together <= bodyHeight + tolerance)
                        least = together;
                }
                if (least > space + tolerance && y > 0) {
                    newPage();
                    continue;
                }
                int endRow = row;
                double height = lead;
                while (endRow < rows
                       && (endRow == row || height + table->rowHeight(endRow) <= space + tolerance)) {
                    height += table->rowHeight(endRow);
                    ++endRow;
                }
                Placement placement{block.get(), y, true, firstPart, row, endRow, height > space + tolerance};
                pages.back().push_back(placement);
                y += height;
                row = endRow;
                firstPart = false;
                if (row >= rows)
                    break;
                newPage();
            }
            continue;
        }
        const double height = block->size().height();
        if (height > bodyHeight - y + tolerance && y > 0)
            newPage();
        Placement placement;
        placement.block = block.get();
        placement.y = y;
        placement.overflows = height > bodyHeight - y + tolerance;
        pages.back().push_back(placement);
        y += height;
    }
    return pages;
}

struct EndHeights {
    double header = 0;
    double footer = 0;
};

// The tallest header and footer over every page of a document of count
// pages; the body area is what they leave on every page.
EndHeights measureEnds(const MultiPageSection &section, LayoutContext &context, double width, int count)
{
    EndHeights heights;
    for (int page = 1; page <= count; ++page) {
        const PageContext pageContext{page, count};
        if (section.header) {
            if (BlockPtr header = section.header(pageContext))
                heights.header = std::max(heights.header, header->layout(context, WidthConstraint::loose(width)).height());
        }
        if (section.footer) {
            if (BlockPtr footer = section.footer(pageContext))
                heights.footer = std::max(heights.footer, footer->layout(context, WidthConstraint::loose(width)).height());
        }
    }
    return heights;
}

} // namespace

LaidOutDocument layoutPages(const MultiPageSection &section, LayoutContext &context, const QString &title)
{
    const double width = std::max(0.0, section.pageSize.width() - section.margins.horizontal());
    const double contentHeight = std::max(0.0, section.pageSize.height() - section.margins.vertical());

    for (const BlockPtr &block : section.body) {
        if (block)
            block->layout(context, WidthConstraint::loose(width));
    }
    std::vector<BlockPtr> body;
    std::copy_if(section.body.begin(), section.body.end(), std::back_inserter(body),
                 [](const BlockPtr &block) { return bool(block); });

    // The page count decides the footers, and the footers the room left for
    // the body: start from one page and flow again while the count grows
    // the header or the footer. Heights only grow, so this settles.
    int count = 1;
    EndHeights ends = measureEnds(section, context, width, count);
    std::vector<PagePlacements> pages;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const double bodyHeight = std::max(1.0, contentHeight - ends.header - ends.footer);
        pages = flowBody(body, bodyHeight);
        const int newCount = int(pages.size());
        if (newCount == count)
            break;
        const EndHeights newEnds = measureEnds(section, context, width, newCount);
        count = newCount;
        if (newEnds.header <= ends.header + tolerance && newEnds.footer <= ends.footer + tolerance)
            break;
        ends.header = std::max(ends.header, newEnds.header);
        ends.footer = std::max(ends.footer, newEnds.footer);
    }
    count = int(pages.size());

    LaidOutDocument document;
    document.title = title;
    document.pageSize = section.pageSize;
    document.pages.resize(pages.size());
    const QPointF contentTopLeft(section.margins.left, section.margins.top);
    const double bodyTop = section.margins.top + ends.header;
    const QRectF bodyArea(section.margins.left, bodyTop, width,
                          std::max(0.0, contentHeight - ends.header - ends.footer));

    for (int index = 0; index < count; ++index) {
        LaidOutPage &page = document.pages[size_t(index)];
        const PageContext pageContext{index + 1, count};
        if (section.header) {
            if (BlockPtr header = section.header(pageContext)) {
                header->layout(context, WidthConstraint::loose(width));
                header->paint(page, contentTopLeft);
            }
        }
        for (const Placement &placement : pages[size_t(index)]) {
            const QPointF topLeft(section.margins.left, bodyTop + placement.y);
            if (placement.overflows)
                page.beginClip(bodyArea);
            if (placement.split)
                placement.block->splittable()->paintRows(page, topLeft, placement.firstPart,
                                                         placement.firstRow, placement.endRow);
            else
                placement.block->paint(page, topLeft);
            if (placement.overflows)
                page.endClip();
        }
        if (section.footer) {
            if (BlockPtr footer = section.footer(pageContext)) {
                const double height = footer->layout(context, WidthConstraint::loose(width)).height();
                footer->paint(page, QPointF(section.margins.left,
                                            section.pageSize.height() - section.margins.bottom - height));
            }
        }
    }
    return document;
}

} // namespace kestrum::pdf
