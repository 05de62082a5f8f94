#include "core/file_store.h"

#include "core/clock.h"
#include "core/side_by_side.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QScopeGuard>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QPromise>
#include <QStandardPaths>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kestrum {

namespace {

QString syncToDisk(QFile &file);

std::atomic<int> fileChangesLeft{-1};

// Whether the next file change may go ahead (see stopFileChangesAfter).
bool mayChangeFiles()
{
    int left = fileChangesLeft.load();
    while (left > 0 && !fileChangesLeft.compare_exchange_weak(left, left - 1)) {
    }
    return left != 0;
}

const QString writesStopped = QStringLiteral("writes stopped");

bool isLowerOrDigit(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}

QString describeFailure(const QString &path, const QString &reason)
{
    return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reason);
}

std::filesystem::path nativePath(const QString &path)
{
#ifdef _WIN32
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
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

// Opens the file for reading when it is a regular file; a pipe, a device
// or a folder in its place is never opened for reading (a pipe would hold
// the read for ever). The state is Missing or Unreadable when it fails.
DocumentRead::State openRegularFile(const QString &path, QFile &file)
{
#ifdef _WIN32
    const QFileInfo info(path);
    if (!info.exists())
        return DocumentRead::State::Missing;
    if (!info.isFile())
        return DocumentRead::State::Unreadable;
    file.setFileName(path);
    return file.open(QIODevice::ReadOnly) ? DocumentRead::State::Text : DocumentRead::State::Unreadable;
#else
    // Not blocking: opening a pipe for reading would otherwise wait for a
    // writer. The flag does not change how a regular file is read.
    const int handle = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0)
        return errno == ENOENT ? DocumentRead::State::Missing : DocumentRead::State::Unreadable;
    struct stat status;
    if (::fstat(handle, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(handle);
        return DocumentRead::State::Unreadable;
    }
    if (!file.open(handle, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(handle);
        return DocumentRead::State::Unreadable;
    }
    return DocumentRead::State::Text;
#endif
}

// Opens the document's file for a read: a regular file within the size
// limit. The state is Text when it is open, with its size.
DocumentRead::State openDocumentFile(const QString &path, QFile &file, qint64 &size)
{
    using State = DocumentRead::State;
    if (const State opened = openRegularFile(path, file); opened != State::Text)
        return opened;
    size = file.size();
    if (size < 0)
        return State::Unreadable;
    if (size > maxDocumentBytes)
        return State::Unusable;
    return State::Text;
}

// Runs on a worker thread.
DocumentRead readFile(const QString &path, FileStore::Utf8Check utf8)
{
    using State = DocumentRead::State;
    QFile file;
    qint64 size = 0;
    if (const State opened = openDocumentFile(path, file, size); opened != State::Text)
        return {opened, {}};
    // The spare room after the text lets the JSON parser read it in place.
    QByteArray bytes;
    bytes.reserve(qsizetype(size) + qsizetype(simdjson::SIMDJSON_PADDING));
    bytes.resize(qsizetype(size));
    if (size > 0 && file.read(bytes.data(), size) != size)
        return {State::Unreadable, {}};
    if (!file.atEnd())
        return {State::Unreadable, {}}; // grew while being read: not one consistent document
    if (utf8 == FileStore::Utf8Check::Checked && !simdjson::validate_utf8(bytes.constData(), size_t(size)))
        return {State::Unusable, {}};
    return {State::Text, std::move(bytes)};
}

// Runs on a worker thread. Once the sink finds the bytes damaged, the rest
// is still read (into a scratch piece), so that a file that cannot be read
// to its end is told apart as a whole read tells it.
PiecewiseRead readFileInPieces(const QString &path, const std::shared_ptr<DocumentSink> &sink, qsizetype pieceSize)
{
    using State = DocumentRead::State;
    QFile file;
    qint64 size = 0;
    if (const State opened = openDocumentFile(path, file, size); opened != State::Text)
        return {opened, 0};
    if (size > 0)
        sink->begin(size);
    bool taking = true;
    std::unique_ptr<char[]> scratch;
    for (qint64 done = 0; done < size;) {
        const qsizetype piece = qsizetype(std::min<qint64>(pieceSize, size - done));
        if (!taking && !scratch)
            scratch = std::make_unique_for_overwrite<char[]>(size_t(pieceSize));
        char *into = taking ? sink->space(piece) : scratch.get();
        if (file.read(into, piece) != piece)
            return {State::Unreadable, 0};
        done += piece;
        taking = taking && sink->take(piece);
    }
    if (!file.atEnd())
        return {State::Unreadable, 0}; // grew while being read: not one consistent document
    if (size > 0 && (!taking || !sink->finish()))
        return {State::Unusable, size};
    return {State::Text, size};
}

// Whether the two open files hold the same bytes; both are read from
// where they stand.
bool sameBytes(QFile &one, QFile &other)
{
    constexpr qint64 chunk = 1 << 20;
    QByteArray left(chunk, Qt::Uninitialized);
    QByteArray right(chunk, Qt::Uninitialized);
    for (;;) {
        const qint64 read = one.read(left.data(), chunk);
        if (read < 0 || other.read(right.data(), read) != read)
            return false;
        if (read == 0)
            return other.atEnd();
        if (std::memcmp(left.constData(), right.constData(), size_t(read)) != 0)
            return false;
    }
}

// Runs on a worker thread: copies the file to "<file>.damaged-<stamp>"
// unless a copy with its bytes is already there. Never writes over an
// existing file. The copy that holds the bytes ("" when there is no file to
// keep), or nothing when they could not be kept.
std::optional<QString> keepCopy(const QString &path, const QString &stamp)
{
    QFile source;
    const DocumentRead::State opened = openRegularFile(path, source);
    if (opened == DocumentRead::State::Missing)
        return QString();
    if (opened != DocumentRead::State::Text)
        return std::nullopt;
    const qint64 size = source.size();

    const QFileInfo info(path);
    const QString prefix = info.fileName() + QStringLiteral(".damaged-");
    const QDir folder = info.absoluteDir();
    const QStringList kept = folder.entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString &name : kept) {
        QFile copy(folder.filePath(name));
        if (copy.size() != size || !copy.open(QIODevice::ReadOnly) || !source.seek(0))
            continue;
        if (sameBytes(source, copy))
            return copy.fileName();
    }

    // The first free name: the time of the copy, then a number after it.
    const QString base = path + QStringLiteral(".damaged-") + stamp;
    QFile copy;
    for (int attempt = 1;; ++attempt) {
        copy.setFileName(attempt == 1 ? base : base + QLatin1Char('-') + QString::number(attempt));
        if (copy.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            break;
        if (!copy.exists() || attempt >= 1000)
            return std::nullopt;
    }
    bool copied = source.seek(0);
    constexpr qint64 chunk = 1 << 20;
    QByteArray buffer(chunk, Qt::Uninitialized);
    while (copied) {
        const qint64 read = source.read(buffer.data(), chunk);
        if (read <= 0) {
            copied = read == 0 && source.atEnd();
            break;
        }
        copied = copy.write(buffer.constData(), read) == read;
    }
    copied = copied && copy.flush() && syncToDisk(copy).isEmpty();
    copy.close();
    copied = copied && copy.error() == QFileDevice::NoError;
    if (!copied) {
        copy.remove();
        return std::nullopt;
    }
    return copy.fileName();
}

// Pushes the file's bytes to the disk itself, not just the OS cache, so that
// the rename below never makes a half-written document current.
QString syncToDisk(QFile &file)
{
#ifdef _WIN32
    const HANDLE handle = HANDLE(_get_osfhandle(file.handle()));
    if (handle == INVALID_HANDLE_VALUE || !FlushFileBuffers(handle))
        return qt_error_string(int(GetLastError()));
#else
    if (::fsync(file.handle()) != 0)
        return qt_error_string(errno);
#endif
    return QString();
}

// Moves the file onto the other name in one step, replacing it; the move
// is made durable by syncFolder (Windows writes it through at once).
QString moveIntoPlace(const QString &from, const QString &to)
{
#ifdef _WIN32
    const std::wstring source = QDir::toNativeSeparators(from).toStdWString();
    const std::wstring target = QDir::toNativeSeparators(to).toStdWString();
    // A virus scanner or indexer may hold the target open for a moment.
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return QString();
        const DWORD error = GetLastError();
        if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) || attempt >= 20)
            return qt_error_string(int(error));
        QThread::msleep(50);
    }
