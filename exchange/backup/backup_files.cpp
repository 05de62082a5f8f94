/*
 * Passes the backup's open and save requests to the shared file dialogs. Picking with a limit of
 * its own runs here, from path to size check to bytes, and a cancelled dialog ends it with an
 * empty result.
 */
#include "exchange/backup/backup_files.h"

#include <QFileInfo>

namespace kestrum {

namespace {

// Shown in whole megabytes, rounded down: 15728640 bytes reads as 15.
FileError tooLarge(qint64 limit)
{
    return FileError(QStringLiteral("The file is larger than {n} MB."),
                     {{QStringLiteral("n"), Value(limit / (1024 * 1024))}});
}

} // namespace

QCoro::Task<std::optional<PickedFile>> pickFile(QStringList extensions)
{
    co_return co_await pickLimitedFile(std::move(extensions));
}

QCoro::Task<std::optional<PickedFile>> pickFile(QStringList extensions, qint64 limit)
{
    const auto binding = fileDialogBinding();
    if (!binding)
        throw FileError(QStringLiteral("No file dialog is available."));
    const std::optional<QString> path = co_await binding->chooseOpenPath(std::move(extensions));
    if (!path)
        co_return std::nullopt;
    const std::optional<qint64> size = co_await pickedFileSize(*path);
    // An unknown size passes here; a known one over the limit is refused before the bytes are
    // read.
    if (size && *size > limit)
        throw tooLarge(limit);
    QByteArray bytes = co_await readPickedBytes(*path);
    // The file may have grown since its size was read, or its size was
    // not known.
    if (bytes.size() > limit)
        throw tooLarge(limit);
    co_return PickedFile{QFileInfo(*path).fileName(), std::move(bytes)};
}

QCoro::Task<bool> saveFileAs(QString suggestedName, QByteArray bytes)
{
    co_return co_await saveBytesAs(std::move(suggestedName), std::move(bytes));
}

} // namespace kestrum
