// The paged-layout layer: rows, columns, boxes, text wrapping, tables and
// the flow of body blocks over pages.
#include "exchange/pdf/box_block.h"
#include "exchange/pdf/flex_block.h"
#include "exchange/pdf/page_flow.h"
#include "exchange/pdf/table_block.h"
#include "exchange/pdf/text_block.h"

#include <QtTest>

using namespace kestrum::pdf;

namespace {

// The building brick of most tests here: a box of known size whose rectangle is recorded on the
// page under its name when painted. Leaving the width out lets the parent decide it, as an
// expanded child needs.
std::shared_ptr<BoxBlock> markedBox(const QString &name, std::optional<double> width, double height)
{
    BoxStyle style;
    style.width = width;
    style.height = height;
    auto block = box(style);
    block->markName = name;
    return block;
}

// Lays a block out in the width and paints it at the origin.
LaidOutPage paintAlone(const BlockPtr &block, double width)
{
    LayoutContext context{TextTheme{}};
    block->layout(context, WidthConstraint::loose(width));
    LaidOutPage page;
    block->paint(page, QPointF(0, 0));
    return page;
}

// Gives a null rectangle when the name is absent or occurs more than once, so comparing with a
// rectangle of real size also proves that the mark was painted exactly once.
QRectF onlyMark(const LaidOutPage &page, const QString &name)
{
    const std::vector<QRectF> marks = page.marksNamed(name);
    return marks.size() == 1 ? marks.front() : QRectF();
}

// The bounds of the glyphs a table draws in one column below its header
// row.
QRectF paintedCell(const TableBlock &table, int column)
{
    // The table must have been laid out before this, because the column edges are summed from its
    // column widths.
    LaidOutPage page;
    table.paint(page, QPointF(0, 0));
    double left = 0;
    for (int before = 0; before < column; ++before)
        left += table.columnWidths()[size_t(before)];
    const double right = left + table.columnWidths()[size_t(column)];
    QRectF bounds;
    for (const PageItem &item : page.items) {
        // Fills, rules and frames are passed over; only the ink of the text is measured.
        if (item.kind != PageItem::Kind::Glyphs)
            continue;
        for (const QGlyphRun &run : item.runs) {
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype i = 0; i < glyphs.size(); ++i) {
                const QPointF at = item.origin + positions[i];
                // A raw font gives a glyph's bounds relative to the glyph's own origin, so they
                // are moved to where that glyph stands on the page.
                const QRectF ink = run.rawFont().boundingRect(glyphs[i]).translated(at);
                // A glyph belongs to a cell by its origin on the baseline, not by its ink, so one
                // that hangs slightly over the column's edge is still counted whole. Baselines
                // within the repeated header are left out.
                if (at.y() > table.repeatHeight() && at.x() >= left && at.x() < right)
                    bounds |= ink;
            }
        }
    }
    // Stays a null rectangle when the column has no text below the header.
    return bounds;
}

// Row i reads "Row i" and i * 100, so no two rows are alike.
std::vector<QStringList> numberedRows(int count)
{
    std::vector<QStringList> rows;
    for (int i = 1; i <= count; ++i)
        rows.push_back({QStringLiteral("Row %1").arg(i), QStringLiteral("%1").arg(i * 100)});
    return rows;
}

TableStyle plainTableStyle()
{
    // Header and cell text differ in style, so a width has to be measured with the style of the
    // row it belongs to.
    TableStyle style;
    style.headerText = TextStyle{9, true, Qt::white};
    style.headerFill = QColor(Qt::blue);
    style.cellText = TextStyle{9, false, Qt::black};
    style.cellPadding = Edges::symmetric(5, 4);
    style.rowRule = {0.5, QColor(Qt::gray)};
    return style;
}