#else
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return qt_error_string(errno);
    return QString();
#endif
}

// Makes the moves and removals made in the folder durable. A failure here
// leaves them made, so it is not reported.
void syncFolder(const QString &folder)
{
#ifdef _WIN32
    Q_UNUSED(folder);
#else
    const int handle = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (handle >= 0) {
        ::fsync(handle);
        ::close(handle);
    }
#endif
}

QString replaceFile(const QString &from, const QString &to)
{
    const QString error = moveIntoPlace(from, to);
    if (error.isEmpty())
        syncFolder(QFileInfo(to).absolutePath());
    return error;
}

// A write that failed: the system's message and whether the disk is full.
struct WriteFailure {
    QString message;
    bool diskFull = false;
    // Not written because another document of its change failed.
    bool withOthers = false;
};

#ifdef _WIN32
bool isDiskFull(DWORD error)
{
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
}
#else
bool isDiskFull(int error)
{
    return error == ENOSPC || error == EDQUOT;
}
#endif

// Writes all the bytes to the new temporary file and flushes them to the
// disk. A short write is followed by another, so a disk that fills up part
// way reports why instead of a count that fell short.
std::optional<WriteFailure> writeTemporary(const QString &temporary, const QByteArray &bytes)
{
#ifdef _WIN32
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return WriteFailure{file.errorString(), isDiskFull(GetLastError())};
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 count = file.write(bytes.constData() + written, bytes.size() - written);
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
#else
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
#endif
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

QString markerPath(const QString &folder)
{
    return folder + QLatin1Char('/') + changeMarkerName;
}

// A file of a change: the document's file and its text.
struct ChangeFile {
    QString path;
    QByteArray bytes;
};

// Runs on a worker thread: writes the files as one change (see
// FileStore::writeTogether) and gives each one's failure, if any.
//
// The marker is the point of no return: before it is in place a crash
// leaves every document as it was (the files beside them are ignored and
// replaced by the next write); once it is, the change is finished, here or
// by the next start, so it rolls forward.
std::vector<std::optional<WriteFailure>> writeChange(const QString &folder, const std::vector<ChangeFile> &files)
{
    const size_t count = files.size();
    std::vector<std::optional<WriteFailure>> failures(count);
    // The process "died" here (a test's stop): nothing more is touched.
    const auto stoppedFrom = [&](size_t first) {
        for (size_t i = first; i < count; ++i)
            failures[i] = WriteFailure{writesStopped};
        return failures;
    };
    // The same before the marker: nothing of the change is in place, so
    // the first document carries the stop and the others are held back
    // with it.
    const auto stoppedBeforeMarker = [&] {
        for (size_t i = 0; i < count; ++i)
            failures[i] = i == 0 ? WriteFailure{writesStopped} : WriteFailure{QString(), false, true};
        return failures;
    };
    // Nothing of the change is in place: the files written beside go, the
    // documents stay as they were.
    const auto abandon = [&](size_t failed, const WriteFailure &why) {
        for (size_t i = 0; i < count; ++i) {
            QFile::remove(temporaryOf(files[i].path));
            failures[i] = i == failed ? why : WriteFailure{QString(), false, true};
        }
        return failures;
    };

    // The files beside are written side by side, each flushed on a thread
    // of its own: a restore's large tables then wait for the disk together
    // rather than one after another.
    std::vector<std::optional<WriteFailure>> sideFailures(count);
    std::atomic<bool> stopped{false};
    const auto writeSide = [&](size_t i) {
        if (!mayChangeFiles()) {
            stopped = true;
            return;
        }
        const QString side = temporaryOf(files[i].path);
        QFile::remove(side); // one left by a failed write is ours to replace
        if (std::optional<WriteFailure> failure = writeTemporary(side, files[i].bytes)) {
            failure->message = describeFailure(side, failure->message);
            sideFailures[i] = std::move(failure);
        }
    };
    std::vector<std::function<void()>> writes;
    for (size_t i = 0; i < count; ++i)
        writes.push_back([&writeSide, i] { writeSide(i); });
    runSideBySide(writes);
    if (stopped)
        return stoppedBeforeMarker();
    for (size_t i = 0; i < count; ++i) {
        if (sideFailures[i])
            return abandon(i, *sideFailures[i]);
    }

    if (!mayChangeFiles())
        return stoppedBeforeMarker();
    QByteArray names;
    for (const ChangeFile &file : files)
        names.append(QFileInfo(file.path).fileName().toUtf8()).append('\n');
    const QString marker = markerPath(folder);
    const QString markerSide = temporaryOf(marker);
    QFile::remove(markerSide);
    if (std::optional<WriteFailure> failure = writeTemporary(markerSide, names)) {
        QFile::remove(markerSide);
        failure->message = describeFailure(markerSide, failure->message);
        return abandon(0, *failure);
    }
    if (const QString error = moveIntoPlace(markerSide, marker); !error.isEmpty()) {
        QFile::remove(markerSide);
        return abandon(0, WriteFailure{describeFailure(marker, error)});
    }
    syncFolder(folder);

    // A move that fails here (a folder in the document's place) cannot undo
    // the moves before it: that document keeps its old text and reports the
    // failure, the others are in place.
    for (size_t i = 0; i < count; ++i) {
        if (!mayChangeFiles())
            return stoppedFrom(i);
        const QString side = temporaryOf(files[i].path);
        if (const QString error = moveIntoPlace(side, files[i].path); !error.isEmpty()) {
            QFile::remove(side);
            failures[i] = WriteFailure{describeFailure(files[i].path, error)};
        }
    }
    syncFolder(folder);
    if (!mayChangeFiles())
        return failures; // the change is made; the next start removes the marker
    QFile::remove(marker);
    syncFolder(folder);
    return failures;
}

// Runs on a worker thread when the folder is first used: finishes a change
// that the process died in after its marker was written, by moving every
// file it names that is still beside its document into place, then removes
// the marker. The failure's message, or empty.
QString finishChange(const QString &folder)
{
    // The first reads of a start ask for the folder side by side: one of
    // them finishes the change, and the others wait for it before they read.
    static QMutex finishing;
    const QMutexLocker lock(&finishing);
    const QString marker = markerPath(folder);
    QFile file(marker);
    if (!file.exists())
        return QString();
    if (!file.open(QIODevice::ReadOnly))
        return describeFailure(marker, file.errorString());
    const QByteArray names = file.read(1 << 20);
    file.close();
    for (const QByteArray &line : names.split('\n')) {
        const QString name = QString::fromUtf8(line);
        // Only plain file names of this folder, as the change wrote them.
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
            || name.startsWith(QLatin1Char('.')))
            continue;
        const QString target = folder + QLatin1Char('/') + name;
        const QString side = temporaryOf(target);
        if (!QFileInfo::exists(side))
            continue; // moved before the process died
        if (const QString error = moveIntoPlace(side, target); !error.isEmpty())
            return describeFailure(target, error);
    }
    syncFolder(folder);
    if (!QFile::remove(marker))
        return describeFailure(marker, file.errorString());
    syncFolder(folder);
    return QString();
}

