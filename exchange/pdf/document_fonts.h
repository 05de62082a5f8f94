// The faces printed documents are drawn in: Public Sans regular and bold,
// with Noto Naskh Arabic, then the system's Noto Sans (Cyrillic, Greek), as
// the fallbacks for characters they lack. Loaded
// from the application's assets once per process; until a load succeeds
// documents are drawn in the platform's default face.
#pragma once

#include "exchange/pdf/text_style.h"

#include <QDir>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace kestrum {

struct DocumentFontSet {
    QString regular;         // family of the regular face
    QString bold;            // family of the bold face
    QStringList fallback;    // families of the fallback faces, in order
};

inline const QString documentRegularFontAsset = QStringLiteral("packages/tolvern_core/fonts/PublicSans-Regular.ttf");
inline const QString documentBoldFontAsset = QStringLiteral("packages/tolvern_core/fonts/PublicSans-Bold.ttf");
inline const QString documentFallbackFontAsset =
    QStringLiteral("packages/tolvern_records/fonts/NotoNaskhArabic-Regular.ttf");

// The font set made by the first load that succeeded; nothing when no load
// has succeeded yet. A failed load keeps nothing, so the next one tries the
// assets again.
QCoro::Task<std::optional<DocumentFontSet>> loadDocumentFonts();
// The same from another assets folder (the one the asset paths are
// relative to).
QCoro::Task<std::optional<DocumentFontSet>> loadDocumentFonts(QDir assetsFolder);

// The text theme of a font set; the platform's default face for none.
pdf::TextTheme documentTextTheme(const std::optional<DocumentFontSet> &fonts);

} // namespace kestrum
