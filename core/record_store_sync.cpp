// The store's side of sync: when runs happen (at start-up, on a timer,
// after local changes, when asked) and turning sync on and off. The run
// itself belongs to the sync engine, which sees the store through a
// StoreSyncAdapter made for each run.
#include "core/record_store.h"

#include "core/store_sync_adapter.h"
#include "core/sync_engine.h"

#include <QPointer>
#include <QTimer>

namespace kestrum {

void RecordStore::startPeriodicSync()
{
    if (!m_periodicSyncTimer) {
        m_periodicSyncTimer = new QTimer(this);
        connect(m_periodicSyncTimer, &QTimer::timeout, this, &RecordStore::periodicSyncTick);
        m_periodicSyncTimer->setInterval(m_periodicMs);
    }
    m_periodicSyncTimer->start();
}

void RecordStore::setSyncIntervals(int debounceMs, int periodicMs)
{
    m_debounceMs = debounceMs;
    m_periodicMs = periodicMs;
    if (m_debounceTimer)
        m_debounceTimer->setInterval(debounceMs);
    if (m_periodicSyncTimer)
        m_periodicSyncTimer->setInterval(periodicMs);
}

void RecordStore::restartSyncDebounce()
{
    if (!m_debounceTimer) {
        m_debounceTimer = new QTimer(this);
        m_debounceTimer->setSingleShot(true);
        connect(m_debounceTimer, &QTimer::timeout, this, &RecordStore::periodicSyncTick);
        m_debounceTimer->setInterval(m_debounceMs);
    }
    m_debounceTimer->start(); // a running timer starts over
}

SyncEngine *RecordStore::syncEngine()
{
    if (!m_syncEngine && syncEngineFactory())
        m_syncEngine = syncEngineFactory()(*this);
    return m_syncEngine.get();
}

bool RecordStore::syncIsOn()
{
    SyncEngine *engine = syncEngine();
    return engine && engine->isOn();
}

QCoro::Task<> RecordStore::syncNow()
{
    if (m_syncing)
        co_return;
    SyncEngine *engine = syncEngine();
    if (!engine || !engine->isOn())
        co_return;
    m_syncing = true;
    notifyListeners(true);

    std::exception_ptr failure;
    StoreSyncAdapter adapter(*this);
    try {
        const int applied = co_await engine->run(adapter);
        if (applied > 0) {
            // The run has written what it applied already; this persist
            // writes anything still dirty and tells the listeners.
            m_applyingPulled = true;
            co_await persist();
        }
    } catch (const std::exception &error) {
        if (!engine->isRecordedFailure(error))
            failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    // A run that applied documents, even one that failed afterwards, may
    // have left the records inconsistent.
    if (!adapter.trace().isEmpty())
        checkAfterSync(adapter.trace());
    m_applyingPulled = false;
    m_syncing = false;
    notifyListeners(true);
    if (failure)
        std::rethrow_exception(failure);
}

void RecordStore::checkAfterSync(const SyncRunTrace &trace)
{
    m_syncFindings = findSyncFindings(m_definition, m_database, trace, m_syncFindings);
    m_syncFindingsDismissed = false;
    Q_EMIT syncFindingsChanged();
}

namespace {

QCoro::Task<> runLogged(QCoro::Task<> task, const char *what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        qWarning("%s failed: %s", what, error.what());
    }
}

} // namespace

std::function<void()> RecordStore::syncNowCallback()
{
    return [store = QPointer<RecordStore>(this)] {
        if (store)
            runLogged(store->syncNow(), "Sync");
    };
}

void RecordStore::periodicSyncTick()
{
    runLogged(syncNow(), "Sync");
}

QCoro::Task<> RecordStore::enableSync(QString password, bool reset)
{
    SyncEngine *engine = syncEngine();
    if (!engine)
        throw StoreError(QStringLiteral("Sync is not set up on this computer."));
    co_await engine->setPassword(std::move(password), reset);
    startPeriodicSync();
    co_await syncNow();
}

QCoro::Task<> RecordStore::turnOffSync()
{
    if (m_periodicSyncTimer)
        m_periodicSyncTimer->stop();
    if (m_debounceTimer)
        m_debounceTimer->stop();
    std::exception_ptr failure;
    if (SyncEngine *engine = syncEngine()) {
        try {
            co_await engine->resetLocal();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    notifyListeners(true);
    if (failure)
        std::rethrow_exception(failure);
}

std::function<void()> RecordStore::turnOffSyncCallback()
{
    return [store = QPointer<RecordStore>(this)] {
        if (store)
            runLogged(store->turnOffSync(), "Turning sync off");
    };
}

} // namespace kestrum
