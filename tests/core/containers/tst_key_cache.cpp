// The member names kept while reading JSON: each name read back as itself,
// one shared text and one place per distinct name, and names beyond the
// kept ones still read right.
#include "core/containers/key_cache.h"

#include <QTest>

#include <string>

using namespace kestrum;
using kestrum::json::KeyCache;

class TestKeyCache : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aRepeatedNameIsOneSharedText()
    {
        KeyCache cache;
        size_t first = 0;
        size_t second = 0;
        const QString name = cache.get("name", 0, first);
        cache.get("phone", 1, second);
        QCOMPARE(name, QStringLiteral("name"));
        QVERIFY(first != second);
        size_t again = KeyCache::noPlace;
        // A wrong hint still finds the name.
        const QString repeated = cache.get("name", 1, again);
        QCOMPARE(again, first);
        QCOMPARE(repeated, name);
        QVERIFY(repeated.isSharedWith(name));
        QCOMPARE(cache.get("caf\xc3\xa9", 5, again), QStringLiteral("caf\u00e9"));
    }

    void namesBeyondTheKeptOnesReadRight()
    {
        KeyCache cache;
        size_t place = 0;
        for (size_t i = 0; i < KeyCache::maxEntries + 10; ++i) {
            const std::string name = "member" + std::to_string(i);
            QCOMPARE(cache.get(name, i, place), QString::fromStdString(name));
            QCOMPARE(place, i < KeyCache::maxEntries ? i : KeyCache::noPlace);
        }
        QCOMPARE(cache.get("member3", 0, place), QStringLiteral("member3"));
        QCOMPARE(place, size_t(3));
    }
};

QTEST_GUILESS_MAIN(TestKeyCache)
#include "tst_key_cache.moc"
