#include "exchange/pdf/document_fonts.h"

#include "core/paths.h"

#include <QFile>
#include <QFontDatabase>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <array>

namespace kestrum {

namespace {

// Any real font file is far smaller; a larger file is not one of ours.
constexpr qint64 largestFontFile = 16 * 1024 * 1024;

// The one process-wide font set. Two loads racing both register the faces
// and the later one stays; both sets name the same families.
std::optional<DocumentFontSet> &fontSlot()
{
    static std::optional<DocumentFontSet> slot;
    return slot;
}

QByteArray readFontFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > largestFontFile)
        return {};
    return file.readAll();
}

} // namespace

QCoro::Task<std::optional<DocumentFontSet>> loadDocumentFonts()
{
    co_return co_await loadDocumentFonts(QDir(dataDirectory().filePath(QStringLiteral("assets"))));
}

QCoro::Task<std::optional<DocumentFontSet>> loadDocumentFonts(QDir assetsFolder)
{
    if (fontSlot())
        co_return fontSlot();

    // In the order fallback, regular, bold.
    const std::array<QString, 3> paths{assetsFolder.filePath(documentFallbackFontAsset),
                                       assetsFolder.filePath(documentRegularFontAsset),
                                       assetsFolder.filePath(documentBoldFontAsset)};
    const std::array<QByteArray, 3> files = co_await QtConcurrent::run([paths] {
        return std::array<QByteArray, 3>{readFontFile(paths[0]), readFontFile(paths[1]),
                                         readFontFile(paths[2])};
    });

    std::array<int, 3> ids{-1, -1, -1};
    std::array<QString, 3> families;
    bool complete = true;
    for (size_t i = 0; i < files.size() && complete; ++i) {
        if (files[i].isEmpty()) {
            complete = false;
            break;
        }
        ids[i] = QFontDatabase::addApplicationFontFromData(files[i]);
        const QStringList names = ids[i] >= 0 ? QFontDatabase::applicationFontFamilies(ids[i]) : QStringList();
        if (names.isEmpty())
            complete = false;
        else
            families[i] = names.first();
    }
    if (!complete) {
        // Nothing of a failed load stays behind.
        for (int id : ids) {
            if (id >= 0)
                QFontDatabase::removeApplicationFont(id);
        }
        co_return std::nullopt;
    }

    fontSlot() = DocumentFontSet{families[1], families[2], QStringList{families[0]}};
    co_return fontSlot();
}

pdf::TextTheme documentTextTheme(const std::optional<DocumentFontSet> &fonts)
{
    if (!fonts)
        return {};
    return pdf::TextTheme{fonts->regular, fonts->bold, fonts->fallback};
}

} // namespace kestrum
