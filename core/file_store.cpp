#include "core/file_store.h"

#include "core/clock.h"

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

QString replaceFile(const QString &from, const QString &to)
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
    // Make the rename itself durable; a failure here leaves the new
    // document in place, so it is not reported.
    const int folder = ::open(QFile::encodeName(QFileInfo(to).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return QString();
#endif
}

// A write that failed: the system's message and whether the disk is full.
struct WriteFailure {
    QString message;
    bool diskFull = false;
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
}

QCoro::Task<QDir> FileStore::directory()
{
    if (m_directory)
        co_return *m_directory;
    const QString base = baseFolder(m_baseOverride);
    if (base.isEmpty())
        throw FileWriteError("The folder for application data is not known");
    const QString path = base + QLatin1Char('/') + m_folderName;
    // Awaitables are named rather than awaited as temporaries: g++ 12 can
    // destroy a temporary of a co_await expression twice.
    QFuture<QString> creating = QtConcurrent::run(createFolder, path);
    const QString error = co_await creating;
    if (!error.isEmpty())
        throw FileWriteError(error.toStdString());
    m_directory = QDir(path);
    co_return *m_directory;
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

} // namespace kestrum
