// The large shop as the program keeps it: a store of the installment
// program over a folder, its records written to their files or loaded from
// them. The store's tasks are awaited with the tests' helper, which hands
// back what a task threw instead of waiting for ever.
#pragma once

#include "core/record_store.h"
#include "support/large_shop.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace kestrum {

// The tables that hold the shop's records.
inline const QStringList largeShopTables{QStringLiteral("customers"), QStringLiteral("accounts"),
                                         QStringLiteral("payments")};

// A store of the installment program whose folder lies below the base
// directory, nothing loaded yet.
std::unique_ptr<RecordStore> shopStoreAt(const QString &baseDirectory);

// The same store, loaded from its files.
std::unique_ptr<RecordStore> loadShopStore(const QString &baseDirectory);

// Gives the store the database and writes it to the store's files.
void storeDatabase(RecordStore &store, RecordDatabase database);

// The same with the large shop of the size (an empty database for none).
void storeLargeShop(RecordStore &store, LargeShopSize size = {}, quint32 seed = 42);

// The backup text of the large shop of the size, as the program's backup
// writes it (from a store that holds it in memory).
QByteArray largeShopBackup(LargeShopSize size = {}, quint32 seed = 42);

// The file a table's document is kept in by a store below the base
// directory, and the bytes of the shop's tables there.
QString shopTableFile(const QString &baseDirectory, const QString &table);
qint64 shopTableBytes(const QString &baseDirectory);

// The large shop of a size written once into a temporary folder of its own,
// the store's base directory below it where the program would put it
// (relative to the folder; the folder itself when empty).
struct StoredShop {
    explicit StoredShop(LargeShopSize size = {}, const QString &relativeBase = QString());

    QTemporaryDir folder;
    QString base;
    // Of the shop's tables on disk.
    qint64 bytes = 0;

    QString file(const QString &table) const { return shopTableFile(base, table); }
    std::unique_ptr<RecordStore> load() const { return loadShopStore(base); }
};

// The large shop of a size in memory only (nothing written), in a store over
// a temporary folder of its own, with the clock fixed to the shop's day so
// that the rules' "today" is the one its dates lead up to.
struct ShopInMemory {
    explicit ShopInMemory(LargeShopSize size = {});

    QTemporaryDir base;
    std::unique_ptr<RecordStore> store;
};

} // namespace kestrum
