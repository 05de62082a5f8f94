// What the record store needs from sync, declared here so that the store
// schedules runs without knowing how they are made: the sync layer
// implements SyncEngine and installs a factory at start (the program's
// entry point, or a test).
#pragma once

#include "core/file_store.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestrum {

class RecordStore;
class StoreSyncAdapter;

class SyncEngine {
public:
    virtual ~SyncEngine() = default;

    // Reads the sync state once; later calls return at once.
    virtual QCoro::Task<> loadState() = 0;
    // Sync is on on this device: the state says so and the keys are there.
    virtual bool isOn() const = 0;
    // The message of the last failed run in English, as the sync state
    // keeps it, or nothing; shown through UserText like every failure.
    virtual std::optional<QString> lastError() const = 0;
    // The end of the last completed run, in local time, or nothing.
    virtual std::optional<QDateTime> lastSyncTime() const = 0;
    // Why this installation cannot sync at all (no service address or
    // shop identity set), or nothing when it can.
    virtual std::optional<QString> setupProblem() const = 0;

    // One run: pull, then push. Gives the number of documents applied from
    // the shared copy. A failure meant for the user is recorded in the state
    // before it is thrown; isRecordedFailure tells it apart from the rest.
    virtual QCoro::Task<int> run(StoreSyncAdapter &adapter) = 0;
    virtual bool isRecordedFailure(const std::exception &error) const = 0;

    // The password setup: create, replace (reset) or join the shared copy.
    virtual QCoro::Task<> setPassword(QString password, bool reset) = 0;
    // Sync off on this device: empty state, keys forgotten.
    virtual QCoro::Task<> resetLocal() = 0;

    // Whether documents applied from the shared copy are in the database
    // without their sync state written with them; until they are, every
    // persist writes the stateDocuments with the store's own as one change,
    // so that no file holds a pulled document whose digest the state
    // document lacks.
    virtual bool stateBelongsWithDocuments() const { return false; }
    virtual QCoro::Task<std::vector<DocumentText>> stateDocuments() { co_return std::vector<DocumentText>(); }
};

using SyncEngineFactory = std::function<std::unique_ptr<SyncEngine>(RecordStore &store)>;

// The factory the store uses on first use of its sync service; empty means
// this build or test has no sync, and sync counts as off.
SyncEngineFactory &syncEngineFactory();

} // namespace kestrum
