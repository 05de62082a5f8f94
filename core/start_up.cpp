#include "core/start_up.h"

#include "core/record_store.h"
#include "core/sync_engine.h"

#include <QtGlobal>

namespace kestrum {

QCoro::Task<> startUp(RecordStore &store)
{
    // Nobody awaits this task, so anything thrown here would vanish; log it
    // instead. Load itself never leaves the application on its progress
    // indicator (it sets loaded even when the translations fail).
    try {
        co_await store.load();
        if (SyncEngine *sync = store.syncEngine()) {
            co_await sync->loadState();
            if (sync->isOn()) {
                store.periodicSyncTick(); // runs without being waited for
                store.startPeriodicSync();
            }
        }
    } catch (const std::exception &error) {
        qWarning("Start-up failed: %s", error.what());
    }
}

} // namespace kestrum
