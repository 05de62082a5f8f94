// Sync on the large shop (10,000 customers, 20,000 accounts, 40,000
// payments: 70,002 documents) against the tests' own sync service on
// 127.0.0.1. Figures are the client's CPU time, so the service's own
// time (another process) is not counted, and the longest stretch the UI
// thread went without serving its event loop. The first sync of the shop
// and a device joining it are timed as the user meets them, each in a
// fresh child process at 1x, 4x and 10x the shop; the runs after them in
// this process at 1x.
#include "core/translations.h"
#include "support/bench_program.h"
#include "support/fresh_process.h"
#include "support/memory_secure_settings.h"
#include "support/shop_store.h"
#include "support/sync_device.h"
#include "support/ui_block.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>


using namespace kestrum;

namespace {

// With KESTRUM_PERF_CONTROL naming the control FIFO of a
// `perf record --control fifo:... -D -1`, the profile covers only the
// measured work.
void perfControl(const char *command)
{
    static const char *path = std::getenv("KESTRUM_PERF_CONTROL");
    if (!path || !*path)
        return;
    if (FILE *fifo = std::fopen(path, "w")) {
        std::fputs(command, fifo);
        std::fclose(fifo);
    }
}

// How long the UI thread was held at a stretch, seen by a 5 ms timer.
template<typename T>
double runWatched(QCoro::Task<T> task)
{
    return longestUiBlockMs(std::move(task), 5);
}

struct Device {
    QTemporaryDir base;
    std::shared_ptr<MemorySecureSettings> secure = std::make_shared<MemorySecureSettings>();
    std::unique_ptr<RecordStore> store = shopStoreAt(base.path());
    SyncService *sync = nullptr;

