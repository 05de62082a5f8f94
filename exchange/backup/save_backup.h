// The "Save backup" action: the whole store as one JSON file, saved where
// the user chooses.
#pragma once

#include <qcoro/qcorotask.h>

namespace kestrum {

class RecordStore;

// Proposes "<product key>-backup-<today>.json" in the save dialog and
// writes the backup there. True when a file was saved, false when the
// dialog was cancelled; a failed write throws FileError. The store is not
// changed.
QCoro::Task<bool> saveBackup(RecordStore &store);

} // namespace kestrum
