// The longer texts kept while reading JSON: every text read back as
// itself, short, long and too long, before the slots are set up and after,
// when texts take over each other's slots.
#include "core/containers/text_cache.h"

#include <QTest>

#include <string>

using namespace kestrum;
using kestrum::json::TextCache;

class TestTextCache : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyTextReadsAsItself()
    {
        TextCache cache;
        // Many more distinct texts than slots, of lengths from 0 to 60 bytes,
        // some of them not ASCII, each met twice.
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < 10000; ++i) {
                std::string text(size_t(i % 61), 'a' + char(i % 26));
                text.replace(0, std::min(text.size(), size_t(8)), std::to_string(i).substr(0, text.size()));
                if (i % 7 == 0 && text.size() >= 2)
                    text.replace(text.size() - 2, 2, "\xc3\xa9");
                QCOMPARE(cache.get(text), Value::fromUtf8(text.data(), qsizetype(text.size())));
            }
        }
    }

    // Once the slots are set up, a repeated longer text is the one kept.
    void aRepeatedLongerTextIsShared()
    {
        TextCache cache;
        const std::string street = "House 12, Street 4, Gulberg III, Lahore";
        for (int i = 0; i < 100; ++i)
            cache.get(street + std::to_string(i));
        const Value first = cache.get(street);
        const Value second = cache.get(street);
        QCOMPARE(second.text(), QString::fromStdString(street));
        QCOMPARE(first.textView().data(), second.textView().data());
    }
};

QTEST_GUILESS_MAIN(TestTextCache)
#include "tst_text_cache.moc"
