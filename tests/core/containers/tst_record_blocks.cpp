// The list held in blocks: a copy changed item by item leaves the original
// as it was, across block borders.
#include "core/containers/record_blocks.h"

#include <QTest>

#include <numeric>

using namespace kestrum;

namespace {

// Reads the items through forEach alone, so comparing the result with a plain vector checks both
// the order and the completeness of that walk; indexed access is checked separately.
std::vector<int> itemsOf(const Blocks<int> &blocks)
{
    std::vector<int> items;
    blocks.forEach([&items](int item) { items.push_back(item); });
    return items;
}

} // namespace

class TestRecordBlocks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aChangedCopyLeavesTheOriginal_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("empty") << 0;
        QTest::newRow("one block") << 7;
        QTest::newRow("a full block") << int(Blocks<int>::blockSize);
        QTest::newRow("several blocks") << int(Blocks<int>::blockSize * 3 + 5);
    }

    void aChangedCopyLeavesTheOriginal()
    {
        QFETCH(int, count);
        std::vector<int> items(static_cast<size_t>(count));
        std::iota(items.begin(), items.end(), 0);
        const Blocks<int> original{std::span<const int>(items)};
        QCOMPARE(original.size(), items.size());
        QCOMPARE(original.empty(), count == 0);
        QCOMPARE(itemsOf(original), items);

        Blocks<int> copy = original;
        std::vector<int> changed = items;
        // Position 0 is set to -0, which is 0 again, so the first change that shows is at 100; the
        // seven-item row therefore tests only the append.
        for (size_t position = 0; position < changed.size(); position += 100) {
            copy.set(position, -int(position));
            changed[position] = -int(position);
        }
        // With exactly blockSize items the append falls on a block border, and with blockSize * 3
        // + 5 it falls in a block already begun.
        copy.push_back(1000000);
        changed.push_back(1000000);
        QCOMPARE(itemsOf(copy), changed);
        QCOMPARE(copy.size(), changed.size());
        for (size_t position = 0; position < changed.size(); ++position)
            QCOMPARE(copy[position], changed[position]);
        // Checked after all the writes, so one that reached the original's items shows here.
        QCOMPARE(itemsOf(original), items);
        QCOMPARE(original.size(), items.size());
    }
};

QTEST_GUILESS_MAIN(TestRecordBlocks)
#include "tst_record_blocks.moc"
