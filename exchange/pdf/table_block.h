// A table of text cells spanning the width it is given: an optional
// caption, a header row repeated on every page the table continues on,
// then the data rows, each followed by a rule. Columns get widths in
// proportion to their widest one-line cell, scaled to fill the width
// exactly; cell texts wrap at spaces when a column is narrower than its
// text, a column is never narrower than a word of its cells while the width
// allows, and a header word too wide for its column is set smaller. The
// cells of a right-aligned column (amounts, counts) are never broken: their
// column widens to hold them, or they are set smaller. Every cell is laid
// out as a table cell of the interface's direction.
#pragma once

#include "exchange/pdf/block.h"
#include "exchange/pdf/text_block.h"

#include <QSet>
#include <QStringList>

#include <vector>

namespace kestrum::pdf {

struct TableStyle {
    TextStyle headerText;
    std::optional<QColor> headerFill;
    TextStyle cellText;
    Edges cellPadding;
    BorderSide rowRule; // below every row, the header row included
};

class TableBlock : public Block, public RowSplittable {
public:
    // Columns whose index is in rightAligned are aligned to the right, the
    // others to the left; header cells follow their column. Short rows are
    // filled with empty cells.
    TableBlock(QStringList headers, std::vector<QStringList> rows, QSet<int> rightAligned,
               TableStyle style, BlockPtr caption = nullptr);

    double naturalWidth(LayoutContext &context) override;
    QSizeF layout(LayoutContext &context, WidthConstraint constraint) override;
    const RowSplittable *splittable() const override { return this; }

    double leadHeight() const override;
    double repeatHeight() const override;
    int rowCount() const override { return int(m_rows.size()); }
    double rowHeight(int row) const override { return m_rows[size_t(row)].height; }
    double paintRows(LaidOutPage &page, QPointF topLeft, bool firstPart, int firstRow,
                     int endRow) const override;

    int columnCount() const { return m_columnCount; }
    const std::vector<double> &columnWidths() const { return m_columnWidths; }

protected:
    void paintContent(LaidOutPage &page, QPointF topLeft) const override;

private:
    struct TableRow {
        std::vector<std::shared_ptr<TextBlock>> cells;
        double height = 0;
    };

    // The smallest size a header is set in to keep its words whole.
    static constexpr double minimumHeaderSize = 6;

    std::shared_ptr<TextBlock> makeCell(const QString &text, const TextStyle &style, int column, bool header) const;
    TableRow makeRow(const QStringList &texts, const TextStyle &style, bool header) const;
    // Widens columns to the widest word of their wrapping cells, and to
    // their amounts, where the width allows, taking the room from the other
    // columns.
    void keepWordsWhole(LayoutContext &context, const std::vector<double> &natural, double width);
    // Sets the amounts of a column narrower than its widest amount in a
    // smaller size.
    void fitAmounts(LayoutContext &context);
    // Sets header cells whose longest word is wider than their column in a
    // smaller size.
    void fitHeaders(LayoutContext &context);
    void layoutRow(LayoutContext &context, TableRow &row);
    double paintRow(LaidOutPage &page, QPointF topLeft, const TableRow &row, bool header) const;
    double paintPart(LaidOutPage &page, QPointF topLeft, bool firstPart, int firstRow, int endRow) const;

    BlockPtr m_caption;
    QSet<int> m_rightAligned;
    TableStyle m_style;
    int m_columnCount = 0;
    bool m_hasHeader = false;
    TableRow m_header;
    std::vector<TableRow> m_rows;
    std::vector<double> m_columnWidths;
    double m_captionHeight = 0;
};

} // namespace kestrum::pdf