// Runs on a worker thread when the folder is first used, once the change
// a crash interrupted is finished: every temporary file still there is
// left by a write that never ended (a kill, a power loss), and would
// otherwise stay for ever, as large as the document it was to become.
void removeLeftoverTemporaries(const QString &folder)
{
    const QFileInfoList leftovers =
        QDir(folder).entryInfoList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &leftover : leftovers) {
        if (!QFile::remove(leftover.filePath()))
            qWarning("A temporary file left by an unfinished write could not be removed: %s",
                     qPrintable(QDir::toNativeSeparators(leftover.filePath())));
    }
}

// Writes of one document run one after another in the order they were
// asked for: each takes its place before its first wait and starts only
// when the write before it has ended. So two persists that hold the same
// document never share its temporary file, and the later text wins.
struct WriteQueue {
    struct Last {
        quint64 ticket = 0;
        QFuture<void> done;
    };
    QMutex mutex;
    quint64 nextTicket = 1;
    QHash<QString, Last> last;
};

WriteQueue &writeQueue()
{
    static WriteQueue queue;
    return queue;
}

// Ends a write's place in the queue however the write ends.
class QueuePlace {
public:
    explicit QueuePlace(QString key) : m_key(std::move(key))
    {
        m_done.start();
        WriteQueue &queue = writeQueue();
        QMutexLocker lock(&queue.mutex);
        if (auto found = queue.last.constFind(m_key); found != queue.last.cend())
            m_previous = found->done;
        m_ticket = queue.nextTicket++;
        queue.last.insert(m_key, {m_ticket, m_done.future()});
    }

