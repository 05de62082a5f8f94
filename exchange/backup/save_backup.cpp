#include "exchange/backup/save_backup.h"

#include "core/record.h"
#include "core/record_store.h"
#include "exchange/backup/backup_files.h"
#include "exchange/backup/backup_json.h"

namespace kestrum {

QCoro::Task<bool> saveBackup(RecordStore &store)
{
    // The backup is made before the dialog opens: it holds the store as it
    // was when the user asked for it.
    const QString name = backupFileName(store.appDefinition(), todayDate().date());
    QByteArray bytes = backupJson(store);
    co_return co_await saveFileAs(name, std::move(bytes));
}

} // namespace kestrum
