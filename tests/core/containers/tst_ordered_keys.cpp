// The insertion-ordered map of document keys: order kept through
// replacing, removing and the compaction that many removals bring.
#include "core/containers/ordered_keys.h"

#include <QTest>

using namespace kestrum;

class TestOrderedKeys : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void replacingKeepsThePlace()
    {
        OrderedKeys keys;
        keys.set(QStringLiteral("b"), "1");
        keys.set(QStringLiteral("a"), "2");
        keys.set(QStringLiteral("b"), "3");
        QCOMPARE(keys.keys(), (QStringList{"b", "a"}));
        QCOMPARE(*keys.find(QStringLiteral("b")), QByteArray("3"));
        QCOMPARE(keys.size(), 2);
    }

    // Removing many keys (which compacts the entries) leaves the rest in
    // their order, each still found with its value; a removed key is gone
    // and comes back at the end.
    void removingKeepsTheOrderOfTheRest()
    {
        OrderedKeys keys;
        QStringList kept;
        for (int i = 0; i < 300; ++i)
            keys.set(QString::number(i), QByteArray::number(i * 7));
        for (int i = 0; i < 300; ++i) {
            if (i % 3 == 0)
                kept.append(QString::number(i));
            else
                keys.remove(QString::number(i));
        }
        keys.remove(QStringLiteral("not held"));
        QCOMPARE(keys.keys(), kept);
        QCOMPARE(keys.size(), int(kept.size()));
        for (const QString &key : kept)
            QCOMPARE(*keys.find(key), QByteArray::number(key.toInt() * 7));
        QVERIFY(!keys.contains(QStringLiteral("1")));
        QCOMPARE(keys.find(QStringLiteral("1")), nullptr);
        keys.set(QStringLiteral("1"), "back");
        QCOMPARE(keys.keys().last(), QStringLiteral("1"));
    }
};

QTEST_GUILESS_MAIN(TestOrderedKeys)
#include "tst_ordered_keys.moc"