    ~QueuePlace()
    {
        m_done.finish();
        WriteQueue &queue = writeQueue();
        QMutexLocker lock(&queue.mutex);
        if (auto found = queue.last.find(m_key); found != queue.last.end() && found->ticket == m_ticket)
            queue.last.erase(found);
    }

    QueuePlace(const QueuePlace &) = delete;
    QueuePlace &operator=(const QueuePlace &) = delete;

    // The end of the write before this one, if one is still running.
    std::optional<QFuture<void>> previous() const { return m_previous; }

private:
    QString m_key;
    QPromise<void> m_done;
    std::optional<QFuture<void>> m_previous;
    quint64 m_ticket = 0;
};

// The folder that holds the store folder: the platform's per-user
// application data folder, unless one was set for tests.
QString baseFolder(const QString &override)
{
    return override.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) : override;
}

} // namespace

void stopFileChangesAfter(int count)
{
    fileChangesLeft = count;
}

QString checkDocumentName(const QString &name)
{
    bool valid = !name.isEmpty() && name.size() <= 64 && !name.contains(QStringLiteral(".."));
    for (qsizetype i = 0; valid && i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        valid = isLowerOrDigit(c) || (i > 0 && (c == u'.' || c == u'_' || c == u'-'));
    }
    if (!valid)
        throw std::invalid_argument(QStringLiteral("Invalid argument (name): \"%1\"").arg(name).toStdString());
    return name;
}

