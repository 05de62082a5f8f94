#include "core/file_store_read.h"

#include "core/clock.h"
#include "core/durable_file.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>

#include <simdjson.h>

#include <algorithm>
#include <cstring>

#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kestrum {

namespace file_store_detail {

#ifndef _WIN32
// Opens the file for reading when it is a regular file; a pipe, a device
// or a folder in its place is never opened for reading (a pipe would hold
// the read for ever). The state is Missing or Unreadable when it fails.
DocumentRead::State openRegularFile(const QString &path, QFile &file)
{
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
}
#endif

} // namespace file_store_detail

namespace {

using namespace file_store_detail;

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

} // namespace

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

} // namespace kestrum
