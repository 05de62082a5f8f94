// Restoring a backup: the whole record database is replaced by the
// backup's settings, counters and tables, then written to the store's
// files. The file is read and checked on a worker thread; the new database
// is installed on the UI thread in one step.
#pragma once

#include "core/file_store.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace kestrum {

class RecordStore;

// The largest backup a restore reads. A backup holds every document of the
// store (settings, counters and one per table), each of which the store
// keeps under its own per-document limit, so room for eight documents takes
// in every backup of a shop with up to six tables, as the program writes
// them. Files picked for import keep their own, smaller limit.
inline constexpr qint64 backupFileLimit = 8 * maxDocumentBytes;

// Shows a message to the user; the settings page hands one in that reaches
// its snack bar, taken when the page was drawn.
using SnackBarHost = std::function<void(const QString &message)>;

// Replaces the store's database with the backup in the text and persists.
// Raises StoreError, and changes nothing, when the text is not JSON, not a
// backup of this program or holds a counter that is not a number. When the
// documents cannot be written, the restored data stays in memory, the
// unwritten documents stay marked and the persist's StoreError is raised.
QCoro::Task<> restoreBackup(RecordStore &store, QString text);

// The same for the bytes of a backup file, which must be UTF-8.
QCoro::Task<> restoreBackupBytes(RecordStore &store, QByteArray utf8);

// The "Restore backup" action: picks a ".json" file (at most
// backupFileLimit bytes), restores it and shows "Backup restored." or the
// failure's message. A cancelled dialog shows nothing. True when the store's
// database was replaced (also when writing it then failed), so that a page
// showing settings can take them afresh.
QCoro::Task<bool> restoreBackupAction(RecordStore &store, SnackBarHost host);

} // namespace kestrum
