// Backup and restore on the large shop (10,000 customers, 20,000 accounts,
// 40,000 payments): writing the backup text against persisting the three
// table documents it holds, a whole restore (check, parse, build, install,
// persist), and the longest stretch the UI thread is kept from its events
// while a restore runs; and a restore as the user meets it: the first one
// in a fresh process, from the backup file, at 1x, 4x and 10x the shop,
// the warm one beside it and the reading alone, against
// Python's json.load of the same file in the same run.
#include "core/json/json_reader.h"
#include "core/record_store.h"
#include "domain/installment_definition.h"
#include "exchange/backup/backup_json.h"
#include "exchange/backup/backup_reading.h"
#include "exchange/backup/restore_backup.h"
#include "support/bench_program.h"
#include "support/fresh_process.h"
#include "support/shop_store.h"
#include "support/temp_store.h"
#include "support/ui_block.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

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
        store = shopStoreAt(base.path());
        storeLargeShop(*store);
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
        awaitTask(shop.store->persist());
    }
}

// The part of a restore that runs on a worker thread: checking the bytes,
// parsing them and building the new database.
void BM_ReadBackup(benchmark::State &state)
{
    const QByteArray backup = largeShop().backup;
    const QString format = backupFormat(installmentAppDefinition());
    for (auto _ : state) {
        BackupReading reading = readBackup(backup, format, largeShopTables);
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
    const std::unique_ptr<RecordStore> store = shopStoreAt(base.path());
    double longestBlockMs = 0;
    for (auto _ : state) {
        // A timer that should fire every millisecond: the widest gap between
        // two of its ticks is the longest the UI thread was held up.
        longestBlockMs = std::max(longestBlockMs, longestUiBlockMs(restoreBackupBytes(*store, backup), 1));
    }
    state.counters["payments"] = double(store->database().table(QStringLiteral("payments")).size());
    state.counters["longestUiBlockMs"] = longestBlockMs;
    state.counters["MB"] = double(backup.size()) / 1e6;
}

// ---- A restore first in a fresh process, from a file.

bool writeBackupFile(const QString &path, double factor)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(largeShopBackup(LargeShopSize::scaled(factor))) >= 0;
}

// The large shop's backup file at the factor, written once per run.
QString backupFile(double factor)
{
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("kestrum-backup-%1.json").arg(factor));
    if (QFile::exists(path) || writeBackupFile(path, factor))
        return path;
    return QString();
}

// Prints the figures of a child's work, first and warm; 1 when it failed.
int reportFirstAndWarm(const std::function<bool()> &work, const QString &prefix = QString())
{
    const std::optional<ChildReport> report = timeFirstAndWarm(work, prefix);
    if (!report)
        return 1;
    printChildReport(*report);
    return 0;
}

// In a child: the file read and checked into a new database only, the
// part of a restore that parses (first, then warm).
int readChild(const QString &path)
{
    const QString format = backupFormat(installmentAppDefinition());
    return reportFirstAndWarm(
        [&] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly)
                && readBackup(file.readAll(), format, largeShopTables).fault == BackupReading::Fault::none;
        },
        QStringLiteral("read_"));
}

// In the child: the file read and restored into an empty store, as the
// restore action does once the file is picked; then again, warm.
int restoreChild(const QString &path)
{
    QTemporaryDir base;
    const std::unique_ptr<RecordStore> store = shopStoreAt(base.path());
    return reportFirstAndWarm([&] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        awaitTask(restoreBackupBytes(*store, file.readAll()));
        return store->database().table(QStringLiteral("payments")).size() > 0;
    });
}

const QString pythonJsonLoad = QStringLiteral(
    "import json, sys, time\n"
    "t = time.perf_counter()\n"
    "with open(sys.argv[1], encoding='utf-8') as f:\n"
    "    json.load(f)\n"
    "print(time.perf_counter() - t)\n");

void BM_RestoreFirst(benchmark::State &state, double factor)
{
    const QString path = backupFile(factor);
    ChildFigures figures;
    for (auto _ : state) {
        const char *failure = "the restore child or python3 failed";
        if (!figures.run(state, {QStringLiteral("--restore-child"), path}, "first_ms", failure)
            || !figures.run(state, {QStringLiteral("--read-child"), path}, nullptr, failure))
            return;
        const auto python = pythonSeconds(pythonJsonLoad, {path});
        if (!python) {
            state.SkipWithError(failure);
            return;
        }
        figures.add({{QStringLiteral("python_json_load_ms"), *python * 1e3}});
    }
    const double python = figures.sum(QStringLiteral("python_json_load_ms"));
    figures.countMeans(state, {"read_first_ms", "first_ms", "first_cpu_ms", "warm_ms", "python_json_load_ms"});
    state.counters["read_first_per_python"] = figures.sum(QStringLiteral("read_first_ms")) / python;
    state.counters["MB"] = double(QFile(path).size()) / 1e6;
    state.counters["first_per_python"] = figures.sum(QStringLiteral("first_ms")) / python;
    state.counters["warm_per_python"] = figures.sum(QStringLiteral("warm_ms")) / python;
}

BENCHMARK_CAPTURE(BM_RestoreFirst, 1x, 1.0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK_CAPTURE(BM_RestoreFirst, 4x, 4.0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_RestoreFirst, 10x, 10.0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(BM_BackupJson)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PersistThreeTables)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ReadBackup)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RestoreBackup)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    // English, without the platform keychain: the figures are the store's.
    useEnglishWithoutKeychain();
    if (argc == 3 && QByteArray(argv[1]) == "--restore-child")
        return restoreChild(QString::fromLocal8Bit(argv[2]));
    // A backup file kept for profiling by hand: --write-backup <path> <factor>,
    // then --read-child <path> or --restore-child <path>.
    if (argc == 4 && QByteArray(argv[1]) == "--write-backup")
        return writeBackupFile(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toDouble()) ? 0 : 1;
    if (argc == 3 && QByteArray(argv[1]) == "--read-child")
        return readChild(QString::fromLocal8Bit(argv[2]));
    return runBenchmarks(argc, argv);
}
