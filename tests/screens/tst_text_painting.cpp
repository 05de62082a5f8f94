// Lines drawn by hand: their reading direction on either screen, isolated
// pieces across wrapped lines, and the room a line of a taller script gets.
#include "core/isolated_text.h"
#include "screens/app_fonts.h"
#include "screens/text_painting.h"
#include "support/ink_search.h"

#include <QFontMetrics>
#include <QLabel>
#include <QTest>

using namespace kestrum;

// Checks hand-drawn text by finding where its pieces land in a painted image, and by measuring
// wrapped, cut and stacked lines. The direction tests paint the whole line, then each piece alone
// with the same size, font and direction, and search for the piece's ink within the line.
// Comparing the two positions shows which piece lies further right without fixing a pixel number.
// The other tests need no picture and take their widths and heights from the font itself.
class TestTextPainting : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aLineReadsInTheScreensDirection_data()
    {
        QTest::addColumn<bool>("rightToLeftScreen");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        const QString arabicName = QStringLiteral("\u0623\u062D\u0645\u062F \u062D\u0633\u0646");
        // Arabic letters followed by Latin ones, so this single piece holds both directions within
        // itself.
        const QString balance = QStringLiteral("\u0627\u0644\u0631\u0635\u064A\u062F: Rs 35,000");
        // Whatever script the first piece is in, it comes first in the
        // screen's reading order.
        QTest::newRow("latin on a left-to-right screen") << false << "Imran" << "Rs 5";
        QTest::newRow("arabic first on a left-to-right screen") << false << arabicName << "iPhone 13";
        QTest::newRow("latin first on a right-to-left screen") << true << "Nasreen Akhtar" << balance;
        QTest::newRow("latin pieces on a right-to-left screen") << true << "Nasreen Akhtar" << "Honda CD 70";
        QTest::newRow("arabic first on a right-to-left screen") << true << arabicName << "0300-1234567";
    }

    void aLineReadsInTheScreensDirection()
    {
        QFETCH(bool, rightToLeftScreen);
        QFETCH(QString, first);
        QFETCH(QString, second);
        const Qt::LayoutDirection direction = rightToLeftScreen ? Qt::RightToLeft : Qt::LeftToRight;
        const QFont font = applicationFont(QStringLiteral("ar"));
        const auto draw = [&](const QString &line) {
            return testing::painted(QSize(500, 40), [&](QPainter &painter) {
                // The leading alignment below follows this direction: the left edge on a
                // left-to-right screen, the right edge on the other.
                painter.setLayoutDirection(direction);
                drawLines(painter, QRect(0, 0, 500, 40), {line}, font, Qt::AlignLeading);
            });
        };
        const QImage line = draw(joinedIsolated({first, second}, QStringLiteral(" \u00B7 ")));
        const int firstAt = testing::inkPosition(line, draw(first));
        const int secondAt = testing::inkPosition(line, draw(second));
        // A negative position means the piece was not found. Without this check, -1 for the first
        // piece would pass as "further left" on a left-to-right screen.
        QVERIFY(firstAt >= 0 && secondAt >= 0);
        // One comparison serves both screens: positions 10 and 200 give false, as expected left to
        // right, while 200 and 10 give true, as expected right to left.
        QCOMPARE(firstAt > secondAt, rightToLeftScreen);
    }

    void aLabelOfPiecesReadsInTheScreensDirection_data()
    {
        QTest::addColumn<bool>("rightToLeftScreen");
        QTest::newRow("left to right") << false;
        QTest::newRow("right to left") << true;
    }

    void aLabelOfPiecesReadsInTheScreensDirection()
    {
        // "15 Jun 2025 · Rs 12,500" starts with the date on either screen:
        // at the left in English, at the right in Arabic.
        QFETCH(bool, rightToLeftScreen);
        const Qt::LayoutDirection direction = rightToLeftScreen ? Qt::RightToLeft : Qt::LeftToRight;
        // Each text gets a fresh label of the same size, font and direction, so positions found in
        // one picture hold for the others.
        const auto shown = [&](const QString &text) {
            QLabel label;
            label.setLayoutDirection(direction);
            label.setFont(applicationFont(QStringLiteral("en")));
            label.setText(text);
            label.resize(400, 30);
            return label.grab().toImage();
        };
        const QString date = QStringLiteral("15 Jun 2025");
        const QString amount = QStringLiteral("Rs 12,500");
        const QImage line =
            shown(piecesInScreenDirection(date + QStringLiteral(" \u00B7 ") + amount, direction));
        const int dateAt = testing::inkPosition(line, shown(date));
        const int amountAt = testing::inkPosition(line, shown(amount));
        QVERIFY(dateAt >= 0 && amountAt >= 0);
        QCOMPARE(dateAt > amountAt, rightToLeftScreen);
        // A text without the separator has nothing to reorder and must come back unchanged.
        QCOMPARE(piecesInScreenDirection(date, direction), date);
    }

    void anIsolatedPieceBrokenAcrossLinesStaysIsolatedOnEach()
    {
        const QFont font = applicationFont(QStringLiteral("en"));
        const QString line = joinedIsolated({QStringLiteral("Nasreen Akhtar Bibi Sahiba"), QStringLiteral("Rs 35,000")},
                                            QStringLiteral(" \u00B7 "));
        // Only the first two words of the four-word name fit in this width, so the break has to
        // fall inside the first isolated piece.
        const int width = QFontMetrics(font).horizontalAdvance(QStringLiteral("Nasreen Akhtar"));
        const QStringList lines = wrapLines(line, font, width, 3);
        QVERIFY(lines.size() >= 2);
        // Each line must close as many isolates as it opens, or the open one would affect the text
        // after it on that line.
        for (const QString &wrapped : lines)
            QCOMPARE(wrapped.count(QChar(firstStrongIsolate)), wrapped.count(QChar(popDirectionalIsolate)));
        // The second line continues the name, so the isolate closed at the end of the first line
        // has to be opened again here.
        QVERIFY2(lines[1].startsWith(QChar(firstStrongIsolate)), qPrintable(lines[1]));
        // Apart from the isolate marks, wrapping may only turn spaces into line breaks; a lost
        // word or an added ellipsis would show here.
        QCOMPARE(withoutIsolates(lines.join(u' ')), withoutIsolates(line));
        // A cut piece is closed before the ellipsis.
        const QString cut = elidedLine(line, font, width);
        QVERIFY2(cut.endsWith(QStringLiteral("\u2069\u2026")), qPrintable(cut));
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
        // The gap between lines, lineSpacing() less height(), is counted once for two lines. With
        // a height of 15, a spacing of 17 and a line height of 18, the result is 36 + 17 - 15 =
        // 38.
        QCOMPARE(linesHeight({line, line}, font),
                 2 * lineHeight(line, font) + QFontMetrics(font).lineSpacing() - own);
    }
};

QTEST_MAIN(TestTextPainting)
#include "tst_text_painting.moc"
