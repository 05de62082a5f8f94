/*
 * Turns a print document into a tree of blocks: texts nested in rows, columns, boxes and tables,
 * with no measuring or painting done here. documentSection ties it together for the page flow: it
 * builds the body blocks at once, but hands over the header and footer as callbacks that build new
 * blocks on each call. The helpers tag the blocks they build with the names in documentMarks, so a
 * change of nesting also changes which block carries a name.
 */
#include "exchange/pdf/document_layout.h"

#include "core/text.h"
#include "exchange/pdf/box_block.h"
#include "exchange/pdf/flex_block.h"
#include "exchange/pdf/table_block.h"
#include "exchange/pdf/text_block.h"

namespace kestrum {

using namespace pdf;

namespace {

BlockPtr text(const QString &content, double size, QColor colour = QColor(0, 0, 0), bool bold = false,
              TextAlign align = TextAlign::Left)
{
    return make<TextBlock>(content, TextStyle{size, bold, colour}, align);
}

// The summary box: one line per amount, the label at the left and the
// value in bold at the right.
BlockPtr summaryBox(const std::vector<LabelValue> &amountRows)
{
    std::vector<FlexChild> lines;
    for (const LabelValue &amount : amountRows) {
        // The label takes what the value leaves, so a long label wraps
        // before an amount does.
        lines.emplace_back(row({expanded(text(amount.first, 10)),
                                text(amount.second, 10, QColor(0, 0, 0), true, TextAlign::Right)},
                               MainAxisAlignment::SpaceBetween, CrossAxisAlignment::Centre));
    }
    // The 240 pt include padding and border, which leaves 240 - 2 * 8 - 2 * 1 = 222 pt for the
    // lines.
    BoxStyle frame;
    frame.width = 240;
    frame.padding = Edges::all(8);
    frame.border = Borders::all({1, documentColours::rule});
    frame.radius = 4;
    auto summary = box(frame, column(std::move(lines), CrossAxisAlignment::Stretch));
    // The mark belongs on the framed box, not on the wrapper returned below, which spans the full
    // width.
    summary->markName = documentMarks::summaryBox;

    // The wrapper has no width of its own, so its row fills the room it is given and End moves the
    // frame to the right edge: in a room of 500 pt the frame starts at 260.
    BoxStyle space;
    space.margin.top = 12;
    return box(space, row({summary}, MainAxisAlignment::End));
}

// One 150 pt box per label, spread from the left edge to the right edge;
// the space above the rules is where people sign.
BlockPtr signatureRow(const QStringList &labels)
{
    // The row shares the free width out between the boxes: in 500 pt two boxes get a gap of 200
    // pt, three get gaps of 25 pt, and a single one stays at the left. Four would need 600 pt, so
    // each is then offered only 125.
    std::vector<FlexChild> boxes;
    for (const QString &label : labels) {
        BoxStyle line;
        line.width = 150;
        // Only the top border is set, so the box shows as a rule to sign on with the label below
        // it.
        line.border.top = {0.7, documentColours::muted};
        line.padding.top = 4;
        auto signature = box(line, text(label, 9, documentColours::muted, false, TextAlign::Centre));
        signature->markName = documentMarks::signatureBox;
        boxes.emplace_back(signature);
    }
    // The signing space is padding, so it counts as part of the marked row and not as spacing
    // outside it.
    BoxStyle space;
    space.padding.top = 50;
    auto signatures = box(space, row(std::move(boxes), MainAxisAlignment::SpaceBetween));
    signatures->markName = documentMarks::signatureRow;
    return signatures;
}

} // namespace

// The title column is measured first and the business column takes the rest, so a long business
// name or address wraps instead of pushing the title aside. Empty details add no line and take no
// height; an empty business name is replaced by a placeholder text.
BlockPtr documentHeader(const PrintDocument &document, const BusinessHeader &business)
{
    std::vector<FlexChild> left;
    left.emplace_back(text(business.name.isEmpty() ? QStringLiteral("Your business name") : business.name,
                           16, QColor(0, 0, 0), true));
    if (!business.address.isEmpty())
        left.emplace_back(text(business.address, 9, documentColours::muted));
    if (!business.phone.isEmpty())
        left.emplace_back(text(business.phone, 9, documentColours::muted));

    std::vector<FlexChild> right;
    right.emplace_back(text(upperCased(document.title), 13, documentColours::accent, true, TextAlign::Right));
    if (!document.number.isEmpty())
        right.emplace_back(text(document.number, 10, QColor(0, 0, 0), false, TextAlign::Right));
    if (!document.dateText.isEmpty())
        right.emplace_back(text(document.dateText, 9, documentColours::muted, false, TextAlign::Right));

    // The accent line is the box's bottom border: 10 pt of padding keep the texts off it, and the
    // 14 pt margin separates it from what follows.
    BoxStyle style;
    style.padding.bottom = 10;
    style.border.bottom = {2, documentColours::accent};
    style.margin.bottom = 14;
    auto header = box(style, row({expanded(column(std::move(left))),
                                  column(std::move(right), CrossAxisAlignment::End)},
                                 MainAxisAlignment::Start, CrossAxisAlignment::Start));
    header->markName = documentMarks::header;
    return header;
}

// Both numbers are printed as given, so the total page count must be known before this is called.
// The business text stays in the row even when empty, because its expanded cell is what moves the
// page text to the right.
BlockPtr documentFooter(const BusinessHeader &business, int pageNumber, int pageCount)
{
    const QString pageText = QStringLiteral("Page %1 of %2").arg(pageNumber).arg(pageCount);
    auto footer = row({expanded(text(business.footer, 8, documentColours::muted)),
                       text(pageText, 8, documentColours::muted)},
                      MainAxisAlignment::Start, CrossAxisAlignment::Centre);
    footer->markName = documentMarks::footer;
    return footer;
}

BlockPtr documentFieldRow(const QString &label, const QString &value)
{
    // The fixed label width lines up the values of successive rows; in 500 pt a value has 380 pt
    // to wrap in.
    BoxStyle labelBox;
    labelBox.width = 120;
    auto line = row({box(labelBox, text(label, 10, documentColours::muted)), expanded(text(value, 10))},
                    MainAxisAlignment::Start, CrossAxisAlignment::Start);
    auto field = padded({0, 2, 0, 2}, line);
    field->markName = documentMarks::fieldRow;
    return field;
}

BlockPtr documentTableBlock(const DocumentTable &table)
{
    // Stays null for a table without a title and is passed on as such.
    BlockPtr caption;
    if (table.title)
        caption = padded({0, 12, 0, 4}, text(*table.title, 11, documentColours::accent, true));

    // Copied because the total goes in as the last row and the document must stay unchanged. The
    // table block gets it as a row like the others.
    std::vector<QStringList> rows = table.rows;
    if (table.totalRow)
        rows.push_back(*table.totalRow);

    TableStyle style;
    style.headerText = TextStyle{9, true, documentColours::white};
    style.headerFill = documentColours::accent;
    style.cellText = TextStyle{9, false, QColor(0, 0, 0)};
    style.cellPadding = Edges::symmetric(5, 4);
    style.rowRule = {0.5, documentColours::rule};
    auto block = make<TableBlock>(table.headers, std::move(rows), table.moneyColumns, style, caption);
    block->markName = documentMarks::table;
    return block;
}

// The order of the pushes is the order on paper. The summary and signature blocks are skipped when
// they have no entries, since their wrappers would still take up their spacing.
std::vector<BlockPtr> documentBody(const PrintDocument &document)
{
    std::vector<BlockPtr> blocks;
    for (const LabelValue &field : document.partyRows)
        blocks.push_back(documentFieldRow(field.first, field.second));
    for (const DocumentTable &table : document.tables)
        blocks.push_back(documentTableBlock(table));
    if (!document.amountRows.empty())
        blocks.push_back(summaryBox(document.amountRows));
    if (!document.signatureLabels.isEmpty())
        blocks.push_back(signatureRow(document.signatureLabels));
    return blocks;
}

MultiPageSection documentSection(const PrintDocument &document, const BusinessHeader &business)
{
    MultiPageSection section;
    section.pageSize = QSizeF(documentPageWidth, documentPageHeight);
    section.margins = documentMargins;
    // The header reads only the title lines; the tables stay out of the copy.
    PrintDocument headline;
    // A field that documentHeader starts to read must be copied here too, or it will be empty on
    // the page.
    headline.title = document.title;
    headline.number = document.number;
    headline.dateText = document.dateText;
    // Both callbacks capture copies, so they stay valid after the arguments of this call are gone.
    // The header ignores the page and comes out the same each time; the footer needs its number
    // and the page count.
    section.header = [headline, business](const PageContext &) { return documentHeader(headline, business); };
    section.footer = [business](const PageContext &page) {
        return documentFooter(business, page.pageNumber, page.pageCount);
    };
    section.body = documentBody(document);
    return section;
}

} // namespace kestrum