    // With the large shop of the size (none for a device joining it).
    Device(const QUrl &address, const QString &identity, LargeShopSize size = {})
    {
        storeLargeShop(*store, size);
        SyncServiceOptions options;
        options.productKey = QStringLiteral("kestrum");
        options.baseAddress = address;
        options.copyIdentity = identity;
        options.secureSettings = secure;
        options.timeoutMs = 600'000;
        sync = installSyncService(*store, options);
    }
};

SyncTestServer &server()
{
    static SyncTestServer instance;
    static bool quiet = [] {
        instance.setLogBodies(false);
        instance.setPageSize(5000);
        return true;
    }();
    Q_UNUSED(quiet);
    return instance;
}

int nextIdentity()
{
    static int next = 0;
    return ++next;
}

// Turns sync on for the device and notes the process's CPU time, the wall
// time, the longest UI block and the documents in step.
ChildReport timeTurningSyncOn(Device &device)
{
    const double cpuBefore = processCpuMs();
    QElapsedTimer wall;
    wall.start();
    perfControl("enable\n");
    const double longest = runWatched(device.store->enableSync(QStringLiteral("bench password"), false));
    perfControl("disable\n");
    return {{QStringLiteral("client_cpu_ms"), processCpuMs() - cpuBefore},
            {QStringLiteral("wall_ms"), double(wall.elapsed())},
            {QStringLiteral("longest_ui_block_ms"), longest},
            {QStringLiteral("documents"), double(device.sync->shadow().size())},
            {QStringLiteral("failed"), device.sync->lastError() ? 1.0 : 0.0}};
}

// In a child: turns sync on for the identity at the service, with the shop
// of the factor (a first sync) or with an empty store (a device joining).
int syncChild(bool join, double factor, const QUrl &address, const QString &identity)
{
    Device device(address, identity, join ? LargeShopSize::scaled(0) : LargeShopSize::scaled(factor));
    const ChildReport report = timeTurningSyncOn(device);
    if (device.sync->lastError())
        std::fprintf(stderr, "sync failed: %s\n", qPrintable(*device.sync->lastError()));
    printChildReport(report);
    return 0;
}

QStringList syncChildArguments(const char *mode, double factor, const QString &identity)
{
    return {QString::fromLatin1(mode), QString::number(factor), server().address().toString(), identity};
}

void countSyncFigures(benchmark::State &state, const ChildFigures &figures)
{
    figures.countMeans(state, {"client_cpu_ms", "wall_ms", "documents"});
    state.counters["longest_ui_block_ms"] = figures.highest(QStringLiteral("longest_ui_block_ms"));
    if (figures.highest(QStringLiteral("failed")) > 0)
        state.SkipWithError("the sync run failed");
}

// Turning sync on for the whole shop first in a fresh process: key
// derivation, the first run's snapshot, digests, encryption, item keys and
// JSON of every document (70,002 at 1x).
void BM_FirstSyncOfTheWholeShop(benchmark::State &state, double factor)
{
    ChildFigures figures;
    for (auto _ : state) {
        const QString identity = QStringLiteral("bench-first-%1").arg(nextIdentity());
        if (!figures.run(state, syncChildArguments("--push-child", factor, identity), "client_cpu_ms",
                         "the first sync child failed"))
            return;
    }
    countSyncFigures(state, figures);
}

// A device with an empty store joining the shared copy of the whole shop,
// first in a fresh process: key derivation, then pulling, opening and
// applying every document page by page, and writing the store. The shop is
// pushed once by a child of its own beforehand; each run joins it anew.
void BM_JoinOfTheWholeShop(benchmark::State &state, double factor)
{
    const QString identity = QStringLiteral("bench-join-%1").arg(nextIdentity());
    ChildFigures pushed;
    if (!pushed.run(state, syncChildArguments("--push-child", factor, identity), nullptr, "the pushing child failed"))
        return;
    ChildFigures figures;
    if (!figures.runEach(state, syncChildArguments("--join-child", factor, identity), "client_cpu_ms",
                         "the joining child failed"))
        return;
    countSyncFigures(state, figures);
    // The push before it is a first sync too: its figure, from one run.
    state.counters["push_client_cpu_ms"] = pushed.last(QStringLiteral("client_cpu_ms"));
}

BENCHMARK_CAPTURE(BM_FirstSyncOfTheWholeShop, 1x, 1.0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK_CAPTURE(BM_FirstSyncOfTheWholeShop, 4x, 4.0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_FirstSyncOfTheWholeShop, 10x, 10.0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_JoinOfTheWholeShop, 1x, 1.0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK_CAPTURE(BM_JoinOfTheWholeShop, 4x, 4.0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_JoinOfTheWholeShop, 10x, 10.0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// A run with nothing changed since the last one: snapshot, 70,002 digest
// comparisons, one pull, the state saved.
void BM_RunWithNothingChanged(benchmark::State &state)
{
    Device device(server().address(), QStringLiteral("bench-quiet-%1").arg(nextIdentity()));
    runWatched(device.store->enableSync(QStringLiteral("bench password"), false));
    runWatched(device.store->syncNow()); // the first quiet run fills the cache
    double cpu = 0;
    double longest = 0;
    for (auto _ : state) {
        const double cpuBefore = processCpuMs();
        perfControl("enable\n");
        longest = std::max(longest, runWatched(device.store->syncNow()));
        perfControl("disable\n");
        cpu += processCpuMs() - cpuBefore;
    }
    state.counters["client_cpu_ms"] = cpu / double(state.iterations());
    state.counters["longest_ui_block_ms"] = longest;
}
BENCHMARK(BM_RunWithNothingChanged)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The same after one payment changed: its table is written and digested
// again (on a worker thread) and one document is pushed.
void BM_RunAfterOneChange(benchmark::State &state)
{
    Device device(server().address(), QStringLiteral("bench-one-%1").arg(nextIdentity()));
    runWatched(device.store->enableSync(QStringLiteral("bench password"), false));
    double cpu = 0;
    double longest = 0;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RecordPtr payment = device.store->database().table(QStringLiteral("payments")).all().front();
        payment->values.set(QStringLiteral("notes"), Value(QStringLiteral("round %1").arg(++round)));
        device.store->database().put(payment);
        state.ResumeTiming();
        const double cpuBefore = processCpuMs();
        longest = std::max(longest, runWatched(device.store->syncNow()));
        cpu += processCpuMs() - cpuBefore;
    }
    state.counters["client_cpu_ms"] = cpu / double(state.iterations());
    state.counters["longest_ui_block_ms"] = longest;
}
BENCHMARK(BM_RunAfterOneChange)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The check after a run that applied documents to every table of the
// shop: every number compared, every reference looked up, with 100
// payments removed by pulled deletions while their accounts were kept
// here. It runs on the UI thread at the end of the run.
void BM_CheckAfterARun(benchmark::State &state)
{
    ShopInMemory shop;
    RecordStore &store = *shop.store;
    SyncRunTrace trace;
    for (const QString &table : largeShopTables)
        trace.touchedTables.insert(table);
    RecordTable &payments = store.database().table(QStringLiteral("payments"));
    for (int i = 0; i < 100; ++i) {
        const RecordPtr payment = payments.all()[size_t(i) * 97];
        trace.pulledDeletions.push_back(payment);
        trace.keptOverDeletion.emplace_back(QStringLiteral("accounts"), recordText(*payment, QStringLiteral("account")));
    }
    for (const RecordPtr &payment : trace.pulledDeletions)
        payments.remove(payment->id);
    for (auto _ : state)
        store.checkAfterSync(trace);
    state.counters["findings"] = double(store.syncFindings().size());
}
BENCHMARK(BM_CheckAfterARun)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Translations::secureSettingsFactory() = [] { return std::make_shared<MemorySecureSettings>(); };
    // --push-child or --join-child <factor> <service address> <identity>.
    if (argc == 5 && (QByteArray(argv[1]) == "--push-child" || QByteArray(argv[1]) == "--join-child"))
        return syncChild(QByteArray(argv[1]) == "--join-child", QByteArray(argv[2]).toDouble(),
                         QUrl(QString::fromLocal8Bit(argv[3])), QString::fromLocal8Bit(argv[4]));
    return runBenchmarks(argc, argv);
}
