// The store on a large shop (10,000 customers, 20,000 accounts, 40,000
// payments): loading the three tables from their files, persisting the
// payments table, and the floor that loading is compared with: reading
// the same bytes and checking that they are UTF-8.
#include "core/json/json_reader.h"
#include "core/record_store.h"
#include "core/translations.h"
#include "domain/installment_definition.h"
#include "support/large_shop.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

#include <sys/resource.h>

using namespace kestrum;

namespace {

const QStringList tableKeys{QStringLiteral("customers"), QStringLiteral("accounts"), QStringLiteral("payments")};

// The large shop written once into a temporary store folder.
struct LargeShopFolder {
    QTemporaryDir base;

    LargeShopFolder()
    {
        RecordStore store(installmentAppDefinition());
        store.fileStore().setBaseDirectory(base.path());
        RecordDatabase database;
        fillLargeShop(database);
        store.replaceDatabase(std::move(database));
        QCoro::waitFor(store.persist());
    }

    QString file(const QString &table) const
    {
        return base.path() + QStringLiteral("/kestrum/") + table + QStringLiteral(".json.json");
    }

    std::unique_ptr<RecordStore> loadedStore() const
    {
        auto store = std::make_unique<RecordStore>(installmentAppDefinition());
        store->fileStore().setBaseDirectory(base.path());
        QCoro::waitFor(store->load());
        return store;
    }
};

const LargeShopFolder &largeShop()
{
    static const LargeShopFolder folder;
    return folder;
}

// CPU time of every thread of the process, in seconds: loading runs on
// worker threads, which the benchmark's own CPU column does not see.
double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void reportSize(benchmark::State &state)
{
    qint64 bytes = 0;
    for (const QString &table : tableKeys)
        bytes += QFileInfo(largeShop().file(table)).size();
    state.counters["MB"] = double(bytes) / 1e6;
}

// The file store's own read is exactly that: the bytes of the file, checked
// as UTF-8 on a worker thread.
void BM_ReadFloor(benchmark::State &state)
{
    FileStore files(QStringLiteral("kestrum"));
    files.setBaseDirectory(largeShop().base.path());
    for (auto _ : state) {
        for (const QString &table : tableKeys) {
            const std::optional<QByteArray> bytes = QCoro::waitFor(files.readText(table + QStringLiteral(".json")));
            if (!bytes)
                state.SkipWithError("unreadable table file");
            benchmark::DoNotOptimize(bytes);
        }
    }
    reportSize(state);
}

void BM_ParseTables(benchmark::State &state)
{
    const LargeShopFolder &shop = largeShop();
    std::vector<QByteArray> documents;
    for (const QString &table : tableKeys) {
        QFile file(shop.file(table));
        file.open(QIODevice::ReadOnly);
        documents.push_back(file.readAll());
    }
    for (auto _ : state) {
        for (const QByteArray &document : documents)
            benchmark::DoNotOptimize(parseJson(document));
    }
}

void BM_LoadStore(benchmark::State &state)
{
    const LargeShopFolder &shop = largeShop();
    size_t records = 0;
    double cpu = 0;
    for (auto _ : state) {
        const double cpuBefore = processCpuSeconds();
        auto store = shop.loadedStore();
        cpu += processCpuSeconds() - cpuBefore;
        records = store->database().records(QStringLiteral("payments")).size();
        state.PauseTiming();
        store.reset(); // freeing 70,000 records is not part of loading
        state.ResumeTiming();
    }
    state.counters["payments"] = double(records);
    state.counters["allThreadsCpuMs"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
    reportSize(state);
}

void BM_PersistPayments(benchmark::State &state)
{
    auto store = largeShop().loadedStore();
    for (auto _ : state) {
        store->database().dirty.mark(QStringLiteral("payments"));
        QCoro::waitFor(store->persist());
    }
    state.counters["MB"] = double(QFileInfo(largeShop().file(QStringLiteral("payments"))).size()) / 1e6;
}

BENCHMARK(BM_ReadFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ParseTables)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadStore)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PersistPayments)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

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
