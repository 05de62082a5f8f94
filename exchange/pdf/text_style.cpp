#include "exchange/pdf/text_style.h"

namespace kestrum::pdf {

QFont TextTheme::font(const TextStyle &style) const
{
    QFont font;
    const QString &family = style.bold ? boldFamily : regularFamily;
    if (!family.isEmpty()) {
        // The fallback is named explicitly so that a script the main face
        // lacks is drawn in our own fallback face and never in whatever the
        // system would pick.
        QStringList families{family};
        families += fallbackFamilies;
        font.setFamilies(families);
    }
    font.setPointSizeF(style.size);
    font.setWeight(style.bold ? QFont::Bold : QFont::Normal);
    font.setItalic(false);
    // Layout happens at 72 dots per inch; hinting would round advances to
    // whole points and make wrapping depend on the measuring device.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    return font;
}

} // namespace kestrum::pdf
