// The application's typeface: Public Sans for Latin text, with explicit
// fallbacks: Noto Sans for the Cyrillic, Greek and other letters Public Sans
// lacks, then Arabic script (Arabic and Urdu), Chinese, Japanese, Korean,
// Bengali and Devanagari.
#pragma once

#include <QFont>
#include <QString>

namespace kestrum {

// Registers the bundled font files once; missing files are skipped.
void loadApplicationFonts();
// The base font (14 px) for the UI language: Public Sans, then Noto Sans,
// then Noto Naskh Arabic, then the Noto CJK face that suits the language, then Noto Sans
// Bengali and Noto Sans Devanagari.
QFont applicationFont(const QString &languageCode);
// The application's current font at another pixel size and weight.
QFont themeFont(int pixelSize, QFont::Weight weight = QFont::Normal);

} // namespace kestrum
