// Durable writing of one file in the store folder: the bytes go to a new
// temporary file beside it, are flushed to the disk, and one rename puts them
// in place, which the folder's sync makes durable. A full disk is told apart.
// Internal to the file store; the Windows forms of the system calls are in
// file_store_windows.cpp.
#pragma once

#include <QFile>
#include <QString>

#include <atomic>
#include <filesystem>
#include <optional>

namespace kestrum::file_store_detail {

inline const QString writesStopped = QStringLiteral("writes stopped");

// A write that failed: the system's message and whether the disk is full.
struct WriteFailure {
    QString message;
    bool diskFull = false;
    // Not written because another document of its change failed.
    bool withOthers = false;
};

// The file changes left before they stop (see stopFileChangesAfter); -1
// for no end.
extern std::atomic<int> fileChangesLeft;

// Whether the next file change may go ahead (see stopFileChangesAfter).
bool mayChangeFiles();

QString describeFailure(const QString &path, const QString &reason);

std::filesystem::path nativePath(const QString &path);

// Runs on a worker thread; the failure's message, or empty on success.
QString createFolder(const QString &path);

// Pushes the file's bytes to the disk itself, not just the OS cache.
QString syncToDisk(QFile &file);

// Moves the file onto the other name in one step, replacing it.
QString moveIntoPlace(const QString &from, const QString &to);

// Makes the moves and removals made in the folder durable.
void syncFolder(const QString &folder);

// Moves the file into place and makes the move durable.
QString replaceFile(const QString &from, const QString &to);

// Writes all the bytes to the new temporary file and flushes them to the
// disk.
std::optional<WriteFailure> writeTemporary(const QString &temporary, const QByteArray &bytes);

// Runs on a worker thread; the failure, or nothing on success.
std::optional<WriteFailure> writeFile(const QString &path, const QByteArray &bytes);

QString temporaryOf(const QString &path);

} // namespace kestrum::file_store_detail
