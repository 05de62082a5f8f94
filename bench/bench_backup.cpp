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
#include "core/translations.h"
#include "domain/installment_definition.h"
#include "exchange/backup/backup_json.h"
#include "exchange/backup/backup_reading.h"
#include "exchange/backup/restore_backup.h"
#include "support/fresh_process.h"
#include "support/large_shop.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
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

// ---- A restore first in a fresh process, from a file.

LargeShopSize scaled(double factor)
{
    const LargeShopSize one;
    return {int(one.customers * factor), int(one.accounts * factor), int(one.payments * factor)};
}

bool writeBackupFile(const QString &path, double factor)
{
    QTemporaryDir base;
    RecordStore store(installmentAppDefinition());
    store.fileStore().setBaseDirectory(base.path());
    RecordDatabase database;
    fillLargeShop(database, scaled(factor));
    store.replaceDatabase(std::move(database));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(backupJson(store)) >= 0;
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

// In a child: the file read and checked into a new database only, the
// part of a restore that parses (first, then warm).
int readChild(const QString &path)
{
    const QString format = backupFormat(installmentAppDefinition());
    const QStringList tables{QStringLiteral("customers"), QStringLiteral("accounts"), QStringLiteral("payments")};
    const auto readOnce = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly)
            && readBackup(file.readAll(), format, tables).fault == BackupReading::Fault::none;
    };
    QElapsedTimer timer;
    timer.start();
    if (!readOnce())
        return 1;
    const double firstMs = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    if (!readOnce())
        return 1;
    printChildReport({{QStringLiteral("read_first_ms"), firstMs},
                      {QStringLiteral("read_warm_ms"), double(timer.nsecsElapsed()) / 1e6}});
    return 0;
}

// In the child: the file read and restored into an empty store, as the
// restore action does once the file is picked; then again, warm.
int restoreChild(const QString &path)
{
    QTemporaryDir base;
    RecordStore store(installmentAppDefinition());
    store.fileStore().setBaseDirectory(base.path());
    const auto restoreOnce = [&] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        QCoro::waitFor(restoreBackupBytes(store, file.readAll()));
        return store.database().table(QStringLiteral("payments")).size() > 0;
    };
    QElapsedTimer timer;
    timer.start();
    const double cpu = processCpuMs();
    if (!restoreOnce())
        return 1;
    const double firstMs = double(timer.nsecsElapsed()) / 1e6;
    const double firstCpuMs = processCpuMs() - cpu;
    timer.restart();
    if (!restoreOnce())
        return 1;
    const double warmMs = double(timer.nsecsElapsed()) / 1e6;
    printChildReport({{QStringLiteral("first_ms"), firstMs},
                      {QStringLiteral("first_cpu_ms"), firstCpuMs},
                      {QStringLiteral("warm_ms"), warmMs}});
    return 0;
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
    double first = 0, firstCpu = 0, warm = 0, readFirst = 0, python = 0;
    for (auto _ : state) {
        const auto report = runFreshChild({QStringLiteral("--restore-child"), path});
        const auto reading = runFreshChild({QStringLiteral("--read-child"), path});
        const auto pythonS = pythonSeconds(pythonJsonLoad, {path});
        if (!report || !reading || !pythonS) {
            state.SkipWithError("the restore child or python3 failed");
            return;
        }
        state.SetIterationTime(report->at(QStringLiteral("first_ms")) / 1e3);
        first += report->at(QStringLiteral("first_ms"));
        firstCpu += report->at(QStringLiteral("first_cpu_ms"));
        warm += report->at(QStringLiteral("warm_ms"));
        readFirst += reading->at(QStringLiteral("read_first_ms"));
        python += *pythonS * 1e3;
    }
    const double runs = double(state.iterations());
    state.counters["read_first_ms"] = readFirst / runs;
    state.counters["read_first_per_python"] = readFirst / python;
    state.counters["MB"] = double(QFile(path).size()) / 1e6;
    state.counters["first_ms"] = first / runs;
    state.counters["first_cpu_ms"] = firstCpu / runs;
    state.counters["warm_ms"] = warm / runs;
    state.counters["python_json_load_ms"] = python / runs;
    state.counters["first_per_python"] = first / python;
    state.counters["warm_per_python"] = warm / python;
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
    if (argc == 3 && QByteArray(argv[1]) == "--restore-child") {
        Translations::secureSettingsFactory() = [] { return std::shared_ptr<SecureSettings>(); };
        Translations::preferredLocales() = [] { return QStringList{QStringLiteral("en")}; };
        return restoreChild(QString::fromLocal8Bit(argv[2]));
    }
    // A backup file kept for profiling by hand: --write-backup <path> <factor>,
    // then --read-child <path> or --restore-child <path>.
    if (argc == 4 && QByteArray(argv[1]) == "--write-backup")
        return writeBackupFile(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toDouble()) ? 0 : 1;
    if (argc == 3 && QByteArray(argv[1]) == "--read-child")
        return readChild(QString::fromLocal8Bit(argv[2]));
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
