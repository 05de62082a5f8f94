// JSON documents in the store folder: safe reads that yield nothing on any
// failure, and writes through a flushed temporary file and one rename.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <stdexcept>

namespace kestrum {

// The largest store document, counted in bytes of UTF-8 on both read and
// write, so that nothing is written that a later read would ignore.
inline constexpr qint64 maxDocumentBytes = 67'108'864;

// A document write refused before any file is touched.
class DocumentTooLarge : public std::runtime_error {
public:
    DocumentTooLarge() : std::runtime_error("document too large") {}
};

// A file-system failure of a write, with the system's message.
class FileWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Returns the name when it is a valid document name, otherwise throws
// std::invalid_argument naming the argument "name" and the rejected value.
QString checkDocumentName(const QString &name);

class FileStore {
public:
    explicit FileStore(const QString &folderName);

    const QString &folderName() const { return m_folderName; }
    // The store folder, created on first use and cached.
    QCoro::Task<QDir> directory();
    QCoro::Task<QString> fileFor(QString documentName);
    // The document's text as UTF-8 bytes, or nothing on any failure.
    QCoro::Task<std::optional<QByteArray>> readText(QString documentName);
    // Writes through "<file>.tmp", flushed to disk, then renamed over the
    // file. Writes of one document never overlap.
    QCoro::Task<> writeText(QString documentName, QByteArray utf8);

    // Points the store at another base folder (tests, portable runs).
    void setBaseDirectory(const QString &path);

private:
    QString m_folderName;
    std::optional<QDir> m_directory;
    QString m_baseOverride;
};

} // namespace kestrum
