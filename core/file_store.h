// JSON documents in the store folder: safe reads that yield nothing on any
// failure, and writes through a flushed temporary file and one rename.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFuture>
#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kestrum {

// The largest store document, counted in bytes of UTF-8 on both read and
// write, so that nothing is written that a later read would ignore.
inline constexpr qint64 maxDocumentBytes = 67'108'864;

// A document write refused before any file is touched.
class DocumentTooLarge : public std::runtime_error {
public:
    DocumentTooLarge() : std::runtime_error("document too large") {}
};

// A file-system failure of a write, with the system's message. The file is
// the document's own file when the failure concerns it (empty otherwise).
class FileWriteError : public std::runtime_error {
public:
    explicit FileWriteError(const std::string &message, QString file = QString(), bool diskFull = false)
        : std::runtime_error(message), m_file(std::move(file)), m_diskFull(diskFull) {}
    const QString &file() const { return m_file; }
    // The disk (or the user's quota on it) has no room left.
    bool diskFull() const { return m_diskFull; }

private:
    QString m_file;
    bool m_diskFull = false;
};

// A document of a change that was not written because another document of
// the same change failed first; it is written with the next change.
class ChangeAbandoned : public std::runtime_error {
public:
    ChangeAbandoned() : std::runtime_error("not written: another document of the change failed") {}
};

// One document of a change that spans several documents.
struct DocumentText {
    QString name;
    QByteArray utf8;
};

// The file in the store folder that names the documents of a change being
// moved into place. No document can have its name (a document name never
// starts with "_").
inline const QString changeMarkerName = QStringLiteral("_change-in-progress");

// What reading a document's file found.
struct DocumentRead {
    enum class State {
        // No file of that name.
        Missing,
        // The file's bytes: valid UTF-8 within the size limit, maybe empty.
        Text,
        // A regular file that could be read but is too large or not UTF-8.
        Unusable,
        // Something is there that could not be read: no access, not a
        // regular file (a folder, a pipe, a device), a read error, or the
        // store folder itself out of reach.
        Unreadable,
    };
    State state = State::Missing;
    QByteArray bytes;
};

// Takes a document's bytes piece by piece as they are read, on the worker
// thread that reads them, so that nobody holds the whole file at once.
class DocumentSink {
public:
    virtual ~DocumentSink() = default;
    // The file's size, before the first piece.
    virtual void begin(qint64 size) { Q_UNUSED(size); }
    // Room for the next piece of size bytes.
    virtual char *space(qsizetype size) = 0;
    // The count bytes just read into space(); false when they show that the
    // document is damaged (nothing more is handed over then).
    virtual bool take(qsizetype count) = 0;
    // Every byte was taken: false when the document turns out damaged.
    virtual bool finish() = 0;
};

// The size of the pieces a document is read in: reading costs few calls,
// and a reader's buffers sized for a piece stay small and in the
// processor's cache (larger pieces only touch more fresh memory).
inline constexpr qsizetype documentPieceBytes = 65'536;

// What reading a document in pieces found: Missing and Unreadable as for a
// whole read; Text when every byte went to the sink and it took them all
// (an empty file among them: it has no pieces and the sink sees nothing);
// Unusable when the file is too large or the sink found it damaged.
struct PiecewiseRead {
    DocumentRead::State state = DocumentRead::State::Missing;
    qint64 size = 0;
};

// For tests of what a crash leaves: lets the given number of further file
// changes of this process go ahead (a document written, a file moved into
// place, a marker written or removed); every one after them fails with
// "writes stopped" and touches nothing, cleaning up nothing, as if the
// process had died there. A negative count lifts the stop.
void stopFileChangesAfter(int count);

// Returns the name when it is a valid document name, otherwise throws
// std::invalid_argument naming the argument "name" and the rejected value.
QString checkDocumentName(const QString &name);

class FileStore {
public:
    explicit FileStore(const QString &folderName);

