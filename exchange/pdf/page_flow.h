// Flows a list of body blocks over as many pages as they need, between a
// header and a footer built for every page. A block that does not fit on
// the rest of a page moves to the next one; a table splits between rows
// and repeats its header row on each continuation. The footer learns its
// page number and the page count of the whole document.
#pragma once

#include "exchange/pdf/block.h"
#include "exchange/pdf/laid_out_document.h"

#include <functional>
#include <vector>

namespace kestrum::pdf {

struct PageContext {
    int pageNumber = 1; // from 1
    int pageCount = 1;
};

using PageBlockBuilder = std::function<BlockPtr(const PageContext &)>;

struct MultiPageSection {
    QSizeF pageSize; // points
    Edges margins;
    PageBlockBuilder header; // may be empty
    PageBlockBuilder footer; // may be empty
    std::vector<BlockPtr> body;
};

// Lays the section out into pages. The header stands at the top of the
// area inside the margins, the footer at its bottom, and the body blocks
// fill the space between from the top down, each at the left edge.
LaidOutDocument layoutPages(const MultiPageSection &section, LayoutContext &context,
                            const QString &title);

} // namespace kestrum::pdf
