// The table display of record sections and reports: cells through the
// value formatting, numeric columns at the end, bold header and total.
#include "core/record_store.h"
#include "screens/app_fonts.h"
#include "screens/app_theme.h"
#include "screens/data_table_view.h"
#include "support/temp_store.h"
#include "support/test_definition.h"
#include "support/ink_search.h"
#include "support/translations_access.h"

#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include "screens/table_cells_model.h"
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTest>

using namespace kestrum;

// Each test builds a TableData by hand, hands it with the store to a DataTableView and reads the
// result back in one of three ways: from the view's model, from the geometry of its QTableView, or
// from painted pixels. The tests depend on no saved records.
class TestDataTableView : public QObject {
    Q_OBJECT

private:
    // A new store for each run, so nothing carries over between tests or between the rows of a
    // data-driven one. Views are locals of the test functions, so they are gone before cleanup()
    // drops the store they were given.
    std::unique_ptr<TempStore> m_temp;

    // The display text of one model row, one entry for each column. A cell without a value gives
    // an empty string, so the list is as long as the headers and filled-up cells can be compared
    // too.
    static QStringList rowTexts(const DataTableView &view, int row)
    {
        QStringList texts;
        for (int column = 0; column < view.model()->columnCount(); ++column)
            texts << view.model()->index(row, column).data().toString();
        return texts;
    }

    // Masking with AlignHorizontal_Mask drops the vertical part, so a cell aligned right and
    // centred vertically counts as AlignRight. The cell is read from row 0, so the view needs at
    // least one row; the answer is that of the cell, and the header is compared with it.
    static bool isEndAligned(const DataTableView &view, int column)
    {
        const auto alignment =
            Qt::Alignment(view.model()->index(0, column).data(Qt::TextAlignmentRole).toInt()) & Qt::AlignHorizontal_Mask;
        const auto header =
            Qt::Alignment(view.model()->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).toInt())
            & Qt::AlignHorizontal_Mask;
        if (alignment != header)
            qWarning("header and cells are aligned differently");
        return alignment == Qt::AlignRight;
    }

private Q_SLOTS:
    void init()
    {
        m_temp = std::make_unique<TempStore>(testDefinition());
    }
    void cleanup()
    {
        m_temp.reset();
        // A translation table set by a test does not belong to the store, so it has to be taken
        // back separately. This runs after a failed comparison too, which leaves the test function
        // early.
        TranslationsAccess::reset();
    }

    void noRowsShowsOnlyTheEmptyText_data();
    void noRowsShowsOnlyTheEmptyText();
    void rowsAreCutOrFilledToTheHeaders();
    void numericColumnsAlignToTheEnd();
    void cellsAreFormattedByKind();
    void phoneCellsReadLeftToRight();
    void headerAndTotalAreBold();
    void heightsOfHeaderAndRows();
    void wideTableScrollsSideways();
    void boldTotalFitsItsColumn_data();
    void boldTotalFitsItsColumn();
    void noteShowsOverTheTable();
    void columnFitsItsWidestCellAnywhere();
    void cellsOfARightToLeftInterfaceReadRightToLeft_data();
    void cellsOfARightToLeftInterfaceReadRightToLeft();
};

void TestDataTableView::noRowsShowsOnlyTheEmptyText_data()
{
    QTest::addColumn<bool>("withTotal");
    QTest::newRow("no total") << false;
    QTest::newRow("with a total row") << true;
}

void TestDataTableView::noRowsShowsOnlyTheEmptyText()
{
    QFETCH(bool, withTotal);
    TableData data;
    data.headers = {QStringLiteral("Month"), QStringLiteral("Amount")};
    // A total over no rows must not count as content: the view still shows the text instead of a
    // table holding nothing but the total.
    if (withTotal)
        data.totalRow = TableRow{QStringLiteral("Total"), Value(0)};
    DataTableView view(m_temp->store(), data);
    QVERIFY(!view.table());
    auto *label = view.findChild<QLabel *>(QStringLiteral("emptyTable"));
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("Nothing to show yet."));
    // table() being null tells only what the view hands out; the search through the children also
    // finds a table that was made and left in the view.
    QCOMPARE(view.findChildren<QTableView *>().size(), 0);
}

