#include "core/durable_file.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <system_error>

#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kestrum {

namespace file_store_detail {

std::atomic<int> fileChangesLeft{-1};

// Whether the next file change may go ahead (see stopFileChangesAfter).
bool mayChangeFiles()
{
    int left = fileChangesLeft.load();
    while (left > 0 && !fileChangesLeft.compare_exchange_weak(left, left - 1)) {
    }
    return left != 0;
}

QString describeFailure(const QString &path, const QString &reason)
{
    return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reason);
}

// Runs on a worker thread; the failure's message, or empty on success.
QString createFolder(const QString &path)
{
    std::error_code code;
    std::filesystem::create_directories(nativePath(path), code);
    if (!code && !QFileInfo(path).isDir())
        code = std::make_error_code(std::errc::not_a_directory);
    return code ? describeFailure(path, QString::fromLocal8Bit(code.message())) : QString();
}

#ifndef _WIN32
namespace {

bool isDiskFull(int error)
{
    return error == ENOSPC || error == EDQUOT;
}

} // namespace

std::filesystem::path nativePath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// Pushes the file's bytes to the disk itself, not just the OS cache, so that
// the rename below never makes a half-written document current.
QString syncToDisk(QFile &file)
{
    if (::fsync(file.handle()) != 0)
        return qt_error_string(errno);
    return QString();
}

// Moves the file onto the other name in one step, replacing it; the move
// is made durable by syncFolder (Windows writes it through at once).
QString moveIntoPlace(const QString &from, const QString &to)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return qt_error_string(errno);
    return QString();
}

// Makes the moves and removals made in the folder durable. A failure here
// leaves them made, so it is not reported.
void syncFolder(const QString &folder)
{
    const int handle = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (handle >= 0) {
        ::fsync(handle);
        ::close(handle);
    }
}

// Writes all the bytes to the new temporary file and flushes them to the
// disk. A short write is followed by another, so a disk that fills up part
// way reports why instead of a count that fell short.
std::optional<WriteFailure> writeTemporary(const QString &temporary, const QByteArray &bytes)
{
    const auto failure = [](int error) { return WriteFailure{qt_error_string(error), isDiskFull(error)}; };
    // Created anew, never opened through a name someone left there: a pipe
    // of that name would hold the write for ever.
    const int handle = ::open(QFile::encodeName(temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (handle < 0)
        return failure(errno);
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(handle, bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            const int error = count < 0 ? errno : ENOSPC;
            ::close(handle);
            return failure(error);
        }
        written += qsizetype(count);
    }
    if (::fsync(handle) != 0) {
        const int error = errno;
        ::close(handle);
        return failure(error);
    }
    if (::close(handle) != 0)
        return failure(errno);
    return std::nullopt;
}
#endif

QString replaceFile(const QString &from, const QString &to)
{
    const QString error = moveIntoPlace(from, to);
    if (error.isEmpty())
        syncFolder(QFileInfo(to).absolutePath());
    return error;
}

// Runs on a worker thread; the failure, or nothing on success.
std::optional<WriteFailure> writeFile(const QString &path, const QByteArray &bytes)
{
    if (!mayChangeFiles())
        return WriteFailure{writesStopped, false};
    const QString temporary = path + QStringLiteral(".tmp");
    // A temporary file left by a failed write is ours to replace.
    QFile::remove(temporary);
    if (std::optional<WriteFailure> failure = writeTemporary(temporary, bytes)) {
        QFile::remove(temporary);
        failure->message = describeFailure(temporary, failure->message);
        return failure;
    }

    const QString error = replaceFile(temporary, path);
    if (!error.isEmpty()) {
        QFile::remove(temporary);
        return WriteFailure{describeFailure(path, error), false};
    }
    return std::nullopt;
}

QString temporaryOf(const QString &path)
{
    return path + QStringLiteral(".tmp");
}

} // namespace file_store_detail

} // namespace kestrum