FileStore::FileStore(const QString &folderName) : m_folderName(checkDocumentName(folderName)) {}

void FileStore::setBaseDirectory(const QString &path)
{
    m_baseOverride = path;
    m_directory.reset();
    m_preparing.reset();
}

QString FileStore::folderPath() const
{
    const QString base = baseFolder(m_baseOverride);
    return base.isEmpty() ? QString() : base + QLatin1Char('/') + m_folderName;
}

QCoro::Task<QDir> FileStore::directory()
{
    if (m_directory)
        co_return *m_directory;
    const QString path = folderPath();
    if (path.isEmpty())
        throw FileWriteError("The folder for application data is not known");
    // Awaitables are named rather than awaited as temporaries: g++ 12 can
    // destroy a temporary of a co_await expression twice.
    // A change that a crash interrupted is finished before anything of the
    // folder is read or written.
    // The first reads ask side by side and share one preparation, so the
    // temporaries are removed once, before any write of this store begins.
    if (!m_preparing) {
        m_preparing = QtConcurrent::run([path] {
            const QString error = createFolder(path);
            if (error.isEmpty()) {
                if (const QString unfinished = finishChange(path); !unfinished.isEmpty())
                    qWarning("A change of several documents could not be finished: %s", qPrintable(unfinished));
                else
                    removeLeftoverTemporaries(path);
            }
            return error;
        });
    }
    QFuture<QString> preparing = *m_preparing;
    const QString error = co_await preparing;
    if (!error.isEmpty()) {
        m_preparing.reset(); // tried again at the next use
        throw FileWriteError(error.toStdString());
    }
    m_directory = QDir(path);
    co_return *m_directory;
}