// A section of square pages without margins whose footer names its page.
MultiPageSection smallSection(double pageHeight, std::vector<BlockPtr> body)
{
    MultiPageSection section;
    section.pageSize = QSizeF(300, pageHeight);
    // The footer is built anew for each page context. Its mark carries the page number and the
    // count, so a test can look for "footer 1 of 2" and check both at once. At 10 high it leaves
    // the page height less 10 for the body.
    section.footer = [](const PageContext &page) {
        BoxStyle style;
        style.height = 10;
        auto footer = box(style);
        footer->markName = QStringLiteral("footer %1 of %2").arg(page.pageNumber).arg(page.pageCount);
        return footer;
    };
    section.body = std::move(body);
    return section;
}

} // namespace

// The tests work on geometry and not on pixels. Blocks are given mark names, laid out either alone
// through paintAlone() or over pages through layoutPages(), and the rectangles recorded under
// those names are compared with positions worked out by hand. Text sizes depend on the font, so
// those tests compare measured values with each other.
class PageLayoutTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rowPlacesChildrenAlongItsWidth_data()
    {
        // Enum values travel as int through the data table and are cast back in the test, which
        // saves registering the enums as meta types.
        QTest::addColumn<int>("alignment");
        QTest::addColumn<int>("children");
        QTest::addColumn<QList<double>>("lefts");
        QTest::newRow("start") << int(MainAxisAlignment::Start) << 2 << QList<double>{0, 100};
        // The row is 500 wide and each child 100. Two children leave 300 free, all of it placed
        // before the first.
        QTest::newRow("end") << int(MainAxisAlignment::End) << 2 << QList<double>{300, 400};
        // Half of the free 300 goes before the first child, so the two start at 150 and 250.
        QTest::newRow("centre") << int(MainAxisAlignment::Centre) << 2 << QList<double>{150, 250};
        QTest::newRow("space between, two") << int(MainAxisAlignment::SpaceBetween) << 2 << QList<double>{0, 400};
        // Three children leave 200 free, split over two gaps of 100: 0, then 100 + 100 = 200, then
        // 400.
        QTest::newRow("space between, three") << int(MainAxisAlignment::SpaceBetween) << 3
                                              << QList<double>{0, 200, 400};
        // A single child has no gap to share the free room over, so it must not be moved.
        QTest::newRow("space between, one stays at the start")
            << int(MainAxisAlignment::SpaceBetween) << 1 << QList<double>{0};
    }

    void rowPlacesChildrenAlongItsWidth()
    {
        QFETCH(int, alignment);
        QFETCH(int, children);
        QFETCH(QList<double>, lefts);
        std::vector<FlexChild> boxes;
        for (int i = 0; i < children; ++i)
            boxes.emplace_back(markedBox(QStringLiteral("child"), 100, 20));
        const LaidOutPage page = paintAlone(row(std::move(boxes), MainAxisAlignment(alignment)), 500);
        const std::vector<QRectF> marks = page.marksNamed(QStringLiteral("child"));
        QCOMPARE(int(marks.size()), children);
        for (int i = 0; i < children; ++i) {
            // Marks come back in painting order, which for a row is the order of its children.
            QCOMPARE(marks[size_t(i)].left(), lefts[i]);
            QCOMPARE(marks[size_t(i)].width(), 100.0);
        }
    }

    void expandedChildTakesWhatTheOthersLeave()
    {
        auto fixed = markedBox(QStringLiteral("fixed"), 120, 10);
        // No width of its own, so the 380 expected below can only come from the row: 500 less the
        // fixed 120.
        auto rest = markedBox(QStringLiteral("rest"), std::nullopt, 10);
        const LaidOutPage page = paintAlone(row({fixed, expanded(rest)}), 500);
        QCOMPARE(onlyMark(page, QStringLiteral("fixed")), QRectF(0, 0, 120, 10));
        QCOMPARE(onlyMark(page, QStringLiteral("rest")), QRectF(120, 0, 380, 10));
    }

    void rowAlignsChildrenAcross_data()
    {
        QTest::addColumn<int>("alignment");
        QTest::addColumn<double>("top");
        QTest::newRow("start") << int(CrossAxisAlignment::Start) << 0.0;
        // The row is as high as its tallest child, 40. The small one, 10 high, has 30 to spare and
        // is set down by half of it.
        QTest::newRow("centre") << int(CrossAxisAlignment::Centre) << 15.0;
        QTest::newRow("end") << int(CrossAxisAlignment::End) << 30.0;
    }

    void rowAlignsChildrenAcross()
    {
        QFETCH(int, alignment);
        QFETCH(double, top);
        auto tall = markedBox(QStringLiteral("tall"), 50, 40);
        auto small = markedBox(QStringLiteral("small"), 50, 10);
        const LaidOutPage page =
            paintAlone(row({tall, small}, MainAxisAlignment::Start, CrossAxisAlignment(alignment)), 300);
        QCOMPARE(onlyMark(page, QStringLiteral("small")).top(), top);
    }

    void columnIsAsWideAsItsWidestChild()
    {
        auto wide = markedBox(QStringLiteral("wide"), 80, 10);
        auto narrow = markedBox(QStringLiteral("narrow"), 30, 10);
        auto stack = column({wide, narrow}, CrossAxisAlignment::End);
        stack->markName = QStringLiteral("column");
        const LaidOutPage page = paintAlone(stack, 300);
        // The column takes the width of its widest child and not the 300 on offer; its height is
        // the sum of both children, 10 + 10.
        QCOMPARE(onlyMark(page, QStringLiteral("column")), QRectF(0, 0, 80, 20));
        // End alignment works within the column's own 80, so the narrow child starts at 80 - 30 =
        // 50.
        QCOMPARE(onlyMark(page, QStringLiteral("narrow")), QRectF(50, 10, 30, 10));
    }

    void bordersAndPaddingTakeRoomInsideTheBox()
    {
        BoxStyle style;
        style.margin = Edges{3, 4, 0, 0};
        style.padding = Edges::all(8);
        style.border = Borders::all({1, Qt::black});
        style.radius = 4;
        auto inner = markedBox(QStringLiteral("inner"), 50, 20);
        auto outer = box(style, inner);
        outer->markName = QStringLiteral("outer");
        const LaidOutPage page = paintAlone(outer, 300);
        // The mark covers the margin too. The 18 is padding 8 plus border 1 on both sides, which
        // makes 71 by 42 in all.
        QCOMPARE(onlyMark(page, QStringLiteral("outer")), QRectF(0, 0, 3 + 50 + 18, 4 + 20 + 18));
        // The content starts after margin, border and padding: 3 + 1 + 8 = 12 from the left and 4
        // + 1 + 8 = 13 from the top.
        QCOMPARE(onlyMark(page, QStringLiteral("inner")), QRectF(3 + 9, 4 + 9, 50, 20));
        // A uniform border with rounded corners is one rounded frame.
        const auto frame = std::find_if(page.items.begin(), page.items.end(),
                                        [](const PageItem &item) { return item.kind == PageItem::Kind::Frame; });
        QVERIFY(frame != page.items.end());
        QCOMPARE(frame->radius, 4.0);
        // The frame is drawn inside the margin, so it begins at 3, 4 and measures 71 - 3 = 68 by
        // 42 - 4 = 38.
        QCOMPARE(frame->rect, QRectF(3, 4, 68, 38));
    }

    void textWrapsOnlyWhenLongerThanItsWidth()
    {
        LayoutContext context{TextTheme{}};
        TextBlock shortText(QStringLiteral("Paid"), TextStyle{});
        const QSizeF shortSize = shortText.layout(context, WidthConstraint::loose(200));
        QCOMPARE(shortText.lineCount(), 1);
        // Under a loose constraint a short text reports its own width and does not fill the 200.
        QVERIFY(shortSize.width() > 0 && shortSize.width() < 200);

        TextBlock longText(QStringLiteral("Samsung Galaxy A54 with charger, cover and a two-year warranty card"),
                           TextStyle{});
        const double natural = longText.naturalWidth(context);
        // Guards the case itself: if the font made this text narrower than 120, nothing would have
        // to wrap and the checks below would mean nothing.
        QVERIFY(natural > 120);
        const QSizeF wrapped = longText.layout(context, WidthConstraint::loose(120));
        QVERIFY(longText.lineCount() > 1);
        QVERIFY(wrapped.width() <= 120);
        QVERIFY(wrapped.height() > shortSize.height());

        // 400 is wide enough for either part, so the second line comes from the newline and not
        // from wrapping.
        TextBlock lines(QStringLiteral("12 Mall Road\nLahore"), TextStyle{});
        lines.layout(context, WidthConstraint::loose(400));
        QCOMPARE(lines.lineCount(), 2);
    }

    // A table shows the same text in many cells: a cell that wraps it in
    // a narrow column leaves the one-line cells of that text as they were.
    void cellsWithTheSameTextKeepTheirOwnLines()
    {
        // All three blocks share this one context, as the cells of a table do, so anything it
        // keeps for a text is shared between them.
        LayoutContext context{TextTheme{}};
        const QString text = QStringLiteral("Samsung Galaxy A54 with charger and cover");
        TextBlock wide(text, TextStyle{});
        TextBlock narrow(text, TextStyle{});
        TextBlock alsoWide(text, TextStyle{});
        const QSizeF wideSize = wide.layout(context, WidthConstraint::loose(1000));
        const QSizeF narrowSize = narrow.layout(context, WidthConstraint::loose(60));
        // Laid out after the narrow block on purpose: it must get the single line back and not the
        // wrapped lines made just before.
        const QSizeF alsoWideSize = alsoWide.layout(context, WidthConstraint::loose(1000));
        QCOMPARE(wide.lineCount(), 1);
        QVERIFY(narrow.lineCount() > 1);
        QCOMPARE(alsoWide.lineCount(), 1);
        QCOMPARE(alsoWideSize, wideSize);
        QVERIFY(narrowSize.height() > wideSize.height());
        // The natural width is that of the unwrapped text, so it does not depend on the width a
        // block was last laid out in.
        QCOMPARE(wide.naturalWidth(context), narrow.naturalWidth(context));
        // Counted once more after the other layouts and the width queries, none of which may
        // change lines already laid out.
        QCOMPARE(wide.lineCount(), 1);
    }

    void tableColumnsShareTheWidthByTheirWidestCell_data()
    {
        QTest::addColumn<double>("width");
        // One width above what the columns need and one below it, so the same proportions are
        // checked when growing and when shrinking.
        QTest::newRow("stretched") << 900.0;
        QTest::newRow("shrunk") << 120.0;
    }

    void tableColumnsShareTheWidthByTheirWidestCell()
    {
        QFETCH(double, width);
        const QStringList headers{QStringLiteral("Receipt"), QStringLiteral("Method"), QStringLiteral("Amount")};
        const std::vector<QStringList> rows{{QStringLiteral("RCPT-0001"), QStringLiteral("Cash"), QStringLiteral("1")},
                                            {QStringLiteral("RCPT-0002"), QStringLiteral("Bank transfer"),
                                             QStringLiteral("14,000")}};
        const TableStyle style = plainTableStyle();
        LayoutContext context{TextTheme{}};
        TableBlock table(headers, rows, {2}, style);
        table.layout(context, WidthConstraint::loose(width));

        // What each column needs on one line: its widest cell plus padding.
        QList<double> needs;
        for (int column = 0; column < 3; ++column) {
            // The header counts as a cell of its column: "Method" or "Amount" may be wider than
            // the values under it.
            double widest = TextBlock(headers[column], style.headerText).naturalWidth(context);
            for (const QStringList &cells : rows)
                widest = std::max(widest, TextBlock(cells[column], style.cellText).naturalWidth(context));
            needs << widest + style.cellPadding.horizontal();
        }
        const std::vector<double> &widths = table.columnWidths();
        QCOMPARE(int(widths.size()), 3);
        // The columns fill the whole width although the constraint is loose.
        QCOMPARE(widths[0] + widths[1] + widths[2], width);
        // Every column is scaled by the same factor, so the ratio between two widths equals the
        // ratio between their needs, whatever the font. For instance, needs of 60 and 30 would
        // share 180 as 120 and 60.
        QCOMPARE(widths[1] / widths[0], needs[1] / needs[0]);
        QCOMPARE(widths[2] / widths[0], needs[2] / needs[0]);
    }

    void anAmountStaysOnOneLineHoweverNarrowItsColumn_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("smaller"); // set in a smaller size to fit
        // 140 is enough for the amount at full size once the text column gives way; at 60 even
        // that does not suffice.
        QTest::newRow("widened beside texts that wrap") << 140.0 << false;
        QTest::newRow("set smaller where nothing else gives way") << 60.0 << true;
    }

    void anAmountStaysOnOneLineHoweverNarrowItsColumn()
    {
        // A receipt's amount beside a text that can wrap: the text gives up
        // its room first; where the table is narrower than the amount
        // itself, the amount is set smaller rather than split after "Rs".
        QFETCH(double, width);
        QFETCH(bool, smaller);
        const QStringList headers{QStringLiteral("Method"), QStringLiteral("Amount")};
        const std::vector<QStringList> rows{{QStringLiteral("Bank transfer by cheque"), QStringLiteral("Rs 140,000")}};
        const TableStyle style = plainTableStyle();
        LayoutContext context{TextTheme{}};
        TableBlock table(headers, rows, {1}, style);
        // The tight constraint holds the table to exactly this width, so the columns cannot escape
        // by growing.
        table.layout(context, WidthConstraint::tight(width));

        // The amount's own row, laid out alone and wide, is one line high.
        TableBlock alone(QStringList{}, {{QStringLiteral("Rs 140,000")}}, {0}, style);
        alone.layout(context, WidthConstraint::tight(900));
        // The text is laid out again alone, in the width its column really got, to show that it is
        // the text that gave up room.
        TableBlock text(QStringList{}, {{rows[0][0]}}, {}, style);
        text.layout(context, WidthConstraint::tight(table.columnWidths()[0]));
        QVERIFY(text.rowHeight(0) > alone.rowHeight(0)); // the text wraps
        const QRectF amountCell = paintedCell(table, 1);
        const QRectF oneLine = paintedCell(alone, 0);
        // The ink is measured rather than the row height, because the row is as high as the
        // wrapped text beside the amount. A second line would make the ink clearly higher than the
        // reference line.
        QVERIFY2(amountCell.height() <= oneLine.height() + 0.01,
                 qPrintable(QStringLiteral("%1 high, one line is %2").arg(amountCell.height()).arg(oneLine.height())));
        // Works both ways: at 60 the ink must be lower than normal, and at 140 it must not be, so
        // shrinking without need fails as well.
        QCOMPARE(amountCell.height() < oneLine.height() - 0.01, smaller);
        // The amount is the last column, so its ink must end within the table's width.
        QVERIFY(amountCell.right() <= width + 0.01);
    }

    void blocksThatDoNotFitMoveToTheNextPage()
    {
        // 200 high, 10 of footer: 190 for the body.
        MultiPageSection section =
            smallSection(200, {markedBox(QStringLiteral("a"), 100, 80), markedBox(QStringLiteral("b"), 100, 80),
                               markedBox(QStringLiteral("c"), 100, 80)});
        LayoutContext context{TextTheme{}};
        const LaidOutDocument document = layoutPages(section, context, QStringLiteral("Flow"));
        // The first two boxes reach 160. The third would end at 240, past the 190, and is moved
        // whole instead of being split.
        QCOMPARE(int(document.pages.size()), 2);
        QCOMPARE(onlyMark(document.pages[0], QStringLiteral("b")).top(), 80.0);
        QVERIFY(document.pages[0].marksNamed(QStringLiteral("c")).empty());
        QCOMPARE(onlyMark(document.pages[1], QStringLiteral("c")).top(), 0.0);
        // The footer stands at the foot of every page and knows the count.
        QCOMPARE(onlyMark(document.pages[0], QStringLiteral("footer 1 of 2")).bottom(), 200.0);
        // The bottom is the page height even though the last page is mostly empty: the footer does
        // not follow the body up.
        QCOMPARE(onlyMark(document.pages[1], QStringLiteral("footer 2 of 2")).bottom(), 200.0);
    }

    void tableSplitsBetweenRowsUnderARepeatedHeader()
    {
        auto table = std::make_shared<TableBlock>(QStringList{QStringLiteral("Item"), QStringLiteral("Amount")},
                                                  numberedRows(60), QSet<int>{1}, plainTableStyle());
        table->markName = QStringLiteral("table");
        MultiPageSection section = smallSection(300, {table});
        LayoutContext context{TextTheme{}};
        const LaidOutDocument document = layoutPages(section, context, QStringLiteral("Table"));
        const int pages = int(document.pages.size());
        // At least three pages, so that there is a middle page whose part of the table both
        // continues and is continued.
        QVERIFY(pages >= 3);

        double rowsHeight = 0;
        for (int index = 0; index < pages; ++index) {
            const LaidOutPage &page = document.pages[size_t(index)];
            const QRectF part = onlyMark(page, QStringLiteral("table"));
            const QRectF header = onlyMark(page, QStringLiteral("table.header"));
            // Both marks start at the top of the page: the header is part of the table's mark and
            // is repeated on every page.
            QCOMPARE(part.top(), 0.0);
            QCOMPARE(header.top(), 0.0);
            // 300 less the footer's 10, with a little slack for rounding in the summed row
            // heights.
            QVERIFY(part.bottom() <= 290.0 + 1e-6);
            QCOMPARE(int(page.marksNamed(QStringLiteral("footer %1 of %2").arg(index + 1).arg(pages)).size()), 1);
            // The header is counted in every part, so it is taken off each time to leave only the
            // rows of that page.
            rowsHeight += part.height() - header.height();
        }
        // Every row is drawn once: the parts' rows add up to all rows.
        double allRows = 0;
        // Row heights are known only once the table has been laid out, which layoutPages() has
        // done by now.
        for (int row = 0; row < table->rowCount(); ++row)
            allRows += table->rowHeight(row);
        QCOMPARE(rowsHeight, allRows);
    }

    void captionNeverStandsAloneAtTheFootOfAPage()
    {
        TextStyle captionStyle{11, true, Qt::blue};
        auto table = std::make_shared<TableBlock>(QStringList{QStringLiteral("Item")}, numberedRows(3), QSet<int>{},
                                                  plainTableStyle(),
                                                  padded({0, 12, 0, 4}, make<TextBlock>(QStringLiteral("Payments"),
                                                                                        captionStyle)));
        table->markName = QStringLiteral("table");
        LayoutContext context{TextTheme{}};
        // Laid out once beforehand at the page's width, only to learn the heights from which the
        // filler is worked out.
        table->layout(context, WidthConstraint::loose(300));
        // The filler leaves room for the caption and the header, not a row.
        const double filler = 190 - table->leadHeight() - table->rowHeight(0) / 2;
        MultiPageSection section = smallSection(200, {markedBox(QStringLiteral("filler"), 100, filler), table});
        const LaidOutDocument document = layoutPages(section, context, QStringLiteral("Caption"));
        QCOMPARE(int(document.pages.size()), 2);
        QVERIFY(document.pages[0].marksNamed(QStringLiteral("table")).empty());
        // The whole table stands on the second page, neither split nor cut.
        QCOMPARE(onlyMark(document.pages[1], QStringLiteral("table")).height(), table->size().height());
    }

    void tableWithoutRowsKeepsToWhatFollows_data()
    {
        QTest::addColumn<double>("room");
        QTest::addColumn<int>("tablePage");
        // The room left under the filler, against the table's caption and
        // header (the lead) and the 40 high box that follows it.
        QTest::newRow("lead and box fit") << 60.0 << 0;
        // The lead alone would fit, but 20 is too little for the 40 high box after it, so both
        // move on together.
        QTest::newRow("only the lead fits") << 20.0 << 1;
    }
    void tableWithoutRowsKeepsToWhatFollows()
    {
        QFETCH(double, room);
        QFETCH(int, tablePage);
        TextStyle captionStyle{11, true, Qt::blue};
        auto table = std::make_shared<TableBlock>(QStringList{QStringLiteral("Receipt"), QStringLiteral("Amount")},
                                                  std::vector<QStringList>{}, QSet<int>{1}, plainTableStyle(),
                                                  padded({0, 12, 0, 4}, make<TextBlock>(QStringLiteral("Payments received"),
                                                                                        captionStyle)));
        table->markName = QStringLiteral("table");
        LayoutContext context{TextTheme{}};
        table->layout(context, WidthConstraint::loose(300));
        // Keeps the case sound: with a lead below 60 the filler stays positive, and lead and box
        // together fit easily on a fresh page.
        QVERIFY(table->leadHeight() < 60);
        const double filler = 190 - table->leadHeight() - room;
        MultiPageSection section = smallSection(200, {markedBox(QStringLiteral("filler"), 100, filler), table,
                                                      markedBox(QStringLiteral("totals"), 100, 40)});
        const LaidOutDocument document = layoutPages(section, context, QStringLiteral("Empty table"));
        // The table's page is also the last one, since the box has to follow on the same page.
        QCOMPARE(int(document.pages.size()), tablePage + 1);
        QCOMPARE(int(document.pages[size_t(tablePage)].marksNamed(QStringLiteral("table")).size()), 1);
        // The totals stand on the table's page, right under its header.
        const QRectF header = onlyMark(document.pages[size_t(tablePage)], QStringLiteral("table"));
        // Without rows the table consists of nothing but its lead, so the bottom of its mark is
        // where the next block begins.
        QCOMPARE(onlyMark(document.pages[size_t(tablePage)], QStringLiteral("totals")).top(), header.bottom());
    }

    void blockTallerThanAPageIsClippedToTheBody()
    {
        MultiPageSection section =
            smallSection(200, {markedBox(QStringLiteral("giant"), 100, 500), markedBox(QStringLiteral("after"), 100, 20)});
        LayoutContext context{TextTheme{}};
        const LaidOutDocument document = layoutPages(section, context, QStringLiteral("Giant"));
        // The giant takes one page and is not continued on a second; the block after it starts a
        // new page.
        QCOMPARE(int(document.pages.size()), 2);
        const auto clip = std::find_if(document.pages[0].items.begin(), document.pages[0].items.end(),
                                       [](const PageItem &item) { return item.kind == PageItem::Kind::ClipBegin; });
        QVERIFY(clip != document.pages[0].items.end());
        // The clip is the body's area, 200 less the footer's 10, so the overflow cannot run over
        // the footer.
        QCOMPARE(clip->rect, QRectF(0, 0, 300, 190));
        QCOMPARE(onlyMark(document.pages[1], QStringLiteral("after")).top(), 0.0);
    }

    void footerThatGrowsWithThePageCountIsMadeRoomFor()
    {
        // Ten blocks that fill a page each; a footer 10 high on one page and
        // 30 high once the document has more than one page.
        std::vector<BlockPtr> body;
        // Two blocks of 170 never fit together, so there is one per page. Under the 10 high footer
        // each has 190, and under the 30 high one exactly 170.
        for (int i = 0; i < 10; ++i)
            body.push_back(markedBox(QStringLiteral("block"), 100, 170));
        MultiPageSection section = smallSection(200, body);
        section.footer = [](const PageContext &page) {
            BoxStyle style;
            // The height depends on the page count, which is known only after the blocks have been
            // spread over pages. Room reserved for a 10 high footer would be too small in the end.
            style.height = page.pageCount > 1 ? 30 : 10;
            auto footer = box(style);
            footer->markName = QStringLiteral("footer");
            return footer;
        };
        LayoutContext context{TextTheme{}};
        const LaidOutDocument document = layoutPages(section, context, QStringLiteral("Grow"));
        // The count stays at ten with the taller footer, because 170 still fits in 200 - 30.
        QCOMPARE(int(document.pages.size()), 10);
        for (const LaidOutPage &page : document.pages) {
            const QRectF block = onlyMark(page, QStringLiteral("block"));
            const QRectF footer = onlyMark(page, QStringLiteral("footer"));
            // Touching is allowed: the block ends at 170, just where the footer begins.
            QVERIFY(block.bottom() <= footer.top());
        }
    }
};

// Measuring text needs fonts, and those need a GUI application, so the guiless main would not do
// here.
QTEST_MAIN(PageLayoutTest)
#include "tst_page_layout.moc"
