// Store tests on disk without touching the user's data: a RecordStore (or
// a bare FileStore) whose folder lies in a temporary directory, secure
// settings in memory and English as the system language, plus helpers that
// drive the store's coroutines to their end.
#pragma once

#include "core/file_store.h"
#include "core/record_store.h"

#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

namespace kestrum {

class MemorySecureSettings;

// Points the file store at "<base>/<folder name>" below the temporary
// directory instead of the application data folder.
void useTemporaryBase(FileStore &files, const QTemporaryDir &base);

class TempStore {
public:
    explicit TempStore(const AppDefinition &definition);
    ~TempStore();

    RecordStore &store() { return *m_store; }
    RecordDatabase &database() { return m_store->database(); }
    // The base directory (parent of the store folder) and the store folder.
    QString basePath() const { return m_base.path(); }
    QString folder() const;
    // The file of a document name: "<folder>/<name>.json".
    QString filePath(const QString &documentName) const;

    // Direct access to the store folder's files, bypassing the store.
    void writeFile(const QString &documentName, const QByteArray &bytes) const;
    std::optional<QByteArray> readFile(const QString &documentName) const;
    QStringList files() const;

    std::shared_ptr<MemorySecureSettings> secureSettings;

private:
    QTemporaryDir m_base;
    std::unique_ptr<RecordStore> m_store;
};

// A file store that fails, standing in for a full or read-only disk: after
// the given number of further file changes, every write of the process
// fails and touches nothing, until the object ends.
class FailingWrites {
public:
    explicit FailingWrites(int after = 0) { stopFileChangesAfter(after); }
    ~FailingWrites() { stopFileChangesAfter(-1); }
    FailingWrites(const FailingWrites &) = delete;
    FailingWrites &operator=(const FailingWrites &) = delete;
};

// Runs the task to its end in a local event loop and gives the exception it
// ended with, or null. (QCoro::waitFor would wait for ever on a task that
// throws.)
std::exception_ptr runTask(QCoro::Task<> task);

// The same for a task with a result, which is dropped.
template<typename T>
std::exception_ptr runTask(QCoro::Task<T> task)
{
    auto drop = [](QCoro::Task<T> inner) -> QCoro::Task<> { co_await std::move(inner); };
    return runTask(drop(std::move(task)));
}

// Runs the task to its end; rethrows what it threw.
template<typename T>
T awaitTask(QCoro::Task<T> task)
{
    std::optional<T> result;
    auto capture = [](QCoro::Task<T> inner, std::optional<T> &out) -> QCoro::Task<> {
        out = co_await std::move(inner);
    };
    if (std::exception_ptr error = runTask(capture(std::move(task), result)))
        std::rethrow_exception(error);
    return std::move(*result);
}

inline void awaitTask(QCoro::Task<> task)
{
    if (std::exception_ptr error = runTask(std::move(task)))
        std::rethrow_exception(error);
}

// The message of an exception as the user reads it (userMessage), for
// checks on what a caller would show.
QString messageOf(const std::exception_ptr &error);

} // namespace kestrum
