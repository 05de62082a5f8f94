// The start-up sequence that the entry point starts without waiting for:
// load the store, then start syncing when sync is on.
#pragma once

#include <qcoro/qcorotask.h>

namespace kestrum {

class RecordStore;

// Loads the store (which also settles the language), then, when sync is
// on, runs one sync at once and starts the periodic sync. Errors never
// escape: they are logged, and the store still counts as loaded.
QCoro::Task<> startUp(RecordStore &store);

} // namespace kestrum
