// A sync engine with switches instead of a service, for tests of the
// store's scheduling and of the sync section: it counts runs and shows
// whatever state the test sets.
#pragma once

#include "core/store_sync_adapter.h"
#include "core/sync_engine.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <stdexcept>

namespace kestrum {

// What a run of the fake throws to stand for a failure it recorded.
class FakeRecordedFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class FakeSyncEngine : public SyncEngine {
public:
    bool on = false;
    std::optional<QString> error;
    std::optional<QDateTime> last;
    std::optional<QString> problem;
    int runs = 0;
    int loads = 0;
    // Called by each run; may throw or wait.
    std::function<QCoro::Task<int>(StoreSyncAdapter &)> onRun;
    std::function<void(const QString &, bool)> onSetPassword;

    QCoro::Task<> loadState() override
    {
        ++loads;
        co_return;
    }
    bool isOn() const override { return on; }
    std::optional<QString> lastError() const override { return error; }
    std::optional<QDateTime> lastSyncTime() const override { return last; }
    std::optional<QString> setupProblem() const override { return problem; }
    QCoro::Task<int> run(StoreSyncAdapter &adapter) override
    {
        ++runs;
        if (onRun)
            co_return co_await onRun(adapter);
        co_return 0;
    }
    bool isRecordedFailure(const std::exception &failure) const override
    {
        return dynamic_cast<const FakeRecordedFailure *>(&failure) != nullptr;
    }
    QCoro::Task<> setPassword(QString password, bool reset) override
    {
        if (onSetPassword)
            onSetPassword(password, reset);
        on = true;
        co_return;
    }
    QCoro::Task<> resetLocal() override
    {
        on = false;
        error.reset();
        last.reset();
        co_return;
    }
};

// Installs the fake as the store's sync service; the store owns it, the
// test keeps the pointer.
FakeSyncEngine *installFakeSyncEngine(RecordStore &store);

} // namespace kestrum
