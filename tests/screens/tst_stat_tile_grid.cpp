/*
 * Checks the grid of figures in two ways: layoutTiles() as plain arithmetic on a width and a tile
 * count, and the cards of a real widget. Each slot ending in _data fills the rows for the slot
 * named without that ending, which QTest then runs once per row. The tests that read card geometry
 * resize and show the grid first, since Qt holds back the resize event of a hidden widget until it
 * is shown.
 */
#include "screens/stat_tile_grid.h"

#include <QApplication>
#include <QTest>

using namespace kestrum;

class TestStatTileGrid : public QObject {
    Q_OBJECT

private:
    static std::vector<StatTile> tiles(int count, const QString &value = QStringLiteral("12"))
    {
        std::vector<StatTile> result;
        for (int i = 0; i < count; ++i)
            result.push_back({QStringLiteral("Figure %1").arg(i + 1), value, std::nullopt});
        return result;
    }

private Q_SLOTS:
    void columnsAndWidthFollowTheSpace_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("columns");
        QTest::addColumn<double>("tileWidth");
        // The gaps of 8 come off before the division: (700 - 8) / 2 = 346 here, and one pixel more
        // gives (701 - 24) / 4 = 169.25.
        QTest::newRow("700, four tiles") << 700.0 << 4 << 2 << 346.0;
        QTest::newRow("701, four tiles") << 701.0 << 4 << 4 << 169.25;
        // Five and six tiles take three columns at a width where four and eight take four, so they
        // fall 3 + 2 and 3 + 3.
        QTest::newRow("701, five tiles") << 701.0 << 5 << 3 << 685.0 / 3;
        QTest::newRow("701, six tiles") << 701.0 << 6 << 3 << 685.0 / 3;
        QTest::newRow("701, eight tiles") << 701.0 << 8 << 4 << 169.25;
        // A count of zero still gives a column count and a width, (1000 - 24) / 4 = 244, with no
        // positions.
        QTest::newRow("1000, no tiles") << 1000.0 << 0 << 4 << (1000.0 - 24) / 4;
        QTest::newRow("320, three tiles") << 320.0 << 3 << 2 << 156.0;
    }

    void columnsAndWidthFollowTheSpace()
    {
        QFETCH(double, width);
        QFETCH(int, count);
        QFETCH(int, columns);
        QFETCH(double, tileWidth);
        const StatTileGrid::Layout layout = StatTileGrid::layoutTiles(width, count);
        QCOMPARE(layout.columns, columns);
        QCOMPARE(layout.tileWidth, tileWidth);
        QCOMPARE(int(layout.x.size()), count);
    }

    void tilesFlowRowByRowFromTheStart()
    {
        const StatTileGrid::Layout layout = StatTileGrid::layoutTiles(701, 5);
        // Three in the first row, the last two in the second, from the start.
        QCOMPARE(layout.row, (std::vector<int>{0, 0, 0, 1, 1}));
        QCOMPARE(layout.x[0], 0.0);
        QCOMPARE(layout.x[1], 685.0 / 3 + 8);
        QCOMPARE(layout.x[3], 0.0);
        // x has one entry per tile, not per column: tile 4 stands under tile 1 and repeats its
        // 228.33 + 8 = 236.33.
        QCOMPARE(layout.x[4], layout.x[1]);
    }

    void cardsArePlacedInTheWidget_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::addColumn<QList<int>>("lefts");
        QTest::addColumn<QList<int>>("tops");
        // tops holds row numbers, not pixels; the test turns them into pixels with the row height.
        // 354 is a tile of 346 plus the gap.
        QTest::newRow("two columns") << 700 << Qt::LeftToRight << QList<int>{0, 354, 0, 354} << QList<int>{0, 0, 1, 1};
        // The exact positions are 177.25, 354.5 and 531.75; a widget sits on whole pixels, so they
        // are rounded.
        QTest::newRow("four columns") << 701 << Qt::LeftToRight << QList<int>{0, 177, 355, 532} << QList<int>{0, 0, 0, 0};
        // Mirrored within the width: the first tile starts at 700 - 346 = 354.
        QTest::newRow("right to left") << 700 << Qt::RightToLeft << QList<int>{354, 0, 354, 0} << QList<int>{0, 0, 1, 1};
    }

    void cardsArePlacedInTheWidget()
    {
        QFETCH(int, width);
        QFETCH(Qt::LayoutDirection, direction);
        QFETCH(QList<int>, lefts);
        QFETCH(QList<int>, tops);
        StatTileGrid grid(tiles(4));
        grid.setLayoutDirection(direction);
        grid.resize(width, grid.heightForWidth(width));
        grid.show();
        const QList<QWidget *> cards = grid.cards();
        QCOMPARE(cards.size(), 4);
        const int rowHeight = cards[0]->height();
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(cards[i]->x(), lefts[i]);
            QCOMPARE(cards[i]->y(), tops[i] * (rowHeight + StatTileGrid::gap));
        }
        // Gaps lie between rows only, so two rows need 2 * rowHeight + gap and a single row just
        // rowHeight.
        QCOMPARE(grid.heightForWidth(width), tops.last() * (rowHeight + StatTileGrid::gap) + rowHeight);
    }

    void anEmptyGridLaysOutNothing()
    {
        StatTileGrid grid({});
        grid.resize(800, 100);
        grid.show();
        QCOMPARE(grid.heightForWidth(800), 0);
        QVERIFY(grid.cards().isEmpty());
    }

    void aLongValueDoesNotMakeItsTileWider()
    {
        StatTileGrid grid(tiles(4, QStringLiteral("Rs 123,456,789,012,345,678")));
        grid.resize(701, grid.heightForWidth(701));
        grid.show();
        // The width is rounded by itself, 169.25 to 169. Rounding both edges instead would make
        // the second card 347 - 177 = 170 wide.
        for (QWidget *card : grid.cards())
            QCOMPARE(card->width(), 169);
        // Same height as with a short value: the value shrinks, it does not wrap.
        StatTileGrid shortGrid(tiles(4));
        QCOMPARE(grid.heightForWidth(701), shortGrid.heightForWidth(701));
    }

    void aLongLabelTakesAtMostTwoLines()
    {
        std::vector<StatTile> one = tiles(1);
        StatTileGrid shortGrid(one);
        one[0].label = QStringLiteral("A very long label that goes on and on well past two lines of text in a narrow tile");
        StatTileGrid twoLines(one);
        one[0].label += QStringLiteral(" and then some more words to be sure it would need four lines");
        StatTileGrid longer(one);
        // Shows that the first long label really wraps; otherwise the next check would also hold
        // with both labels on one line.
        QVERIFY(twoLines.heightForWidth(300) > shortGrid.heightForWidth(300));
        QCOMPARE(longer.heightForWidth(300), twoLines.heightForWidth(300));
    }
};

QTEST_MAIN(TestStatTileGrid)
#include "tst_stat_tile_grid.moc"
