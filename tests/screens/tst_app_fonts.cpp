// The application font of each language has a face for every character of
// that language's phrase table, so no text shows as empty boxes; Urdu is
// drawn in the Naskh face and Cyrillic in Noto Sans.
#include "core/paths.h"
#include "core/translations.h"
#include "screens/app_fonts.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRawFont>
#include <QSet>
#include <QTest>

#include <algorithm>

using namespace kestrum;

class TestAppFonts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyCharacterOfTheTableHasAFace_data();
    void everyCharacterOfTheTableHasAFace();
    void urduIsDrawnInTheNaskhFace();
    void cyrillicIsDrawnInTheMatchingSans_data();
    void cyrillicIsDrawnInTheMatchingSans();
};

namespace {

// The face that draws the character: the first of the font's families that
// has it.
QString drawingFamily(const QFont &font, uint character)
{
    for (const QString &family : font.families()) {
        QFont face(family);
        face.setPixelSize(14);
        if (QFontDatabase::hasFamily(family) && QRawFont::fromFont(face).supportsCharacter(character))
            return family;
    }
    return {};
}

} // namespace

void TestAppFonts::everyCharacterOfTheTableHasAFace_data()
{
    QTest::addColumn<QString>("code");
    for (const Language &language : Language::all()) {
        if (QFile::exists(QStringLiteral(":/assets/l10n/%1.json").arg(language.code)))
            QTest::newRow(qPrintable(language.code)) << language.code;
    }
}

void TestAppFonts::everyCharacterOfTheTableHasAFace()
{
    QFETCH(QString, code);
    QFile file(QStringLiteral(":/assets/l10n/%1.json").arg(code));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject table = QJsonDocument::fromJson(file.readAll()).object();
    QVERIFY(!table.isEmpty());

    const QFont font = applicationFont(code);
    std::vector<QRawFont> faces;
    for (const QString &family : font.families()) {
        if (!QFontDatabase::hasFamily(family))
            continue;
        QFont face(family);
        face.setPixelSize(14);
        faces.push_back(QRawFont::fromFont(face));
    }
    QVERIFY(!faces.empty());

    QSet<uint> missing;
    for (auto it = table.begin(); it != table.end(); ++it) {
        for (const uint character : it.value().toString().toUcs4()) {
            // Spaces, joiners and marks of direction are not drawn.
            if (QChar::isSpace(character) || QChar::category(character) == QChar::Other_Format)
                continue;
            const bool found = std::any_of(faces.begin(), faces.end(), [character](const QRawFont &face) {
                return face.supportsCharacter(character);
            });
            if (!found)
                missing.insert(character);
        }
    }
    QStringList shown;
    for (const uint character : missing)
        shown << QStringLiteral("U+%1").arg(character, 4, 16, QLatin1Char('0')).toUpper();
    QVERIFY2(missing.isEmpty(), qPrintable(shown.join(QLatin1Char(' '))));
}

void TestAppFonts::urduIsDrawnInTheNaskhFace()
{
    // The first face of the list that has the Urdu letter yeh barree draws
    // Urdu; Nastaliq, when installed, is never reached.
    const uint yehBarree = 0x06D2;
    QCOMPARE(drawingFamily(applicationFont(QStringLiteral("ur")), yehBarree), QStringLiteral("Noto Naskh Arabic"));
}

void TestAppFonts::cyrillicIsDrawnInTheMatchingSans_data()
{
    // Russian phrases, and a Russian name in any language, whatever CJK
    // face stands later in the list.
    QTest::addColumn<QString>("code");
    for (const char *code : {"ru", "en", "ja", "ko", "zh", "ar"})
        QTest::newRow(code) << QString::fromLatin1(code);
}

void TestAppFonts::cyrillicIsDrawnInTheMatchingSans()
{
    QFETCH(QString, code);
    const QFont font = applicationFont(code);
    for (const uint letter : {0x0416u, 0x044Bu, 0x0451u})
        QCOMPARE(drawingFamily(font, letter), QStringLiteral("Noto Sans"));
    // Latin letters stay in Public Sans.
    QCOMPARE(drawingFamily(font, 'a'), QStringLiteral("Public Sans"));
}

QTEST_MAIN(TestAppFonts)
#include "tst_app_fonts.moc"
