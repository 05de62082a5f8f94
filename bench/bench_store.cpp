// The store on a large shop (10,000 customers, 20,000 accounts, 40,000
// payments): loading the three tables from their files, persisting the
// payments table, and the floor that loading is compared with: reading
// the same bytes and checking that they are UTF-8.
#include "core/json/json_reader.h"
#include "support/bench_program.h"
#include "support/fresh_process.h"
#include "support/shop_store.h"
#include "support/temp_store.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <memory>

using namespace kestrum;

namespace {

const StoredShop &largeShop()
{
    static const StoredShop shop;
    return shop;
}

void reportSize(benchmark::State &state)
{
    state.counters["MB"] = double(largeShop().bytes) / 1e6;
}

// The file store's own read is exactly that: the bytes of the file, checked
// as UTF-8 on a worker thread.
void BM_ReadFloor(benchmark::State &state)
{
    FileStore files(QStringLiteral("kestrum"));
    files.setBaseDirectory(largeShop().base);
    for (auto _ : state) {
        for (const QString &table : largeShopTables) {
            const std::optional<QByteArray> bytes = awaitTask(files.readText(table + QStringLiteral(".json")));
            if (!bytes)
                state.SkipWithError("unreadable table file");
            benchmark::DoNotOptimize(bytes);
        }
    }
    reportSize(state);
}

void BM_ParseTables(benchmark::State &state)
{
    const StoredShop &shop = largeShop();
    std::vector<QByteArray> documents;
    for (const QString &table : largeShopTables) {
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
    const StoredShop &shop = largeShop();
    size_t records = 0;
    double cpu = 0;
    for (auto _ : state) {
        std::unique_ptr<RecordStore> store;
        cpu += timeRun([&] { store = shop.load(); }).cpuMs;
        records = store->database().records(QStringLiteral("payments")).size();
        state.PauseTiming();
        store.reset(); // freeing 70,000 records is not part of loading
        state.ResumeTiming();
    }
    state.counters["payments"] = double(records);
    state.counters["allThreadsCpuMs"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
    reportSize(state);
}

void BM_PersistPayments(benchmark::State &state)
{
    auto store = largeShop().load();
    for (auto _ : state) {
        store->database().dirty.mark(QStringLiteral("payments"));
        awaitTask(store->persist());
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
    useEnglishWithoutKeychain();
    return runBenchmarks(argc, argv);
}
