#include "screens/app_fonts.h"

#include "core/paths.h"

#include <QApplication>
#include <QFontDatabase>

namespace kestrum {

void loadApplicationFonts()
{
    static const bool loaded = [] {
        for (const char *file : {"packages/tolvern_core/fonts/PublicSans-Regular.ttf",
                                 "packages/tolvern_core/fonts/PublicSans-Bold.ttf",
                                 "packages/tolvern_records/fonts/NotoNaskhArabic-Regular.ttf"})
            QFontDatabase::addApplicationFont(assetPath(QString::fromLatin1(file)));
        return true;
    }();
    Q_UNUSED(loaded);
}

QFont applicationFont(const QString &languageCode)
{
    loadApplicationFonts();
    // Han characters differ between the three languages; the face of the UI
    // language comes first so its forms win.
    QStringList cjk{QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans CJK JP"),
                    QStringLiteral("Noto Sans CJK KR")};
    if (languageCode == QLatin1String("ja"))
        cjk.move(1, 0);
    else if (languageCode == QLatin1String("ko"))
        cjk.move(2, 0);
    // Urdu takes the Naskh face too: it has every Urdu letter, and its
    // lines are far shorter than Nastaliq's (1.7 against 2.5 times the
    // size), which would be cut in chips, tiles and single-line rows.
    // Noto Sans, a sans of the same build, draws what Public Sans lacks in
    // the Latin, Greek and Cyrillic blocks, so Russian never falls to the
    // CJK face's differently drawn Cyrillic.
    QFont font;
    font.setFamilies(QStringList{QStringLiteral("Public Sans"), QStringLiteral("Noto Sans"),
                                 QStringLiteral("Noto Naskh Arabic")} + cjk +
                     QStringList{QStringLiteral("Noto Sans Bengali"), QStringLiteral("Noto Sans Devanagari")});
    font.setPixelSize(14);
    return font;
}

QFont themeFont(int pixelSize, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

} // namespace kestrum
