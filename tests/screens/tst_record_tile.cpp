/*
 * Builds list tiles from stored records and checks their text, their painted order, the way their
 * lines break and the page a press opens. Most tests start from a definition, a LoadedStore made
 * over it and records put straight into the store's data; the static functions of RecordTile then
 * build, paint or wrap the content without a widget. The translation table is shared by the whole
 * process, so a test that sets one resets it as soon as the content is built. The order test
 * paints the whole tile, paints each piece alone, and compares where the pieces are found in the
 * tile.
 */
#include "screens/record_tile.h"

#include "core/isolated_text.h"
#include "screens/app_fonts.h"
#include "screens/app_theme.h"
#include "screens/page_stack.h"
#include "screens/record_detail_page.h"
#include "screens/status_chip.h"
#include "screens/text_painting.h"
#include "screen_fixture.h"
#include "support/ink_search.h"
#include "support/translations_access.h"

using namespace kestrum;
using namespace kestrum::fixture;

namespace {

// Joins the expected pieces. Whole subtitles are compared, so the tile's own separator has to
// match this one down to its spaces.
const QString dot = QStringLiteral(" \u00B7 ");

// The piece drawn alone in the tile's subtitle style.
QImage subtitlePiece(const QString &piece, Qt::LayoutDirection direction)
{
    // The picture is used as a search pattern, so font, pen colour and direction have to follow
    // the tile's subtitle. When the tile's style changes, change it here too, or the pieces are no
    // longer found.
    const QFont font = themeFont(TextStyle::bodyMedium);
    return testing::painted(QSize(400, 40), [&](QPainter &painter) {
        painter.setLayoutDirection(direction);
        painter.setPen(lightAppTheme().scheme.onSurfaceVariant);
        drawLines(painter, QRect(0, 0, 400, 40), {piece}, font, Qt::AlignLeading);
    });
}

} // namespace