// The headers alone set the number of columns. The first row has one cell for three headers and
// gains two empty ones; the second has four, and "extra" is dropped.
void TestDataTableView::rowsAreCutOrFilledToTheHeaders()
{
    TableData data;
    data.headers = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    data.rows = {TableRow{QStringLiteral("x")}, TableRow{QStringLiteral("p"), QStringLiteral("q"),
                                                         QStringLiteral("r"), QStringLiteral("extra")}};
    DataTableView view(m_temp->store(), data);
    QCOMPARE(view.model()->columnCount(), 3);
    QCOMPARE(view.model()->rowCount(), 2);
    QCOMPARE(rowTexts(view, 0), (QStringList{QStringLiteral("x"), QString(), QString()}));
    QCOMPARE(rowTexts(view, 1), (QStringList{QStringLiteral("p"), QStringLiteral("q"), QStringLiteral("r")}));
}

void TestDataTableView::numericColumnsAlignToTheEnd()
{
    TableData data;
    data.headers = {QStringLiteral("Label"), QStringLiteral("Amount"), QStringLiteral("Sometimes"),
                    QStringLiteral("Due")};
    // The columns differ in what their rows hold. Label has only text; Amount has 10 and 2.5;
    // Sometimes has a text and a 3, and one number is enough; Due has a date and, as the second
    // row is a cell short, nothing else. So columns 1 and 2 are numeric, 0 and 3 are not.
    data.rows = {
        TableRow{QStringLiteral("one"), Value(10), QStringLiteral("n/a"), Value(QDateTime(QDate(2024, 3, 5), QTime()))},
        TableRow{QStringLiteral("two"), Value(2.5), Value(3)},
    };
    // A number only in the total row does not make a column numeric.
    data.totalRow = TableRow{Value(99), Value(12.5), Value(3), Value(1)};
    DataTableView view(m_temp->store(), data);
    QVERIFY(!DataTableView::isNumericColumn(data, 0));
    QVERIFY(DataTableView::isNumericColumn(data, 1));
    QVERIFY(DataTableView::isNumericColumn(data, 2));
    QVERIFY(!DataTableView::isNumericColumn(data, 3));
    // The rule and its effect are checked apart: isNumericColumn() judges the data alone, while
    // these read the alignment that the model gives to cells and header.
    QVERIFY(!isEndAligned(view, 0));
    QVERIFY(isEndAligned(view, 1));
    QVERIFY(isEndAligned(view, 2));
    QVERIFY(!isEndAligned(view, 3));
}

