// The Windows forms of the file store's system calls; the other systems'
// forms are in durable_file.cpp and file_store_read.cpp.
#ifdef _WIN32

#include "core/durable_file.h"
#include "core/file_store_read.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <io.h>
#include <windows.h>

namespace kestrum::file_store_detail {

namespace {

// Both codes count as a full disk; the answer becomes the disk-full flag of writeTemporary's
// WriteFailure.
bool isDiskFull(DWORD error)
{
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
}

} // namespace

// Goes through UTF-16, so names outside the current code page survive.
std::filesystem::path nativePath(const QString &path)
{
    return std::filesystem::path(path.toStdWString());
}

DocumentRead::State openRegularFile(const QString &path, QFile &file)
{
    const QFileInfo info(path);
    if (!info.exists())
        return DocumentRead::State::Missing;
    // Checked before opening, so a folder in the file's place gives Unreadable rather than
    // Missing.
    if (!info.isFile())
        return DocumentRead::State::Unreadable;
    file.setFileName(path);
    return file.open(QIODevice::ReadOnly) ? DocumentRead::State::Text : DocumentRead::State::Unreadable;
}

// Flushes only what Windows already has: bytes still in QFile's own buffer must be flushed first,
// or the file opened Unbuffered. Empty means success.
QString syncToDisk(QFile &file)
{
    const HANDLE handle = HANDLE(_get_osfhandle(file.handle()));
    if (handle == INVALID_HANDLE_VALUE || !FlushFileBuffers(handle))
        return qt_error_string(int(GetLastError()));
    return QString();
}

QString moveIntoPlace(const QString &from, const QString &to)
{
    const std::wstring source = QDir::toNativeSeparators(from).toStdWString();
    const std::wstring target = QDir::toNativeSeparators(to).toStdWString();
    // A virus scanner or indexer may hold the target open for a moment.
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return QString();
        const DWORD error = GetLastError();
        // Only these two errors are retried: 21 tries with 20 pauses of 50 ms, so a lasting denial
        // is reported after about a second.
        if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) || attempt >= 20)
            return qt_error_string(int(error));
        QThread::msleep(50);
    }
}

// Does nothing here; moveIntoPlace asks for write-through on the move itself.
void syncFolder(const QString &folder)
{
    Q_UNUSED(folder);
}

std::optional<WriteFailure> writeTemporary(const QString &temporary, const QByteArray &bytes)
{
    QFile file(temporary);
    // NewOnly fails when the file exists, so callers remove a leftover first. A failure further
    // down leaves the partial file for the caller to remove.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return WriteFailure{file.errorString(), isDiskFull(GetLastError())};
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 count = file.write(bytes.constData() + written, bytes.size() - written);
        // Zero counts as failure too, or the loop would never end.
        if (count <= 0)
            return WriteFailure{file.errorString(), isDiskFull(GetLastError())};
        written += count;
    }
    if (const QString error = syncToDisk(file); !error.isEmpty())
        return WriteFailure{error, isDiskFull(GetLastError())};
    file.close();
    if (file.error() != QFileDevice::NoError)
        return WriteFailure{file.errorString(), false};
    return std::nullopt;
}

} // namespace kestrum::file_store_detail

#endif
