// One device of a shop in the sync tests: a store in its own temporary
// folder with its own secure settings, whose sync service talks to the
// tests' sync service with a short time-out.
#pragma once

#include "support/memory_secure_settings.h"
#include "support/sync_test_server.h"
#include "support/temp_store.h"
#include "sync/sync_service.h"

#include <memory>

namespace kestrum {

// Gives the store a sync service of the options (through the factory the
// program installs at start-up, put back after) and returns it.
SyncService *installSyncService(RecordStore &store, const SyncServiceOptions &options);

inline const QString testCopyIdentity = QStringLiteral("shop-7f3a9c");

struct SyncDeviceOptions {
    QString identity = testCopyIdentity;
    int timeoutMs = 3000;
    std::function<qint64()> clock;
    int maxPullPages = maxPullPagesPerRun;
    // Leave out the address (a deployment without one).
    bool withAddress = true;
};

class SyncDevice {
public:
    SyncDevice(const AppDefinition &definition, SyncTestServer &server, SyncDeviceOptions options = {});
    SyncDevice(const AppDefinition &definition, SyncTestServer &server, const QString &identity)
        : SyncDevice(definition, server, optionsFor(identity)) {}
    // Waits until no sync run is under way: a run still waiting on the
    // service or the disk would resume into a store that is gone.
    ~SyncDevice();

    RecordStore &store() { return m_temp.store(); }
    RecordDatabase &database() { return m_temp.database(); }
    TempStore &temp() { return m_temp; }
    MemorySecureSettings &secure() { return *m_temp.secureSettings; }
    SyncService &sync() { return *m_sync; }

    // Makes this device the other one started again: its store folder and
    // what its secure storage holds (device id, sync keys). Before load.
    void reopenFolderOf(SyncDevice &other);
    // Loads the store and the sync state, as start-up does.
    void load();
    // The setup through the store; rethrows what it throws.
    void enable(const QString &password, bool reset = false);
    // One run through the store.
    void syncNow();
    // The state document as saved, or an empty object.
    ValueMap savedState() const;

private:
    static SyncDeviceOptions optionsFor(const QString &identity)
    {
        SyncDeviceOptions options;
        options.identity = identity;
        return options;
    }

    TempStore m_temp;
    SyncService *m_sync = nullptr;
};

} // namespace kestrum
