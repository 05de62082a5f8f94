/*
 * Runs three steps in order, load, resolve and call, and stops at the first that fails, with its
 * own StartResult and a text in *error, which stays untouched on success.
 */
#include "host/host_loader.h"

#include <QDir>
#include <QLibrary>

namespace kestrum::host {

QString applicationLibraryPath(const QString &programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral("data/app.so"));
}

StartResult startApplication(const QString &programFolder, QString *error)
{
    // The library stays loaded for the life of the process.
    auto *library = new QLibrary(applicationLibraryPath(programFolder));
    if (!library->load()) {
        *error = library->errorString();
        return StartResult::LibraryMissing;
    }
    // The cast is unchecked, so the exported function must match EntryPoint exactly.
    auto entry = reinterpret_cast<EntryPoint>(library->resolve(entryPointName));
    if (!entry) {
        *error = library->errorString();
        return StartResult::EntryMissing;
    }
    if (!entry()) {
        *error = QStringLiteral("the main window could not be created");
        return StartResult::WindowFailed;
    }
    return StartResult::Started;
}

} // namespace kestrum::host
