// Printed documents read left to right with every piece of record text in
// its own direction: a guarantor named in Arabic script stays before the
// phone number beside it, and the number keeps its digits in order.
#include "domain/receipt_documents.h"
#include "domain/shop_fixture.h"
#include "exchange/pdf/document_fonts.h"
#include "exchange/pdf/laid_out_document.h"
#include "exchange/document_printing.h"
#include "support/fixed_clock.h"
#include "support/temp_store.h"
#include "support/translations_access.h"

#include <QRawFont>
#include <QTest>

using namespace kestrum;
using namespace kestrum::testing;

namespace {

// Judges reading order by where glyphs stand on the laid-out page, not by extracted text. glyphsOf
// flattens a page into positioned glyphs; the tests then tell scripts apart by font family, the
// first fallback family for Arabic and the regular one for Latin, pair them by baseline and
// compare x. Two tests get their page from statementGlyphs, which prints one customer's statement,
// while the table test builds its own document under a chosen interface language. The clock and
// that language are shared state, set for a test and reset after it.
struct PlacedGlyph {
    QPointF at;
    quint32 index;
    QRawFont face;
};

// The result follows the order of items and runs, which need not be left to right, so callers sort
// by x or compare positions. Adding the item's origin makes glyphs of different items comparable.
std::vector<PlacedGlyph> glyphsOf(const pdf::LaidOutPage &page)
{
    std::vector<PlacedGlyph> glyphs;
    for (const pdf::PageItem &item : page.items) {
        if (item.kind != pdf::PageItem::Kind::Glyphs)
            continue;
        for (const QGlyphRun &run : item.runs) {
            const QList<quint32> indexes = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype i = 0; i < indexes.size(); ++i)
                glyphs.push_back({item.origin + positions[i], indexes[i], run.rawFont()});
        }
    }
    return glyphs;
}

// The glyphs of the first page of the account statement of a customer
// with the values.
std::vector<PlacedGlyph> statementGlyphs(const ValueMap &customer, const DocumentFontSet &fonts)
{
    Shop shop;
    shop.customer(QStringLiteral("c1"), customer);
    // The account points to its customer by the key c1, which is how the guarantor and phone given
    // by a test reach the statement.
    shop.account(QStringLiteral("a1"), {{"customer", "c1"}, {"number", "ACC-0001"}, {"item", "Fridge"},
                                        {"total", qint64(120000)}, {"count", qint64(12)},
                                        {"start", QStringLiteral("2025-01-15")}});
    const PrintDocument statement = accountStatementDocument(*shop.data.get("accounts", "a1"), shop.data);
    const pdf::LaidOutDocument laidOut = layoutDocument(statement, BusinessHeader{}, fonts);
    return glyphsOf(laidOut.pages.front());
}

} // namespace

