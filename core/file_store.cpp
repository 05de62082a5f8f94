#include "core/file_store.h"

#include "core/durable_file.h"
#include "core/file_store_change.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QPromise>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

namespace kestrum {

using namespace file_store_detail;

namespace {

bool isLowerOrDigit(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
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

QString markerPath(const QString &folder)
{
    return folder + QLatin1Char('/') + changeMarkerName;
}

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
                if (const QString unfinished = finishChange(path, markerPath(path)); !unfinished.isEmpty())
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
    QFuture<std::vector<std::optional<WriteFailure>>> writing =
        QtConcurrent::run(writeChange, folder.path(), markerPath(folder.path()), files);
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
