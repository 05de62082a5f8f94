// Backup and restore on the large shop (10,000 customers, 20,000 accounts,
// 40,000 payments): writing the backup text against persisting the three
// table documents it holds, a whole restore (check, parse, build, install,
// persist), and the longest stretch the UI thread is kept from its events
// while a restore runs.
#include "core/json.h"
#include "core/record_store.h"
#include "core/translations.h"
#include "domain/installment_definition.h"
#include "exchange/backup/backup_json.h"
#include "exchange/backup/backup_reading.h"
#include "exchange/backup/restore_backup.h"
#include "support/large_shop.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

using namespace kestrum;

namespace {

struct LargeShopStore {
    QTemporaryDir base;
    std::unique_ptr<RecordStore> store;
    QByteArray backup;

    LargeShopStore()
    {
        store = std::make_unique<RecordStore>(installmentAppDefinition());
        store->fileStore().setBaseDirectory(base.path());
        RecordDatabase database;
        fillLargeShop(database);
        store->replaceDatabase(std::move(database));
        QCoro::waitFor(store->persist());
        backup = backupJson(*store);
    }
};

LargeShopStore &largeShop()
{
    static LargeShopStore shop;
    return shop;
}

void BM_BackupJson(benchmark::State &state)
{
    LargeShopStore &shop = largeShop();
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QByteArray text = backupJson(*shop.store);
        bytes = text.size();
        benchmark::DoNotOptimize(text.constData());
    }
    state.counters["MB"] = double(bytes) / 1e6;
}

// What backupJson is held against: the store writing the same three tables.
void BM_PersistThreeTables(benchmark::State &state)
{
    LargeShopStore &shop = largeShop();
    for (auto _ : state) {
        for (const TableDefinition &table : shop.store->appDefinition().tables)
            shop.store->database().dirty.mark(table.key);
        QCoro::waitFor(shop.store->persist());
    }
}

// The part of a restore that runs on a worker thread: checking the bytes,
// parsing them and building the new database.
void BM_ReadBackup(benchmark::State &state)
{
    const QByteArray backup = largeShop().backup;
    const QString format = backupFormat(installmentAppDefinition());
    const QStringList tables{QStringLiteral("customers"), QStringLiteral("accounts"), QStringLiteral("payments")};
    for (auto _ : state) {
        BackupReading reading = readBackup(backup, format, tables);
        benchmark::DoNotOptimize(reading.database.table(QStringLiteral("payments")).size());
        state.PauseTiming();
        reading = BackupReading(); // freeing is not part of reading
        state.ResumeTiming();
    }
}

void BM_ParseBackupOnly(benchmark::State &state)
{
    const QByteArray backup = largeShop().backup;
    for (auto _ : state) {
        std::optional<Value> parsed = parseJson(backup);
        benchmark::DoNotOptimize(parsed);
        state.PauseTiming();
        parsed.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ParseBackupOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// One whole restore of the large shop's backup into a store of its own.
void BM_RestoreBackup(benchmark::State &state)
{
    const QByteArray backup = largeShop().backup;
    QTemporaryDir base;
    RecordStore store(installmentAppDefinition());
    store.fileStore().setBaseDirectory(base.path());
    double longestBlockMs = 0;
    for (auto _ : state) {
        // A timer that should fire every millisecond: the widest gap between
        // two of its ticks is the longest the UI thread was held up.
        QElapsedTimer clock;
        clock.start();
        qint64 lastTick = 0;
        qint64 widestGap = 0;
        QTimer ticker;
        ticker.setInterval(1);
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            widestGap = std::max(widestGap, now - lastTick);
            lastTick = now;
        });
        ticker.start();
        QCoro::waitFor(restoreBackupBytes(store, backup));
        ticker.stop();
        widestGap = std::max(widestGap, clock.nsecsElapsed() - lastTick);
        longestBlockMs = std::max(longestBlockMs, double(widestGap) / 1e6);
    }
    state.counters["payments"] = double(store.database().table(QStringLiteral("payments")).size());
    state.counters["longestUiBlockMs"] = longestBlockMs;
    state.counters["MB"] = double(backup.size()) / 1e6;
}

BENCHMARK(BM_BackupJson)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PersistThreeTables)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ReadBackup)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RestoreBackup)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    // English, without the platform keychain: the figures are the store's.
    Translations::secureSettingsFactory() = [] { return std::shared_ptr<SecureSettings>(); };
    Translations::preferredLocales() = [] { return QStringList{QStringLiteral("en")}; };

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
