// Lower-casing: the Unicode default mapping of every character, whether a
// text is plain ASCII, holds no ASCII at all or mixes both.
#include "core/text.h"

#include <QTest>

using namespace kestrum;

class TestText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lowerCasedMapsEveryCharacter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("already lower") << QStringLiteral("ali khan 0300") << QStringLiteral("ali khan 0300");
        QTest::newRow("ASCII") << QStringLiteral("ACC-0042 Ali KHAN, Rs 1,500") << QStringLiteral("acc-0042 ali khan, rs 1,500");
        QTest::newRow("Urdu only") << QStringLiteral("علی خان") << QStringLiteral("علی خان");
        QTest::newRow("Urdu between ASCII") << QStringLiteral("Ali علی KHAN") << QStringLiteral("ali علی khan");
        QTest::newRow("accented letters") << QStringLiteral("ÉCOLE Ça Ünal") << QStringLiteral("école ça ünal");
        // One character becomes two, i and a combining dot above, so the text grows from 3 to 4
        // UTF-16 units and the result cannot be assumed to have the length of the input.
        QTest::newRow("dotted capital I grows") << QStringLiteral("A\u0130B") << QStringLiteral("ai\u0307b");
        QTest::newRow("Greek") << QStringLiteral("ΣΟΦΙΑ Sofia") << QStringLiteral("σοφια sofia");
        // This letter takes two UTF-16 units, which have to be mapped together; taken one by one,
        // neither half has a lower case.
        QTest::newRow("outside the basic plane") << QStringLiteral("X\U00010400Y") << QStringLiteral("x\U00010428y");
        // The null character sits inside the text, so the length has to come from the string and
        // not from a terminator.
        QTest::newRow("separators kept") << QStringLiteral("A\u0000B\u2028C") << QStringLiteral("a\u0000b\u2028c");
    }

    void lowerCasedMapsEveryCharacter()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(lowerCased(text), expected);
        // Checked against Qt too, so lowerCased may differ from toLower in how it works but not in
        // its result.
        QCOMPARE(lowerCased(text), text.toLower());
    }
};

QTEST_GUILESS_MAIN(TestText)
#include "tst_text.moc"
