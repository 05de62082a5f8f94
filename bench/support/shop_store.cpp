/*
 * Sets up record stores filled with a generated shop, on disk or in memory. A new store comes from
 * shopStoreAt, which only ties it to a base directory. Storing then replaces its database and
 * waits for persist to end, while the backup and ShopInMemory work from the database in memory and
 * write no tables.
 */
#include "support/shop_store.h"

#include "core/clock.h"
#include "domain/installment_definition.h"
#include "exchange/backup/backup_json.h"
#include "support/temp_store.h"

#include <QFileInfo>

namespace kestrum {

std::unique_ptr<RecordStore> shopStoreAt(const QString &baseDirectory)
{
    auto store = std::make_unique<RecordStore>(installmentAppDefinition());
    store->fileStore().setBaseDirectory(baseDirectory);
    return store;
}

std::unique_ptr<RecordStore> loadShopStore(const QString &baseDirectory)
{
    auto store = shopStoreAt(baseDirectory);
    awaitTask(store->load());
    return store;
}

void storeDatabase(RecordStore &store, RecordDatabase database)
{
    store.replaceDatabase(std::move(database));
    awaitTask(store.persist());
}

void storeLargeShop(RecordStore &store, LargeShopSize size, quint32 seed)
{
    RecordDatabase database;
    if (!size.empty())
        fillLargeShop(database, size, seed);
    storeDatabase(store, std::move(database));
}

QByteArray largeShopBackup(LargeShopSize size, quint32 seed)
{
    // Declared before the store, so the store is destroyed first.
    QTemporaryDir base;
    const std::unique_ptr<RecordStore> store = shopStoreAt(base.path());
    RecordDatabase database;
    fillLargeShop(database, size, seed);
    store->replaceDatabase(std::move(database));
    return backupJson(*store);
}

QString shopTableFile(const QString &baseDirectory, const QString &table)
{
    return baseDirectory + u'/' + installmentAppDefinition().productKey + u'/' + table + QStringLiteral(".json.json");
}

qint64 shopTableBytes(const QString &baseDirectory)
{
    qint64 bytes = 0;
    // QFileInfo gives size 0 for a file that does not exist, so a missing table lowers the sum
    // without an error.
    for (const QString &table : largeShopTables)
        bytes += QFileInfo(shopTableFile(baseDirectory, table)).size();
    return bytes;
}

StoredShop::StoredShop(LargeShopSize size, const QString &relativeBase)
    : base(relativeBase.isEmpty() ? folder.path() : folder.filePath(relativeBase))
{
    // This store is gone after the statement; its files stay in the folder, where load() opens
    // them with a new store.
    storeLargeShop(*shopStoreAt(base), size);
    bytes = shopTableBytes(base);
}

ShopInMemory::ShopInMemory(LargeShopSize size) : store(shopStoreAt(base.path()))
{
    // The fixed date is shared by the whole process and outlives this object, until Clock::reset
    // or another setFixed.
    Clock::setFixedDate(largeShopToday);
    fillLargeShop(store->database(), size);
}

} // namespace kestrum
