// Which way a text reads: its own direction by its first strong letter, and
// a table cell's direction in an interface of either direction.
#include "core/text_direction.h"

#include <QTest>

using namespace kestrum;

class TestTextDirection : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cellDirection_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("own");           // right to left on its own
        QTest::addColumn<bool>("inRightToLeft"); // as a cell of a right-to-left interface
        const QString days = QStringLiteral("\u064A\u0648\u0645\u064B\u0627");
        QTest::newRow("Arabic word") << days << true << true;
        QTest::newRow("a number, then Arabic") << QStringLiteral("61-90 ") + days << true << true;
        QTest::newRow("a Latin word, then Arabic") << QStringLiteral("EMI ") + days << false << true;
        QTest::newRow("Hebrew") << QStringLiteral("\u05E9\u05DC\u05D5\u05DD") << true << true;
        QTest::newRow("Arabic outside the basic plane")
            << QStringLiteral("\U0001EE00") << true << true; // ARABIC MATHEMATICAL ALEF
        QTest::newRow("a date") << QStringLiteral("05 Mar 2024") << false << false;
        QTest::newRow("an amount") << QStringLiteral("Rs 140,000") << false << false;
        QTest::newRow("a negative number") << QStringLiteral("-1,250") << false << false;
        QTest::newRow("empty") << QString() << false << false;
        // An isolated piece does not decide the direction of the text around it.
        QTest::newRow("isolated Arabic, then Latin")
            << QStringLiteral("\u2068") + days + QStringLiteral("\u2069 Ali") << false << true;
    }

    void cellDirection()
    {
        QFETCH(QString, text);
        QFETCH(bool, own);
        QFETCH(bool, inRightToLeft);
        const auto rightToLeft = [](Qt::LayoutDirection direction) { return direction == Qt::RightToLeft; };
        QCOMPARE(rightToLeft(ownDirection(text)), own);
        QCOMPARE(rightToLeft(tableCellDirection(text, Qt::LeftToRight)), own);
        QCOMPARE(rightToLeft(tableCellDirection(text, Qt::RightToLeft)), inRightToLeft);
    }
};

QTEST_GUILESS_MAIN(TestTextDirection)
#include "tst_text_direction.moc"
