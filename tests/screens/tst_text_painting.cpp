// Lines drawn by hand: their reading direction on either screen, and the
// room a line of a taller script gets.
#include "screens/app_fonts.h"
#include "screens/text_painting.h"

#include <QFontMetrics>
#include <QTest>

using namespace kestrum;

class TestTextPainting : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readingDirection_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("rightToLeftScreen");
        QTest::addColumn<bool>("rightToLeft");
        const QString mixed = QStringLiteral("Nasreen Akhtar \u00B7 \u0627\u0644\u0631\u0635\u064A\u062F: Rs 35,000");
        QTest::newRow("latin on a left-to-right screen") << QStringLiteral("Imran \u00B7 Rs 5") << false << false;
        QTest::newRow("latin on a right-to-left screen") << QStringLiteral("Imran \u00B7 Rs 5") << true << false;
        QTest::newRow("mixed on a right-to-left screen") << mixed << true << true;
        QTest::newRow("mixed on a left-to-right screen") << mixed << false << false;
        QTest::newRow("arabic first on any screen") << QStringLiteral("\u0645\u062A\u0623\u062E\u0631 61") << false << true;
    }

    void readingDirection()
    {
        QFETCH(QString, line);
        QFETCH(bool, rightToLeftScreen);
        QFETCH(bool, rightToLeft);
        QCOMPARE(readsRightToLeft(line, rightToLeftScreen ? Qt::RightToLeft : Qt::LeftToRight), rightToLeft);
    }

    void aLineOfATallerScriptGetsMoreRoom_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("taller");
        QTest::newRow("latin") << QStringLiteral("en") << QStringLiteral("Active accounts") << false;
        QTest::newRow("bengali") << QStringLiteral("bn") << QStringLiteral("\u099A\u09BE\u09B2\u09C1 \u09B9\u09BF\u09B8\u09BE\u09AC")
                                 << true;
        QTest::newRow("devanagari") << QStringLiteral("hi") << QStringLiteral("\u091A\u093E\u0932\u0942 \u0916\u093E\u0924\u0947")
                                    << true;
    }

    void aLineOfATallerScriptGetsMoreRoom()
    {
        QFETCH(QString, code);
        QFETCH(QString, line);
        QFETCH(bool, taller);
        QFont font = applicationFont(code);
        font.setPixelSize(12);
        const int own = QFontMetrics(font).height();
        QCOMPARE(lineHeight(line, font) > own, taller);
        QCOMPARE(linesHeight({line, line}, font),
                 2 * lineHeight(line, font) + QFontMetrics(font).lineSpacing() - own);
    }
};

QTEST_MAIN(TestTextPainting)
#include "tst_text_painting.moc"
