#include "exchange/pdf/table_block.h"

#include <algorithm>
#include <numeric>

namespace kestrum::pdf {

TableBlock::TableBlock(QStringList headers, std::vector<QStringList> rows, QSet<int> rightAligned,
                       TableStyle style, BlockPtr caption)
    : m_caption(std::move(caption)), m_rightAligned(std::move(rightAligned)), m_style(std::move(style))
{
    m_columnCount = int(headers.size());
    for (const QStringList &cells : rows)
        m_columnCount = std::max(m_columnCount, int(cells.size()));
    m_hasHeader = !headers.isEmpty();
    if (m_hasHeader)
        m_header = makeRow(headers, m_style.headerText, true);
    m_rows.reserve(rows.size());
    for (const QStringList &cells : rows)
        m_rows.push_back(makeRow(cells, m_style.cellText, false));
}

std::shared_ptr<TextBlock> TableBlock::makeCell(const QString &text, const TextStyle &style, int column,
                                                bool header) const
{
    const bool right = m_rightAligned.contains(column);
    auto cell = std::make_shared<TextBlock>(text, style, right ? TextAlign::Right : TextAlign::Left);
    cell->readAsTableCell();
    // A right-aligned column holds amounts and counts: "Rs 140,000" split
    // after its symbol would read as two values.
    if (right && !header)
        cell->keepOnOneLine();
    return cell;
}

TableBlock::TableRow TableBlock::makeRow(const QStringList &texts, const TextStyle &style, bool header) const
{
    TableRow row;
    row.cells.reserve(size_t(m_columnCount));
    for (int column = 0; column < m_columnCount; ++column)
        row.cells.push_back(makeCell(texts.value(column), style, column, header));
    return row;
}

double TableBlock::naturalWidth(LayoutContext &context)
{
    double total = 0;
    for (int column = 0; column < m_columnCount; ++column) {
        double widest = m_hasHeader ? m_header.cells[size_t(column)]->naturalWidth(context) : 0;
        for (TableRow &row : m_rows)
            widest = std::max(widest, row.cells[size_t(column)]->naturalWidth(context));
        total += widest + m_style.cellPadding.horizontal();
    }
    const double captionWidth = m_caption ? m_caption->naturalWidth(context) : 0;
    return std::max(total, captionWidth);
}

QSizeF TableBlock::layout(LayoutContext &context, WidthConstraint constraint)
{
    const double width = std::max(0.0, constraint.max);
    const double padding = m_style.cellPadding.horizontal();

    // Each column as wide as its widest cell on one line, then all scaled
    // by one factor so that together they fill the width exactly.
    std::vector<double> natural(size_t(m_columnCount), 0.0);
    for (int column = 0; column < m_columnCount; ++column) {
        double widest = m_hasHeader ? m_header.cells[size_t(column)]->naturalWidth(context) : 0;
        for (TableRow &row : m_rows)
            widest = std::max(widest, row.cells[size_t(column)]->naturalWidth(context));
        natural[size_t(column)] = widest + padding;
    }
    const double total = std::accumulate(natural.begin(), natural.end(), 0.0);
    m_columnWidths.assign(size_t(m_columnCount), m_columnCount > 0 ? width / m_columnCount : 0);
    if (total > 0) {
        for (int column = 0; column < m_columnCount; ++column)
            m_columnWidths[size_t(column)] = natural[size_t(column)] * width / total;
        keepWordsWhole(context, natural, width);
    }
    fitHeaders(context);
    fitAmounts(context);

    m_captionHeight = m_caption ? m_caption->layout(context, WidthConstraint::tight(width)).height() : 0;
    if (m_hasHeader)
        layoutRow(context, m_header);
    double height = leadHeight();
    for (TableRow &row : m_rows) {
        layoutRow(context, row);
        height += row.height;
    }
    m_size = QSizeF(width, height);
    return m_size;
}

void TableBlock::keepWordsWhole(LayoutContext &context, const std::vector<double> &natural, double width)
{
    // Cells wrap at spaces: a column narrower than a word of one of its
    // cells ("ACC-0002", a phone number), or than an amount kept on one
    // line, takes that width, and the columns that can spare it give it up
    // in proportion, as long as the page has the room. Only cells that no
    // longer fit on one line are measured word by word.
    const double padding = m_style.cellPadding.horizontal();
    const std::vector<double> proportional = m_columnWidths;
    std::vector<double> fixed(size_t(m_columnCount), 0.0);
    for (int round = 0; round < m_columnCount; ++round) {
        bool grew = false;
        for (int column = 0; column < m_columnCount; ++column) {
            const double content = m_columnWidths[size_t(column)] - padding;
            double need = 0;
            for (TableRow &row : m_rows) {
                TextBlock &cell = *row.cells[size_t(column)];
                if (cell.naturalWidth(context) > content)
                    need = std::max(need, cell.widestWord(context));
            }
            // A little over the measured word: the layout's advances may
            // differ from the metrics' in the last hundredths of a point.
            need = need > 0 ? need + padding + 0.5 : 0;
            if (need > m_columnWidths[size_t(column)] && need > fixed[size_t(column)]) {
                fixed[size_t(column)] = need;
                grew = true;
            }
        }
        if (!grew)
            break;
        double fixedTotal = 0;
        double freeNatural = 0;
        for (int column = 0; column < m_columnCount; ++column) {
            if (fixed[size_t(column)] > 0)
                fixedTotal += fixed[size_t(column)];
            else
                freeNatural += natural[size_t(column)];
        }
        // Words too wide for the page together: the columns keep their
        // shares of the width, words are broken after all, and amounts are
        // set smaller (fitAmounts).
        if (fixedTotal > width) {
            for (int column = 0; column < m_columnCount; ++column)
                m_columnWidths[size_t(column)] = proportional[size_t(column)];
            return;
        }
        // Every column holds a word it keeps whole: each takes that, and
        // the room left over is shared out as the natural widths are.
        if (freeNatural <= 0) {
            const double naturalTotal = std::accumulate(natural.begin(), natural.end(), 0.0);
            for (int column = 0; column < m_columnCount; ++column) {
                m_columnWidths[size_t(column)] =
                    fixed[size_t(column)] + (width - fixedTotal) * natural[size_t(column)] / naturalTotal;
            }
            return;
        }
        for (int column = 0; column < m_columnCount; ++column) {
            m_columnWidths[size_t(column)] = fixed[size_t(column)] > 0
                                                 ? fixed[size_t(column)]
                                                 : natural[size_t(column)] * (width - fixedTotal) / freeNatural;
        }
    }
}

void TableBlock::fitHeaders(LayoutContext &context)
{
    // A header wraps at its spaces; a single word wider than its column
    // ("Guarantor" over a narrow column) is set smaller instead of being
    // split.
    if (!m_hasHeader)
        return;
    for (int column = 0; column < m_columnCount; ++column) {
        std::shared_ptr<TextBlock> &cell = m_header.cells[size_t(column)];
        const double content = m_columnWidths[size_t(column)] - m_style.cellPadding.horizontal();
        const double word = cell->widestWord(context);
        if (content <= 0 || word <= content)
            continue;
        TextStyle smaller = cell->style();
        smaller.size = std::max(minimumHeaderSize, smaller.size * content / (word + 0.5));
        cell = makeCell(cell->text(), smaller, column, true);
    }
}

void TableBlock::fitAmounts(LayoutContext &context)
{
    // An amount is never broken: where its column stays narrower than it
    // (a table too wide for the page), the column's amounts are set in one
    // smaller size, as a header word is.
    const double padding = m_style.cellPadding.horizontal();
    for (int column = 0; column < m_columnCount; ++column) {
        if (!m_rightAligned.contains(column))
            continue;
        const double content = m_columnWidths[size_t(column)] - padding;
        double widest = 0;
        for (TableRow &row : m_rows)
            widest = std::max(widest, row.cells[size_t(column)]->naturalWidth(context));
        if (content <= 0 || widest <= content)
            continue;
        const double scale = content / (widest + 0.5);
        for (TableRow &row : m_rows) {
            std::shared_ptr<TextBlock> &cell = row.cells[size_t(column)];
            TextStyle smaller = cell->style();
            smaller.size *= scale;
            cell = makeCell(cell->text(), smaller, column, false);
        }
    }
}

void TableBlock::layoutRow(LayoutContext &context, TableRow &row)
{
    double tallest = 0;
    for (int column = 0; column < m_columnCount; ++column) {
        const double content = std::max(0.0, m_columnWidths[size_t(column)] - m_style.cellPadding.horizontal());
        const QSizeF size = row.cells[size_t(column)]->layout(context, WidthConstraint::tight(content));
        tallest = std::max(tallest, size.height());
    }
    row.height = tallest + m_style.cellPadding.vertical() + m_style.rowRule.width;
}

double TableBlock::leadHeight() const
{
    return m_captionHeight + repeatHeight();
}

double TableBlock::repeatHeight() const
{
    return m_hasHeader ? m_header.height : 0;
}

double TableBlock::paintRow(LaidOutPage &page, QPointF topLeft, const TableRow &row, bool header) const
{
    const double width = m_size.width();
    const double rule = m_style.rowRule.width;
    const double cellsHeight = row.height - rule;
    if (header && m_style.headerFill)
        page.fill(QRectF(topLeft.x(), topLeft.y(), width, cellsHeight), *m_style.headerFill);
    const double contentHeight = cellsHeight - m_style.cellPadding.vertical();
    double x = topLeft.x();
    for (int column = 0; column < m_columnCount; ++column) {
        const TextBlock &cell = *row.cells[size_t(column)];
        // Every cell is as tall as its row, its text centred vertically.
        const double y = topLeft.y() + m_style.cellPadding.top + (contentHeight - cell.size().height()) / 2;
        cell.paint(page, QPointF(x + m_style.cellPadding.left, y));
        x += m_columnWidths[size_t(column)];
    }
    if (rule > 0)
        page.fill(QRectF(topLeft.x(), topLeft.y() + cellsHeight, width, rule), m_style.rowRule.colour);
    if (header && !markName.isEmpty())
        page.mark(markName + QStringLiteral(".header"), QRectF(topLeft, QSizeF(width, row.height)));
    return row.height;
}

double TableBlock::paintRows(LaidOutPage &page, QPointF topLeft, bool firstPart, int firstRow,
                             int endRow) const
{
    const double height = paintPart(page, topLeft, firstPart, firstRow, endRow);
    if (!markName.isEmpty())
        page.mark(markName, QRectF(topLeft, QSizeF(m_size.width(), height)));
    return height;
}

double TableBlock::paintPart(LaidOutPage &page, QPointF topLeft, bool firstPart, int firstRow,
                             int endRow) const
{
    double y = topLeft.y();
    if (firstPart && m_caption) {
        m_caption->paint(page, topLeft);
        y += m_captionHeight;
    }
    if (m_hasHeader)
        y += paintRow(page, QPointF(topLeft.x(), y), m_header, true);
    for (int index = std::max(0, firstRow); index < std::min(endRow, rowCount()); ++index)
        y += paintRow(page, QPointF(topLeft.x(), y), m_rows[size_t(index)], false);
    return y - topLeft.y();
}

void TableBlock::paintContent(LaidOutPage &page, QPointF topLeft) const
{
    // Block::paint has marked the whole table already.
    paintPart(page, topLeft, true, 0, rowCount());
}

} // namespace kestrum::pdf