    const QString &folderName() const { return m_folderName; }
    // Where the store folder is, without touching it; empty when the
    // platform names no folder for application data.
    QString folderPath() const;
    // The store folder, created on first use and cached.
    QCoro::Task<QDir> directory();
    QCoro::Task<QString> fileFor(QString documentName);
    // The document's text as UTF-8 bytes, or nothing on any failure.
    QCoro::Task<std::optional<QByteArray>> readText(QString documentName);
    // Whether a read checks that the bytes are UTF-8, or leaves that to a
    // reader that checks them itself (the JSON parser) and treats a failure
    // as damage; such a read yields Text for bytes that are not UTF-8.
    enum class Utf8Check { Checked, LeftToParser };
    // The same read, telling a missing file from one that is damaged or
    // cannot be read. Only regular files are opened.
    QCoro::Task<DocumentRead> readDocument(QString documentName, Utf8Check utf8 = Utf8Check::Checked);
    // The same read handing the bytes to the sink in pieces on the worker
    // thread instead of holding them; the sink checks what it takes
    // (UTF-8 included). A file found unreadable part way counts as
    // Unreadable even after the sink found it damaged. started, when given,
    // is called once the worker has the read (or it ended before that).
    QCoro::Task<PiecewiseRead> readDocumentInPieces(QString documentName, std::shared_ptr<DocumentSink> sink,
                                                    qsizetype pieceSize = documentPieceBytes,
                                                    std::function<void()> started = {});
    // Keeps the document's file as it is now beside it, under
    // "<file>.damaged-<yyyyMMdd-HHmmss>" (with "-2", "-3"... should that
    // name be taken), flushed to disk. A copy already kept with the same
    // bytes counts, so a document that stays damaged is kept once. The
    // copy's file when such a copy is there afterwards ("" when there is no
    // file to keep), nothing when the bytes could not be kept.
    QCoro::Task<std::optional<QString>> keepAside(QString documentName);
    // Writes through "<file>.tmp", flushed to disk, then renamed over the
    // file. Writes of one document never overlap.
    QCoro::Task<> writeText(QString documentName, QByteArray utf8);
    // Writes several documents as one change: whatever instant the process
    // dies at, the folder then holds all of them or none. Each is written
    // beside its file ("<file>.tmp") and flushed; then the marker naming
    // them is written and flushed (from here the change counts as made);
    // then each is moved into place and the marker removed. The first use
    // of the folder by a later start finds the marker and finishes the moves
    // before anything is read. Gives, per document in order, nothing when it
    // is in place, or its failure: a FileWriteError, DocumentTooLarge, an
    // invalid name, or ChangeAbandoned for a document not written because
    // another one failed before the marker. Only a move that fails after
    // the marker (a folder in the document's place) leaves the others in
    // place: that failure is reported for its document alone.
    QCoro::Task<std::vector<std::exception_ptr>> writeTogether(std::vector<DocumentText> documents);

    // When the store folder found before has gone since (removed while the
    // program runs), makes it again and gives its path; nothing when it is
    // there or has not been used yet. Fails when it cannot be made.
    QCoro::Task<std::optional<QString>> remakeIfGone();

    // Points the store at another base folder (tests, portable runs).
    void setBaseDirectory(const QString &path);

private:
    // Where a document to read is: its file, or (no path) Missing for a
    // name no document can have and Unreadable when the folder is out of
    // reach.
    struct PathToRead {
        QString path;
        DocumentRead::State state = DocumentRead::State::Missing;
    };
    QCoro::Task<PathToRead> pathToRead(QString documentName);

    QString m_folderName;
    std::optional<QDir> m_directory;
    // The folder's first use (made, an unfinished change finished, leftover
    // temporaries removed), started once and awaited by every first read.
    std::optional<QFuture<QString>> m_preparing;
    QString m_baseOverride;
};

} // namespace kestrum
