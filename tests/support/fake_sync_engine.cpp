/*
 * Puts a factory that builds the fake in place, asks the store for its engine so that the factory
 * runs, then puts the previous factory back.
 */
#include "support/fake_sync_engine.h"

#include "core/record_store.h"

namespace kestrum {

FakeSyncEngine *installFakeSyncEngine(RecordStore &store)
{
    FakeSyncEngine *made = nullptr;
    const SyncEngineFactory previous = syncEngineFactory();
    syncEngineFactory() = [&made](RecordStore &) {
        auto engine = std::make_unique<FakeSyncEngine>();
        made = engine.get();
        return std::unique_ptr<SyncEngine>(std::move(engine));
    };
    // The factory captures a local by reference, so it has to run before this function returns.
    store.syncEngine();
    syncEngineFactory() = previous;
    return made;
}

} // namespace kestrum