QCoro::Task<std::optional<QString>> FileStore::remakeIfGone()
{
    if (!m_directory)
        co_return std::nullopt;
    const QString path = m_directory->path();
    QFuture<std::optional<QString>> remaking = QtConcurrent::run([path]() -> std::optional<QString> {
        if (QFileInfo(path).isDir())
            return std::nullopt;
        return createFolder(path);
    });
    const std::optional<QString> error = co_await remaking;
    if (!error)
        co_return std::nullopt;
    if (!error->isEmpty())
        throw FileWriteError(error->toStdString());
    co_return path;
}

QCoro::Task<QString> FileStore::fileFor(QString documentName)
{
    checkDocumentName(documentName);
    const QDir folder = co_await directory();
    co_return folder.filePath(documentName + QStringLiteral(".json"));
}

QCoro::Task<std::optional<QByteArray>> FileStore::readText(QString documentName)
{
    DocumentRead read = co_await readDocument(documentName);
    if (read.state != DocumentRead::State::Text)
        co_return std::nullopt;
    co_return std::move(read.bytes);
}

QCoro::Task<FileStore::PathToRead> FileStore::pathToRead(QString documentName)
{
    try {
        checkDocumentName(documentName);
    } catch (const std::invalid_argument &) {
        co_return PathToRead{}; // no document can have that name
    }
    QString path;
    try {
        // Named, not awaited as a temporary (see directory()).
        QCoro::Task<QString> finding = fileFor(documentName);
        path = co_await std::move(finding);
    } catch (const std::exception &) {
        // The folder is out of reach: whatever it holds cannot be read.
        co_return PathToRead{QString(), DocumentRead::State::Unreadable};
    }
    co_return PathToRead{path, DocumentRead::State::Text};
}

QCoro::Task<DocumentRead> FileStore::readDocument(QString documentName, Utf8Check utf8)
{
    const PathToRead found = co_await pathToRead(documentName);
    if (found.path.isEmpty())
        co_return DocumentRead{found.state, {}};
    QFuture<DocumentRead> reading = QtConcurrent::run(readFile, found.path, utf8);
    co_return co_await reading;
}

QCoro::Task<PiecewiseRead> FileStore::readDocumentInPieces(QString documentName, std::shared_ptr<DocumentSink> sink,
                                                           qsizetype pieceSize, std::function<void()> started)
{
    const auto tellStarted = qScopeGuard([&started] {
        if (started)
            started();
    });
    const PathToRead found = co_await pathToRead(documentName);
    if (found.path.isEmpty())
        co_return PiecewiseRead{found.state, 0};
    QFuture<PiecewiseRead> reading =
        QtConcurrent::run(readFileInPieces, found.path, sink, std::max<qsizetype>(pieceSize, 1));
    if (started)
        std::exchange(started, {})();
    co_return co_await reading;
}

