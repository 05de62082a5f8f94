/*
 * Runs the blocking file work of picking and saving on Qt's global thread pool, while the dialogs
 * are awaited directly. A pick goes from the chosen path through the size check to the read; a
 * save goes from the chosen path to the write. The pool functions report failure as an empty
 * optional or false, and the awaiting coroutine turns that into a FileError where one is due. The
 * installed binding is shared state without a lock, so set and fetch it on one thread.
 */
#include "exchange/files/file_dialogs.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

namespace kestrum {

namespace {

// Returned by reference so that the getter and the setter work on the same pointer, which is
// created null on first use.
std::shared_ptr<FileDialogBinding> &bindingSlot()
{
    static std::shared_ptr<FileDialogBinding> slot;
    return slot;
}

std::optional<qint64> sizeOf(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    return info.size();
}

std::optional<QByteArray> readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // QFile::readAll returns the bytes it got before an error, so only this check tells a cut-off
    // read from a short or empty file.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

bool writeWhole(const QString &path, const QByteArray &bytes)
{
    // QSaveFile writes beside the target and moves it into place, so a
    // failed write never leaves half a file under the chosen name.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    // The move into place happens here and can still fail, so its result decides.
    return file.commit();
}

std::shared_ptr<FileDialogBinding> requireBinding()
{
    auto binding = fileDialogBinding();
    if (!binding)
        throw FileError(QStringLiteral("No file dialog is available."));
    return binding;
}

} // namespace

std::shared_ptr<FileDialogBinding> fileDialogBinding()
{
    return bindingSlot();
}

void setFileDialogBinding(std::shared_ptr<FileDialogBinding> binding)
{
    bindingSlot() = std::move(binding);
}

QCoro::Task<std::optional<qint64>> pickedFileSize(QString path)
{
    co_return co_await QtConcurrent::run(sizeOf, path);
}

QCoro::Task<QByteArray> readPickedBytes(QString path)
{
    const std::optional<QByteArray> bytes = co_await QtConcurrent::run(readAll, path);
    if (!bytes)
        throw FileError(QStringLiteral("The file could not be read."));
    co_return *bytes;
}

QCoro::Task<std::optional<PickedFile>> pickLimitedFile(QStringList extensions)
{
    // The binding is held for the whole pick, so a dialog under way keeps it.
    const auto binding = requireBinding();
    const std::optional<QString> path = co_await binding->chooseOpenPath(std::move(extensions));
    if (!path)
        co_return std::nullopt;
    const std::optional<qint64> size = co_await pickedFileSize(*path);
    // Exactly 15728640 bytes still pass. An unknown size passes too, and the read below then
    // reports the failure.
    if (size && *size > pickedFileLimit)
        throw FileError(QStringLiteral("The file is larger than 15 MB."));
    QByteArray bytes = co_await readPickedBytes(*path);
    co_return PickedFile{QFileInfo(*path).fileName(), std::move(bytes)};
}

QCoro::Task<> writeSavedFile(QString path, QByteArray bytes)
{
    const bool written = co_await QtConcurrent::run(writeWhole, path, bytes);
    if (!written)
        throw FileError(QStringLiteral("Could not save {name}."), {{QStringLiteral("name"), QFileInfo(path).fileName()}});
}

QCoro::Task<bool> saveBytesAs(QString suggestedName, QByteArray bytes)
{
    const auto binding = requireBinding();
    const std::optional<QString> path = co_await binding->chooseSavePath(std::move(suggestedName));
    if (!path)
        co_return false;
    // A failed write leaves as an exception, so false can only mean a cancelled dialog.
    co_await writeSavedFile(*path, std::move(bytes));
    co_return true;
}

} // namespace kestrum
