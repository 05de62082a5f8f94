#include "exchange/backup/restore_backup.h"

#include "core/record_store.h"
#include "core/translations.h"
#include "exchange/backup/backup_files.h"
#include "exchange/backup/backup_json.h"
#include "exchange/backup/backup_reading.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace kestrum {

namespace {

StoreError readingFailure(const BackupReading &reading, const AppDefinition &definition)
{
    switch (reading.fault) {
    case BackupReading::Fault::notUtf8:
        return StoreError(QStringLiteral("The file is not valid UTF-8 text."));
    case BackupReading::Fault::notJson:
        return StoreError(QStringLiteral("The file is not valid JSON."));
    case BackupReading::Fault::badCounter:
        return StoreError(QStringLiteral("The counter {name} in this backup is not a number."),
                          {{QStringLiteral("name"), reading.counterKey}});
    case BackupReading::Fault::notBackup:
    case BackupReading::Fault::none:
        break;
    }
    return StoreError(QStringLiteral("This is not a {name} backup file."),
                      {{QStringLiteral("name"), definition.displayName}});
}

// Writes the restored database's documents and, once they are on disk,
// puts it in place of the store's. The old database (tens of thousands of
// records in a large shop) is let go on a worker thread, where freeing it
// keeps no screen waiting; records that a page still holds stay alive with
// that page.
QCoro::Task<> install(RecordStore &store, BackupReading &restored)
{
    // Named, not awaited as a temporary (see FileStore::directory).
    QCoro::Task<std::unique_ptr<RecordDatabase>> restoring =
        store.restoreDatabase(std::move(restored.database), std::move(restored.texts));
    std::unique_ptr<RecordDatabase> old = co_await std::move(restoring);
    // The task owns the only reference, so the records are freed there.
    QFuture<void> freeing = QtConcurrent::run([old = std::move(old)]() mutable { old.reset(); });
    Q_UNUSED(freeing);
}

QStringList backupExtensions()
{
    return {QStringLiteral("json")};
}

QString restoredMessage()
{
    return tr(QStringLiteral("Backup restored."));
}

// The restore itself; installed turns true once the backup has replaced the
// store's database, which it does only once its documents are written.
QCoro::Task<> restoreInto(RecordStore &store, QByteArray utf8, bool &installed);

} // namespace

QCoro::Task<> restoreBackup(RecordStore &store, QString text)
{
    co_await restoreBackupBytes(store, text.toUtf8());
}

QCoro::Task<> restoreBackupBytes(RecordStore &store, QByteArray utf8)
{
    bool installed = false;
    co_await restoreInto(store, std::move(utf8), installed);
}

namespace {

QCoro::Task<> restoreInto(RecordStore &store, QByteArray utf8, bool &installed)
{
    const AppDefinition &definition = store.appDefinition();
    QStringList tableKeys;
    for (const TableDefinition &table : definition.tables)
        tableKeys.append(table.key);
    const QString format = backupFormat(definition);

    // Checking, parsing and building the records take most of a restore;
    // they run on a worker thread over the bytes alone.
    QFuture<std::shared_ptr<BackupReading>> reading =
        QtConcurrent::run([bytes = std::move(utf8), format, tableKeys]() {
            return std::make_shared<BackupReading>(readBackup(bytes, format, tableKeys));
        });
    const std::shared_ptr<BackupReading> result = co_await reading;
    if (result->fault != BackupReading::Fault::none)
        throw readingFailure(*result, definition);

    // Every document lands or none does: a restore cut short by a crash
    // must never leave the backup's accounts beside the old payments; and
    // one whose writing fails leaves the program on the old records.
    co_await install(store, *result);
    installed = true;
}

} // namespace

QCoro::Task<bool> restoreBackupAction(RecordStore &store, SnackBarHost host)
{
    QString message;
    bool installed = false;
    try {
        std::optional<PickedFile> picked = co_await pickFile(backupExtensions(), backupFileLimit);
        if (!picked)
            co_return false;
        co_await restoreInto(store, std::move(picked->bytes), installed);
        message = restoredMessage();
    } catch (const std::exception &error) {
        message = userMessage(error);
    }
    if (host)
        host(message);
    co_return installed;
}

} // namespace kestrum
