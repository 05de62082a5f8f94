#include "exchange/pdf/document_fonts.h"

#include "core/paths.h"

#include <QFile>
#include <QFontDatabase>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>


namespace kestrum {

namespace {

const QString matchingSansFamily = QStringLiteral("Noto Sans");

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

QList<QByteArray> readFontFiles(const QStringList &paths)
{
    QList<QByteArray> files;
    for (const QString &path : paths)
        files.append(readFontFile(path));
    return files;
}

// Registers the faces in the order fallback, regular, bold; all of them or
// none.
std::optional<DocumentFontSet> registerFonts(const QList<QByteArray> &files)
{
    QList<int> ids;
    QStringList families;
    bool complete = files.size() == 3;
    for (const QByteArray &file : files) {
        if (!complete || file.isEmpty()) {
            complete = false;
            break;
        }
        const int id = QFontDatabase::addApplicationFontFromData(file);
        const QStringList names = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        if (id >= 0)
            ids.append(id);
        if (names.isEmpty()) {
            complete = false;
            break;
        }
        families.append(names.first());
    }
    if (!complete) {
        // Nothing of a failed load stays behind.
        for (int id : std::as_const(ids))
            QFontDatabase::removeApplicationFont(id);
        return std::nullopt;
    }
    DocumentFontSet fonts;
    fonts.regular = families[1];
    fonts.bold = families[2];
    // Letters that neither face has outside Arabic script (Cyrillic,
    // Greek) come from the system's Noto Sans, a sans drawn like ours,
    // rather than from whatever face the system would pick.
    fonts.fallback = QStringList{families[0], matchingSansFamily};
    return fonts;
}

} // namespace

QCoro::Task<std::optional<DocumentFontSet>> loadDocumentFonts()
{
    co_return co_await loadDocumentFonts(QDir(dataDirectory().filePath(QStringLiteral("assets"))));
}

QCoro::Task<std::optional<DocumentFontSet>> loadDocumentFonts(QDir assetsFolder)
{
    // A copy: QCoro's co_return moves from any non-const lvalue it is
    // handed, which would empty the slot.
    if (fontSlot())
        co_return std::optional<DocumentFontSet>(fontSlot());

    QStringList paths;
    paths << assetsFolder.filePath(documentFallbackFontAsset) << assetsFolder.filePath(documentRegularFontAsset)
          << assetsFolder.filePath(documentBoldFontAsset);
    const QList<QByteArray> files = co_await QtConcurrent::run(readFontFiles, paths);
    std::optional<DocumentFontSet> fonts = registerFonts(files);
    if (fonts)
        fontSlot() = fonts;
    co_return fonts;
}

pdf::TextTheme documentTextTheme(const std::optional<DocumentFontSet> &fonts)
{
    if (!fonts)
        return {};
    return pdf::TextTheme{fonts->regular, fonts->bold, fonts->fallback};
}

} // namespace kestrum