class TestRecordTile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The second row leaves the agent empty and expects three pieces with two separators, so an
    // empty field must not leave a doubled separator behind.
    void theSubtitleJoinsListFieldsAndHeadlineValues_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QString>("subtitle");
        // Every part stands isolated, so a name in another script keeps its
        // place in the line.
        const QString balance = QStringLiteral("Balance: ") + isolated(QStringLiteral("Rs 99,000"));
        QTest::newRow("every part") << "Honda CD 70" << "Rashid Ali"
                                    << joinedIsolated({"Amina Khan", "Honda CD 70", "Rashid Ali", balance}, dot);
        QTest::newRow("an empty field is skipped") << "Honda CD 70" << ""
                                                   << joinedIsolated({"Amina Khan", "Honda CD 70", balance}, dot);
    }

    void theSubtitleJoinsListFieldsAndHeadlineValues()
    {
        QFETCH(QString, item);
        QFETCH(QString, agent);
        QFETCH(QString, subtitle);
        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        const RecordPtr customer = putCustomer(store.data(), QStringLiteral("Amina Khan"));
        const RecordPtr account = putAccount(store.data(), customer, item, 198000, QStringLiteral("Monthly"), agent);
        // The content is a plain value, so texts, icon and chip can be compared without painting a
        // tile.
        const RecordTileContent content = RecordTile::build(store.store(), *account);
        // Each data row makes its own store, so the account number expected is the same in both
        // rows.
        QCOMPARE(content.title, isolated(QStringLiteral("ACC-0001")));
        QCOMPARE(content.subtitle, subtitle);
        QCOMPARE(content.icon, QStringLiteral("receipt_long_outlined"));
        // QVERIFY leaves the test when it fails, which keeps the next line from reading a chip
        // that is not there.
        QVERIFY(content.chip);
        QCOMPARE(content.chip->label, QStringLiteral("On time"));
    }

    void aHeadlineValueIsOnePhraseInTheLanguage()
    {
        // French puts a space before the colon: the label and the value
        // come as one phrase, so the table decides.
        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        const RecordPtr customer = putCustomer(store.data(), QStringLiteral("Amina Khan"));
        const RecordPtr account =
            putAccount(store.data(), customer, QStringLiteral("Honda CD 70"), 198000, QStringLiteral("Monthly"), {});
        // Two entries work together: one translates the label, the other the pattern that holds
        // label and value. The space before the colon comes from the pattern alone, giving "Solde
        // : Rs 99,000".
        TranslationsAccess::setTable(QStringLiteral("fr"), {{QStringLiteral("Balance"), QStringLiteral("Solde")},
                                                            {QStringLiteral("{label}: {value}"),
                                                             QStringLiteral("{label} : {value}")}});
        const RecordTileContent content = RecordTile::build(store.store(), *account);
        // Reset before the check, because a failing check returns at once and would leave the
        // French table in place for the tests that follow.
        TranslationsAccess::reset();
        // The expected text is written without isolates, so they are taken out first. Only the end
        // is compared, which leaves the name and the item out of this test.
        QVERIFY2(withoutIsolates(content.subtitle).endsWith(QStringLiteral(" \u00B7 Solde : Rs 99,000")),
                 qPrintable(content.subtitle));
    }

    void aRecordWithoutListValuesShowsItsTitleOnly()
    {
        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        // Only the name is given, and the title already shows it, so no piece is left for the
        // subtitle.
        const RecordPtr customer = putCustomer(store.data(), QStringLiteral("Chand"));
        const RecordTileContent content = RecordTile::build(store.store(), *customer);
        QCOMPARE(content.title, isolated(QStringLiteral("Chand")));
        QCOMPARE(content.subtitle, QString());
        // Customers have no status rule: the tile ends in an arrow.
        QVERIFY(!content.chip);
    }

    // Each row has at least one piece whose script runs against the direction of the screen. That
    // is where bidirectional layout could swap neighbouring pieces if they were not kept apart.
    void thePiecesOfARowKeepTheirOrderInTheScreensDirection_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("agent");
        const QString arabicName = QStringLiteral("\u0623\u062D\u0645\u062F \u062D\u0633\u0646");
        QTest::newRow("an arabic name on an english screen") << "en" << arabicName << "iPhone 13 128GB" << "Bilal";
        QTest::newRow("a latin name on an arabic screen") << "ar" << "Amina Khan" << "Honda CD 70" << "Rashid Ali";
        QTest::newRow("a latin name on an urdu screen") << "ur" << "Amina Khan" << "Honda CD 70" << "Rashid Ali";
        QTest::newRow("an arabic name and a latin item on an urdu screen") << "ur" << arabicName << "Honda CD 70"
                                                                          << "Rashid Ali";
    }

    void thePiecesOfARowKeepTheirOrderInTheScreensDirection()
    {
        // The row is "customer · item · agent · Balance" in the reading
        // order of the screen: from the left on an English screen, from the
        // right on an Arabic or Urdu one, whatever script each piece is in.
        QFETCH(QString, language);
        QFETCH(QString, name);
        QFETCH(QString, item);
        QFETCH(QString, agent);
        // Every language but English counts as right to left here. A data row for another
        // left-to-right language needs this condition widened first.
        const bool rightToLeft = language != QLatin1String("en");
        const Qt::LayoutDirection direction = rightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
        // Set before the tile and the single pieces are painted, so that both are drawn under the
        // same application font.
        QApplication::setFont(applicationFont(language));
        if (rightToLeft)
            TranslationsAccess::setTable(language, {{QStringLiteral("Balance"), QStringLiteral("\u0628\u0627\u0642\u06CC")}});
        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        const RecordPtr customer = putCustomer(store.data(), name);
        const RecordPtr account = putAccount(store.data(), customer, item, 314000, QStringLiteral("Monthly"), agent);
        const RecordTileContent content = RecordTile::build(store.store(), *account);
        // The painting below works from the strings already held in the content, so the table can
        // go before the first check.
        TranslationsAccess::reset();

        const QSize size(720, RecordTile::tileHeight());
        const QImage tile = testing::painted(size, [&](QPainter &painter) {
            RecordTile::paint(painter, QRect(QPoint(0, 0), size), content, lightAppTheme(), false, false, direction);
        });
        // Each piece is painted alone and looked up in the finished tile. The balance is left out
        // of the search; the order of the other three decides the test.
        const int nameAt = testing::inkPosition(tile, subtitlePiece(name, direction));
        const int itemAt = testing::inkPosition(tile, subtitlePiece(item, direction));
        const int agentAt = testing::inkPosition(tile, subtitlePiece(agent, direction));
        // A negative position means the piece was not found, and this has to be ruled out first.
        // With a name at -1, an item at 200 and an agent at 320, the left-to-right comparison
        // below would pass although the name is missing.
        QVERIFY(nameAt >= 0 && itemAt >= 0 && agentAt >= 0);
        // Positions grow to the right, so reading from the right means they fall from name to
        // agent, for example 500, 350, 200.
        if (rightToLeft) {
            QVERIFY2(nameAt > itemAt && itemAt > agentAt, qPrintable(QStringLiteral("%1 %2 %3").arg(nameAt).arg(itemAt).arg(agentAt)));
        } else {
            QVERIFY2(nameAt < itemAt && itemAt < agentAt, qPrintable(QStringLiteral("%1 %2 %3").arg(nameAt).arg(itemAt).arg(agentAt)));
        }
    }

    // The short chip is the measure for the long one: it keeps one line and stays under the
    // maximum width, while the long text must grow in height and not past that width.
    void aLongStatusWrapsToTwoLinesAndIsCut()
    {
        StatusChip shortChip(QStringLiteral("On time"), QColor(0x0F, 0x7A, 0x4D));
        QCOMPARE(shortChip.lines(), QStringList{"On time"});
        QVERIFY(shortChip.sizeHint().width() < StatusChip::maximumWidth);

        StatusChip longChip(QStringLiteral("Waiting for the guarantor to confirm the new schedule of payments"),
                            QColor(0xB4, 0x38, 0x2A));
        const QStringList lines = longChip.lines();
        QCOMPARE(lines.size(), 2);
        // The last line has to end in the ellipsis character, which shows that the rest of the
        // text was cut and not silently dropped.
        QVERIFY(lines.last().endsWith(QChar(0x2026)));
        QVERIFY(longChip.sizeHint().width() <= StatusChip::maximumWidth);
        QVERIFY(longChip.sizeHint().height() > shortChip.sizeHint().height());
    }

    void aWrappedSubtitleLineNeverStartsWithTheSeparator_data()
    {
        // The loop includes both ends, so it makes 31 rows, from "60 px" to "360 px".
        QTest::addColumn<int>("width");
        // Widths that break the line at each of the separators.
        for (int width = 60; width <= 360; width += 10)
            QTest::newRow(qPrintable(QStringLiteral("%1 px").arg(width))) << width;
    }

    void aWrappedSubtitleLineNeverStartsWithTheSeparator()
    {
        QFETCH(int, width);
        const QString subtitle = QStringLiteral("Amina Khan \u00B7 Honda CD 70 \u00B7 Rashid Ali \u00B7 Balance: Rs 99,000");
        QFont font = QApplication::font();
        // A size in pixels keeps the widths of the data rows comparable whatever the resolution of
        // the screen.
        font.setPixelSize(14);
        const QStringList lines = RecordTile::subtitleLines(subtitle, font, width);
        // Also guards the call to last() further down, which needs at least one line.
        QVERIFY(!lines.isEmpty());
        QVERIFY(lines.size() <= 2);
        for (const QString &line : lines) {
            QVERIFY2(!line.startsWith(QChar(0x00B7)), qPrintable(line));
            // The subtitle has plain spaces only, so a no-break space in a line would also make
            // the joined lines differ from it in the last check.
            QVERIFY2(!line.contains(QChar(0x00A0)), qPrintable(line));
        }
        // Nothing is lost when the two lines hold it all.
        if (!lines.last().endsWith(QChar(0x2026)))
            QCOMPARE(lines.join(u' '), subtitle);
    }

    void pressingATileOpensTheRecordPage()
    {
        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        const RecordPtr customer = putCustomer(store.data(), QStringLiteral("Amina Khan"));
        // The record was put straight into the data, so the store is told of the change before a
        // tile is built on it.
        store.notify();
        PageStack stack;
        auto *base = new QWidget;
        stack.setBase(base);
        auto *tile = new RecordTile(store.store(), customer, base);
        // No layout places the tile, so it gets its size by hand. The click below lands in its
        // centre and needs a real area to hit.
        tile->resize(600, RecordTile::tileHeight());
        stack.resize(800, 600);
        stack.show();
        QTest::mouseClick(tile, Qt::LeftButton);
        // The depth counts pushed pages and not the base, so one press gives 1.
        QCOMPARE(stack.depth(), 1);
        auto *page = qobject_cast<RecordDetailPage *>(stack.top());
        QVERIFY(page);
        QCOMPARE(page->tableKey(), QStringLiteral("customers"));
        QCOMPARE(page->recordId(), customer->id);
        // Back returns to the list.
        stack.pop();
        QCOMPARE(stack.top(), base);
    }
};

// Supplies main with the application object. The include after it is needed because a class with
// Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestRecordTile)
#include "tst_record_tile.moc"