QCoro::Task<std::optional<QString>> FileStore::keepAside(QString documentName)
{
    QString path;
    try {
        path = co_await fileFor(documentName);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
    const QString stamp = Clock::now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QFuture<std::optional<QString>> copying = QtConcurrent::run(keepCopy, path, stamp);
    co_return co_await copying;
}

QCoro::Task<> FileStore::writeText(QString documentName, QByteArray utf8)
{
    if (utf8.size() > maxDocumentBytes)
        throw DocumentTooLarge();
    checkDocumentName(documentName);

    const QueuePlace place(baseFolder(m_baseOverride) + QLatin1Char('/') + m_folderName + QLatin1Char('/') + documentName);
    if (std::optional<QFuture<void>> previous = place.previous())
        co_await *previous;

    const QString path = co_await fileFor(documentName);
    QFuture<std::optional<WriteFailure>> writing = QtConcurrent::run(writeFile, path, utf8);
    const std::optional<WriteFailure> failure = co_await writing;
    if (failure)
        throw FileWriteError(failure->message.toStdString(), path, failure->diskFull);
}

QCoro::Task<std::vector<std::exception_ptr>> FileStore::writeTogether(std::vector<DocumentText> documents)
{
    const size_t count = documents.size();
    std::vector<std::exception_ptr> outcome(count);
    // The failure of the document at failed; the others wait for the next
    // change.
    const auto failAt = [&outcome, count](size_t failed, std::exception_ptr error) {
        for (size_t i = 0; i < count; ++i)
            outcome[i] = i == failed ? error : std::make_exception_ptr(ChangeAbandoned());
    };
    // Checked before any file is touched: one bad document holds the whole
    // change back.
    for (size_t i = 0; i < count; ++i) {
        try {
            if (documents[i].utf8.size() > maxDocumentBytes)
                throw DocumentTooLarge();
            checkDocumentName(documents[i].name);
        } catch (...) {
            failAt(i, std::current_exception());
            co_return outcome;
        }
    }
    if (count == 0)
        co_return outcome;
    if (count == 1) {
        // One document is replaced in one step anyway: no marker needed.
        try {
            co_await writeText(documents[0].name, std::move(documents[0].utf8));
        } catch (...) {
            outcome[0] = std::current_exception();
        }
        co_return outcome;
    }

    // A place in the queue of every document and of the marker, all taken
    // before the first wait, so writes of the same documents keep their
    // order and two changes never share the marker.
    const QString queueFolder = baseFolder(m_baseOverride) + QLatin1Char('/') + m_folderName + QLatin1Char('/');
    std::vector<std::unique_ptr<QueuePlace>> places;
    places.push_back(std::make_unique<QueuePlace>(queueFolder + changeMarkerName));
    for (const DocumentText &document : documents)
        places.push_back(std::make_unique<QueuePlace>(queueFolder + document.name));
    for (const std::unique_ptr<QueuePlace> &place : places) {
        if (std::optional<QFuture<void>> previous = place->previous())
            co_await *previous;
    }

    QDir folder;
    try {
        // Named, not awaited as a temporary (see directory()).
        QCoro::Task<QDir> finding = directory();
        folder = co_await std::move(finding);
    } catch (...) {
        failAt(0, std::current_exception());
        co_return outcome;
    }
    std::vector<ChangeFile> files;
    files.reserve(count);
    for (DocumentText &document : documents)
        files.push_back({folder.filePath(document.name + QStringLiteral(".json")), std::move(document.utf8)});
    QFuture<std::vector<std::optional<WriteFailure>>> writing = QtConcurrent::run(writeChange, folder.path(), files);
    const std::vector<std::optional<WriteFailure>> failures = co_await writing;
    for (size_t i = 0; i < count; ++i) {
        if (!failures[i])
            continue;
        outcome[i] = failures[i]->withOthers
            ? std::make_exception_ptr(ChangeAbandoned())
            : std::make_exception_ptr(
                  FileWriteError(failures[i]->message.toStdString(), files[i].path, failures[i]->diskFull));
    }
    co_return outcome;
}

} // namespace kestrum
