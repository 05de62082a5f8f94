#include "core/file_store.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QPromise>
#include <QStandardPaths>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <simdjson.h>

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace kestrum {

namespace {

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

// Runs on a worker thread. Nothing on any failure; the caller cannot tell a
// missing document from a damaged one, by design.
std::optional<QByteArray> readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = file.size();
    if (size < 0 || size > maxDocumentBytes)
        return std::nullopt;
    // The spare room after the text lets the JSON parser read it in place.
    QByteArray bytes;
    bytes.reserve(qsizetype(size) + qsizetype(simdjson::SIMDJSON_PADDING));
    bytes.resize(qsizetype(size));
    if (size > 0 && file.read(bytes.data(), size) != size)
        return std::nullopt;
    if (!file.atEnd())
        return std::nullopt; // grew while being read: not one consistent document
    if (!simdjson::validate_utf8(bytes.constData(), size_t(size)))
        return std::nullopt;
    return bytes;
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

// Runs on a worker thread; the failure's message, or empty on success.
QString writeFile(const QString &path, const QByteArray &bytes)
{
    const QString temporary = path + QStringLiteral(".tmp");
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return describeFailure(temporary, file.errorString());

    QString error;
    if (file.write(bytes) != bytes.size() || !file.flush())
        error = file.errorString();
    else
        error = syncToDisk(file);
    file.close();
    if (error.isEmpty() && file.error() != QFileDevice::NoError)
        error = file.errorString();
    if (!error.isEmpty()) {
        QFile::remove(temporary);
        return describeFailure(temporary, error);
    }

    error = replaceFile(temporary, path);
    if (!error.isEmpty()) {
        QFile::remove(temporary);
        return describeFailure(path, error);
    }
    return QString();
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
    QString path;
    try {
        path = co_await fileFor(documentName);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
    QFuture<std::optional<QByteArray>> reading = QtConcurrent::run(readFile, path);
    co_return co_await reading;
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
    QFuture<QString> writing = QtConcurrent::run(writeFile, path, utf8);
    const QString error = co_await writing;
    if (!error.isEmpty())
        throw FileWriteError(error.toStdString());
}

} // namespace kestrum
