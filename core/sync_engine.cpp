/*
 * Shares one process-wide factory, assignable through the returned reference.
 */
#include "core/sync_engine.h"

namespace kestrum {

SyncEngineFactory &syncEngineFactory()
{
    // Built empty on first call, so static initialisation order cannot matter.
    static SyncEngineFactory factory;
    return factory;
}

} // namespace kestrum