class TestDocumentDirection : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { Clock::setFixedDate(QDate(2025, 3, 20)); }
    void cleanup()
    {
        Clock::reset();
        TranslationsAccess::reset();
    }

    // In "61-90" plus the Arabic word, the first character with a strong direction is Arabic, so
    // even a guess from the content gives right to left. "EMI" and "Rs 500" start with a strong
    // Latin letter, so those rows pass only if the interface language decides. The English row is
    // the counter-check.
    void aTableCellReadsInTheInterfacesDirection_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("latin"); // the Latin piece the cell begins with
        QTest::addColumn<bool>("latinAtTheRight");
        QTest::newRow("Arabic, beginning with a number") << QStringLiteral("ar") << QStringLiteral("61-90") << true;
        QTest::newRow("Arabic, beginning with a Latin word") << QStringLiteral("ar") << QStringLiteral("EMI") << true;
        QTest::newRow("Urdu, beginning with an amount") << QStringLiteral("ur") << QStringLiteral("Rs 500") << true;
        QTest::newRow("English, beginning with a Latin word") << QStringLiteral("en") << QStringLiteral("EMI")
                                                              << false;
    }

    void aTableCellReadsInTheInterfacesDirection()
    {
        // A report printed from an Arabic or Urdu window holds its cells in
        // that language: each reads right to left, so the piece it begins
        // with stands at the right of the Arabic word after it.
        QFETCH(QString, language);
        QFETCH(QString, latin);
        QFETCH(bool, latinAtTheRight);
        // Has to come before the document is built: the two EMI rows hold the same cell text, and
        // the language set here is what makes their layouts differ.
        TranslationsAccess::setTable(language, {{QStringLiteral("unused"), QStringLiteral("unused")}});
        const QString days = QStringLiteral("\u064A\u0648\u0645\u064B\u0627");
        PrintDocument document;
        document.title = QStringLiteral("Overdue by age");
        DocumentTable table;
        table.headers = {QStringLiteral("Age")};
        table.rows = {{latin + QLatin1Char(' ') + days}};
        document.tables = {table};
        const BuiltDocument built = awaitTask(buildDocument(document, BusinessHeader{}));
        const std::optional<DocumentFontSet> fonts = awaitTask(loadDocumentFonts());
        QVERIFY(fonts.has_value());

        // The cell's glyphs: the Arabic word's from the fallback face, the
        // Latin piece's from the regular face on the same line.
        const std::vector<PlacedGlyph> glyphs = glyphsOf(built.pages->pages.front());
        // -1 means not found. The cell holds the only Arabic text given to the document, so
        // whichever of its letters comes last in the loop serves as the position and baseline to
        // compare with.
        double arabicAt = -1;
        double baseline = 0;
        for (const PlacedGlyph &glyph : glyphs) {
            if (glyph.face.familyName() == fonts->fallback.front()) {
                arabicAt = glyph.at.x();
                baseline = glyph.at.y();
            }
        }
        QVERIFY(arabicAt >= 0);
        // Glyph indexes mean something only within one face, so the Latin piece is mapped through
        // the very face found on the Arabic word's line. An empty list means no regular glyph
        // stood on that line.
        const QList<quint32> latinGlyphs = [&] {
            for (const PlacedGlyph &glyph : glyphs) {
                if (glyph.face.familyName() == fonts->regular && std::abs(glyph.at.y() - baseline) < 0.5)
                    return glyph.face.glyphIndexesForString(latin);
            }
            return QList<quint32>();
        }();
        QVERIFY(!latinGlyphs.isEmpty());
        double latinAt = -1;
        // A later match overwrites an earlier one, so the piece's first character must not recur
        // on the line: "61-90" has one 6, "EMI" one E and "Rs 500" one R.
        for (const PlacedGlyph &glyph : glyphs) {
            if (glyph.face.familyName() == fonts->regular && std::abs(glyph.at.y() - baseline) < 0.5
                && glyph.index == latinGlyphs.front())
                latinAt = glyph.at.x();
        }
        QVERIFY(latinAt >= 0);
        releaseOnDocumentThread(built.pages);
        QVERIFY2((latinAt > arabicAt) == latinAtTheRight,
                 qPrintable(QStringLiteral("%1 at %2, the Arabic word at %3").arg(latin).arg(latinAt).arg(arabicAt)));
    }

    // Digits and the hyphen have no strong direction. Laid out as one plain run after the Arabic
    // name, the bidirectional algorithm would pull the phone to the name's left and swap its
    // groups, giving 1234567-0300. The test therefore checks both the digit order and the side on
    // which the number stands.
    void anArabicNameStaysBeforeTheNumberBesideIt()
    {
        const QString name = QStringLiteral("\u0645\u062D\u0645\u062F \u0639\u0644\u06CC");
        const QString phone = QStringLiteral("0300-1234567");
        const std::optional<DocumentFontSet> fonts = awaitTask(loadDocumentFonts());
        QVERIFY(fonts.has_value());
        const std::vector<PlacedGlyph> glyphs =
            statementGlyphs({{"name", "Test Customer"}, {"guarantor", name}, {"gphone", phone}}, *fonts);

        // The name's glyphs come from the Arabic face; the phone's from the
        // regular face on the same line.
        std::vector<PlacedGlyph> arabic;
        for (const PlacedGlyph &glyph : glyphs) {
            if (glyph.face.familyName() == fonts->fallback.front())
                arabic.push_back(glyph);
        }
        QVERIFY(!arabic.empty());
        const double baseline = arabic.front().at.y();
        // Regular and bold can share a family name, so the weight is checked as well; a bold
        // face's indexes might not match the phone's glyphs. With no match the default QRawFont is
        // invalid and the next check fails.
        const QRawFont regular = [&] {
            for (const PlacedGlyph &glyph : glyphs) {
                if (glyph.face.familyName() == fonts->regular && glyph.face.weight() < QFont::Bold)
                    return glyph.face;
            }
            return QRawFont();
        }();
        QVERIFY(regular.isValid());
        const QList<quint32> digitGlyphs = regular.glyphIndexesForString(QStringLiteral("0123456789-"));
        std::vector<PlacedGlyph> number;
        for (const PlacedGlyph &glyph : glyphs) {
            if (glyph.face.familyName() == fonts->regular && std::abs(glyph.at.y() - baseline) < 0.5 &&
                digitGlyphs.contains(glyph.index))
                number.push_back(glyph);
        }
        std::sort(number.begin(), number.end(), [](const PlacedGlyph &a, const PlacedGlyph &b) {
            return a.at.x() < b.at.x();
        });
        QList<quint32> shown;
        for (const PlacedGlyph &glyph : number)
            shown.append(glyph.index);
        // Sorted by x, the twelve glyphs must equal those of the phone as typed, which assumes
        // that the line holds no other digit or hyphen in the regular face.
        QCOMPARE(shown, regular.glyphIndexesForString(phone));

        double nameEnd = 0;
        for (const PlacedGlyph &glyph : arabic)
            nameEnd = std::max(nameEnd, glyph.at.x());
        QVERIFY2(nameEnd < number.front().at.x(),
                 qPrintable(QStringLiteral("name ends at %1, number starts at %2").arg(nameEnd).arg(number.front().at.x())));
    }

    void aPhoneInArabicIndicDigitsReadsLeftToRight()
    {
        // Typed on an Arabic keyboard: the "+" stands first and the groups
        // keep their order (92, then 300, then 1234567).
        const QString phone =
            QString::fromUtf16(u"+\u0669\u0662 \u0663\u0660\u0660 \u0661\u0662\u0663\u0664\u0665\u0666\u0667");
        const std::optional<DocumentFontSet> fonts = awaitTask(loadDocumentFonts());
        QVERIFY(fonts.has_value());
        const std::vector<PlacedGlyph> glyphs = statementGlyphs({{"name", "Test Customer"}, {"phone", phone}}, *fonts);

        QString digits = phone;
        digits.remove(u'+').remove(u' ');
        std::vector<PlacedGlyph> number;
        QRawFont face;
        for (const PlacedGlyph &glyph : glyphs) {
            if (glyph.face.familyName() == fonts->fallback.front()) {
                number.push_back(glyph);
                face = glyph.face;
            }
        }
        // Twelve digits are expected, 2 + 3 + 7. The count also fails if the "+" or a space is
        // drawn in the fallback face.
        QCOMPARE(number.size(), size_t(digits.size()));
        std::sort(number.begin(), number.end(), [](const PlacedGlyph &a, const PlacedGlyph &b) {
            return a.at.x() < b.at.x();
        });
        QList<quint32> shown;
        for (const PlacedGlyph &glyph : number)
            shown.append(glyph.index);
        QCOMPARE(shown, face.glyphIndexesForString(digits));

        // The "+" on the same line, before the digits.
        const double baseline = number.front().at.y();
        // Stays false when the line has no "+", so a lost sign fails too. Each glyph is compared
        // through its own face, because the sign may come from a different face than the digits.
        bool plusFirst = false;
        for (const PlacedGlyph &glyph : glyphs) {
            if (std::abs(glyph.at.y() - baseline) < 0.5 && glyph.face.glyphIndexesForString(QStringLiteral("+")) ==
                                                                QList<quint32>{glyph.index})
                plusFirst = glyph.at.x() < number.front().at.x();
        }
        QVERIFY(plusFirst);
    }
};

QTEST_MAIN(TestDocumentDirection)
#include "tst_document_direction.moc"