void TestDataTableView::cellsAreFormattedByKind()
{
    // Set before the view is made, so that header and cells find it. "Open" has no entry and has
    // to appear as it is, while "Paid" and "Amount" change.
    TranslationsAccess::setTable(QStringLiteral("de"), {{QStringLiteral("Paid"), QStringLiteral("Bezahlt")},
                                                        {QStringLiteral("Amount"), QStringLiteral("Betrag")}});
    TableData data;
    data.headers = {QStringLiteral("Amount"), QStringLiteral("Plain"), QStringLiteral("Due"), QStringLiteral("State")};
    // Columns are named by index. Columns 0 and 1 hold the same numbers, so the difference in
    // their texts comes from this line: 1234.5 becomes "Rs 1,235" as money, rounded to a whole
    // amount, and "1,234.50" as a plain number. 25000 shows no decimals in either.
    data.moneyColumns = {0};
    // The date shows as a day without a time, and the empty Value() under Due must give an empty
    // text rather than a zero or a placeholder date.
    data.rows = {
        TableRow{Value(25000), Value(25000), Value(QDateTime(QDate(2024, 3, 5), QTime())), QStringLiteral("Paid")},
        TableRow{Value(1234.5), Value(1234.5), Value(), QStringLiteral("Open")},
    };
    DataTableView view(m_temp->store(), data);
    QCOMPARE(view.model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Betrag"));
    QCOMPARE(rowTexts(view, 0), (QStringList{QStringLiteral("Rs 25,000"), QStringLiteral("25,000"),
                                             QStringLiteral("05 Mar 2024"), QStringLiteral("Bezahlt")}));
    QCOMPARE(rowTexts(view, 1), (QStringList{QStringLiteral("Rs 1,235"), QStringLiteral("1,234.50"), QString(),
                                             QStringLiteral("Open")}));
}

void TestDataTableView::phoneCellsReadLeftToRight()
{
    // A report's phone column in a right-to-left screen: a phone typed in
    // Arabic-Indic digits is drawn left to right, "+" first, its groups in
    // order; the model keeps the text as stored.
    const QString arabicDigits =
        QString::fromUtf16(u"+\u0669\u0662 \u0663\u0660\u0660 \u0661\u0662\u0663\u0664\u0665\u0666\u0667");
    const QString name = QString::fromUtf16(u"\u0645\u062D\u0645\u062F");
    TableData data;
    data.headers = {QStringLiteral("Customer"), QStringLiteral("Phone")};
    data.rows = {TableRow{name, arabicDigits}, TableRow{name, QStringLiteral("+92 300 1234567")}};
    DataTableView view(m_temp->store(), data);
    view.setLayoutDirection(Qt::RightToLeft);
    auto *table = view.findChild<QTableView *>(QStringLiteral("dataTable"));
    QVERIFY(table);
    // What the cell's delegate draws, through its own preparation.
    struct Open : QStyledItemDelegate {
        using QStyledItemDelegate::initStyleOption;
    };
    auto *delegate = qobject_cast<QStyledItemDelegate *>(table->itemDelegate());
    QVERIFY(delegate);
    // initStyleOption() is protected in QStyledItemDelegate. The using-declaration in Open makes
    // it accessible, yet &Open::initStyleOption keeps the type of a member of the base class, so
    // it can be applied to the table's delegate without casting that to Open. The call stays
    // virtual and reaches the delegate's own override.
    const auto drawn = [&](int row, int column) {
        QStyleOptionViewItem option;
        // Takes over the table's layout direction, which is right to left by now. A phone cell
        // therefore has to turn it round itself, and a name cell simply keeps it.
        option.initFrom(table);
        (delegate->*(&Open::initStyleOption))(&option, view.model()->index(row, column));
        return option;
    };
    QCOMPARE(view.model()->index(0, 1).data().toString(), arabicDigits);
    QStyleOptionViewItem phone = drawn(0, 1);
    // U+2066 and U+2069 isolate the phone as a left-to-right piece. That alone is not enough:
    // groups of Arabic-Indic digits with only a space between them are ordered right to left by
    // the Unicode bidirectional algorithm, so 92 and 300 would change places. A left-to-right
    // mark, U+200E, before each group keeps them in order.
    QCOMPARE(phone.text, QString::fromUtf16(u"\u2066+\u200E\u0669\u0662 \u200E\u0663\u0660\u0660 "
                                            u"\u200E\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u2069"));
    QCOMPARE(phone.direction, Qt::LeftToRight);
    // European digits keep their order once the direction is set, so this text gets no marks.
    QCOMPARE(drawn(1, 1).text, QStringLiteral("+92 300 1234567"));
    QCOMPARE(drawn(1, 1).direction, Qt::LeftToRight);
    // The other column of the same row is untouched, which shows that the direction is chosen by
    // cell and not for the whole table.
    QCOMPARE(drawn(0, 0).text, name);
    QCOMPARE(drawn(0, 0).direction, Qt::RightToLeft);
}

void TestDataTableView::headerAndTotalAreBold()
{
    TableData data;
    data.headers = {QStringLiteral("Agent"), QStringLiteral("Collected")};
    data.moneyColumns = {1};
    data.rows = {TableRow{QStringLiteral("Bilal"), Value(100)}};
    data.totalRow = TableRow{QStringLiteral("Total"), Value(100)};
    DataTableView view(m_temp->store(), data);
    // The total is a model row of its own after the data rows, here row 1, and goes through the
    // same money formatting as the column above it.
    QCOMPARE(view.model()->rowCount(), 2);
    QCOMPARE(rowTexts(view, 1), (QStringList{QStringLiteral("Total"), QStringLiteral("Rs 100")}));
    // A cell that gives no font of its own is drawn in the table's font, so that is what counts
    // for it. Without this fallback the plain row would be judged by a default QFont.
    auto cellFont = [&view](int row, int column) {
        const QVariant font = view.model()->index(row, column).data(Qt::FontRole);
        return font.isValid() ? font.value<QFont>() : view.table()->font();
    };
    QVERIFY(cellFont(1, 0).bold());
    QVERIFY(cellFont(1, 1).bold());
    QVERIFY(!cellFont(0, 0).bold());
    QVERIFY(view.model()->headerData(0, Qt::Horizontal, Qt::FontRole).value<QFont>().bold());
}

void TestDataTableView::heightsOfHeaderAndRows()
{
    TableData data;
    data.headers = {QStringLiteral("A")};
    data.rows = {TableRow{QStringLiteral("x")}, TableRow{QStringLiteral("y")}};
    DataTableView view(m_temp->store(), data);
    view.resize(600, 300);
    view.show();
    QCOMPARE(view.table()->horizontalHeader()->height(), DataTableView::headingHeight);
    // Rows may grow with the font, so a range is checked here, unlike the fixed height of the
    // header.
    for (int row = 0; row < 2; ++row) {
        QVERIFY(view.table()->rowHeight(row) >= 38);
        QVERIFY(view.table()->rowHeight(row) <= 52);
    }
    // The whole table shows; the page around it scrolls, not the table.
    QCOMPARE(view.table()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QVERIFY(view.table()->height() >= 42 + 2 * 38);
}

void TestDataTableView::wideTableScrollsSideways()
{
    TableData data;
    for (int column = 0; column < 12; ++column)
        data.headers << QStringLiteral("A rather long column header %1").arg(column);
    // Round brackets make a row of twelve equal cells; the braces used elsewhere list the cells
    // one by one.
    data.rows = {TableRow(12, Value(QStringLiteral("cell")))};
    DataTableView view(m_temp->store(), data);
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The scroll range is known only once the shown table has been laid out, hence the repeated
    // check. The width checked after it shows that the table stayed inside the window and did not
    // push it wider.
    QTRY_VERIFY(view.table()->horizontalScrollBar()->maximum() > 0);
    QVERIFY(view.table()->width() <= 400);
}

void TestDataTableView::boldTotalFitsItsColumn_data()
{
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<double>("total");
    // Money cells far narrower than their bold total, as a schedule's
    // installments and the price they add up to.
    QTest::newRow("schedule total") << QStringList{"Installment 1", "Installment 2"} << 50000.0;
    QTest::newRow("large total") << QStringList{"A", "B"} << 987654321.0;
}

void TestDataTableView::boldTotalFitsItsColumn()
{
    QFETCH(QStringList, cells);
    QFETCH(double, total);
    TableData data;
    data.headers = {QStringLiteral("#"), QStringLiteral("Amount")};
    data.moneyColumns = {1};
    // Each cell is a mere 5, so a column sized by its data rows alone would be too narrow for the
    // total below.
    for (const QString &cell : cells)
        data.rows.push_back(TableRow{cell, Value(5)});
    data.totalRow = TableRow{QStringLiteral("Total of everything"), Value(total)};
    DataTableView view(m_temp->store(), data);
    view.resize(900, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const int totalRow = view.model()->rowCount() - 1;
    for (int column = 0; column < 2; ++column) {
        const QModelIndex index = view.model()->index(totalRow, column);
        const QString text = index.data(Qt::DisplayRole).toString();
        // The text is measured in the font it is drawn with. Bold text usually runs wider than
        // plain, so measuring with the table's font could let a cut total pass.
        const QFont font = index.data(Qt::FontRole).isValid() ? index.data(Qt::FontRole).value<QFont>()
                                                                : view.table()->font();
        const int needed = QFontMetrics(font).horizontalAdvance(text);
        // The text's room: the cell less its padding on both sides.
        const QRect cell = view.table()->visualRect(view.model()->index(totalRow, column));
        // 16 pixels of padding on each side take 32 from the cell: a text 90 pixels wide needs a
        // cell of at least 122.
        QVERIFY2(cell.width() - 2 * 16 >= needed,
                 qPrintable(QStringLiteral("%1: %2 < %3").arg(text).arg(cell.width() - 32).arg(needed)));
    }
}

void TestDataTableView::noteShowsOverTheTable()
{
    TableData data;
    data.headers = {QStringLiteral("#")};
    data.rows = {TableRow{QStringLiteral("Installment 1")}};
    DataTableView plain(m_temp->store(), data);
    // Without a note there is no label at all, not merely an empty one that would still take up
    // room.
    QVERIFY(!plain.findChild<QLabel *>(QStringLiteral("tableNote")));

    data.note = QStringLiteral("This schedule is limited to {n} installments.");
    // Fills the {n} of the note by name. The value goes in as a number and is formatted on the
    // way, so 1200 reads "1,200".
    data.noteValues = {{QStringLiteral("n"), Value(qint64(1200))}};
    DataTableView noted(m_temp->store(), data);
    auto *note = noted.findChild<QLabel *>(QStringLiteral("tableNote"));
    QVERIFY(note);
    // The number grouped as the page shows the stored count.
    QCOMPARE(note->text(), QStringLiteral("This schedule is limited to 1,200 installments."));
}

void TestDataTableView::columnFitsItsWidestCellAnywhere()
{
    // Thousands of short names and, far down, one long one: the column is
    // as wide as the long one, which is not cut.
    TableData data;
    data.headers = {QStringLiteral("Customer"), QStringLiteral("Balance")};
    data.moneyColumns = {1};
    const QString longName = QStringLiteral("Muhammad Abdul Rehman Qureshi Siddiqui");
    // The long name stands at row 2500, where a width guessed from the first rows or from the
    // visible ones would miss it.
    for (int row = 0; row < 3000; ++row)
        data.rows.push_back(TableRow{row == 2500 ? longName : QStringLiteral("Ali %1").arg(row), Value(100.0)});
    data.totalRow = TableRow{QStringLiteral("Total"), Value(300000.0)};
    DataTableView view(m_temp->store(), data);
    const QFontMetrics metrics(view.table()->font());
    QVERIFY(view.table()->columnWidth(0) > metrics.horizontalAdvance(longName));
    // In the money column the widest text is the total: 3000 rows of 100 make "Rs 300,000", drawn
    // in bold, against "Rs 100" in the rows.
    const QFontMetrics bold(themeFont(TextStyle::bodyMedium, QFont::Bold));
    QVERIFY(view.table()->columnWidth(1) > bold.horizontalAdvance(QStringLiteral("Rs 300,000")));
    // Every row is equally high and the table shows them all.
    QCOMPARE(view.table()->rowHeight(2500), view.table()->rowHeight(0));
    // 3001 rows are the 3000 customers and the total.
    QVERIFY(view.table()->height() >= view.table()->horizontalHeader()->height() + 3001 * view.table()->rowHeight(0));
}

// The two functions below are plain definitions of members declared in the class. moc needs only
// those declarations, so they may follow the include of its output.
QTEST_MAIN(TestDataTableView)
#include "tst_data_table_view.moc"

void TestDataTableView::cellsOfARightToLeftInterfaceReadRightToLeft_data()
{
    QTest::addColumn<QString>("cell");
    QTest::addColumn<bool>("rightToLeft");
    const QString days = QStringLiteral("\u064A\u0648\u0645\u064B\u0627");
    QTest::newRow("Arabic, beginning with a number") << QStringLiteral("61-90 ") + days << true;
    QTest::newRow("Urdu, beginning with a number") << QStringLiteral("90+ \u062F\u0646") << true;
    // The case that the first strong letter would decide wrongly: digits have no strong direction,
    // so "61-90" still leads on to an Arabic letter, but "EMI" and "Rs" begin with Latin ones and
    // would turn the whole cell left to right.
    QTest::newRow("Arabic, beginning with a Latin word") << QStringLiteral("EMI ") + days << true;
    QTest::newRow("Arabic, beginning with an amount") << QStringLiteral("Rs 500 ") + days << true;
    // A cell without a right-to-left letter keeps its own order.
    QTest::newRow("a date") << QStringLiteral("05 Mar 2024") << false;
    // Laid out right to left, the minus sign would land on the right of the digits.
    QTest::newRow("a negative number") << QStringLiteral("-1,250") << false;
}

void TestDataTableView::cellsOfARightToLeftInterfaceReadRightToLeft()
{
    // In an Arabic or Urdu window a cell reads right to left, whatever it
    // begins with. The cell is drawn beside the same text embedded right to
    // left and left to right (RLE or LRE ... PDF), which fix the order of
    // its pieces whatever the cell's own direction: it must look like the
    // one that its reading gives.
    QFETCH(QString, cell);
    QFETCH(bool, rightToLeft);
    TableData data;
    data.headers = {QStringLiteral("Age")};
    data.rows = {TableRow{cell}, TableRow{QStringLiteral("\u202B") + cell + QStringLiteral("\u202C")},
                 TableRow{QStringLiteral("\u202A") + cell + QStringLiteral("\u202C")}};
    DataTableView view(m_temp->store(), data);
    view.setLayoutDirection(Qt::RightToLeft);
    view.resize(600, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    // Each row's ink, cut out of a picture on white (the table's
    // background is transparent).
    const auto inkOfRow = [&view](int row) {
        // The two lowest pixel lines of the cell are left out, so whatever is drawn along its
        // lower edge does not count as ink.
        const QRect rect = view.table()->visualRect(view.model()->index(row, 0)).adjusted(0, 0, 0, -2);
        const QImage shown = testing::painted(rect.size(), [&](QPainter &painter) {
            painter.drawPixmap(0, 0, view.table()->viewport()->grab(rect));
        });
        // Cropping to the ink removes the position in the cell. Rows that stand at different edges
        // can then be equal, and only the order of the pieces matters.
        return shown.copy(testing::inkBounds(shown));
    };
    const QImage asShown = inkOfRow(0);
    const QImage rightToLeftOrder = inkOfRow(1);
    const QImage leftToRightOrder = inkOfRow(2);
    QVERIFY(!asShown.isNull());
    QVERIFY2(rightToLeftOrder != leftToRightOrder, "the two orders look alike: the test shows nothing");
    // Both comparisons are needed: the cell must equal the one order and differ from the other.
    // Embedded right to left, "05 Mar 2024" is drawn as "Mar 2024 05", so a date has to match row
    // 2 and not row 1.
    QCOMPARE(asShown == rightToLeftOrder, rightToLeft);
    QCOMPARE(asShown == leftToRightOrder, !rightToLeft);
}
