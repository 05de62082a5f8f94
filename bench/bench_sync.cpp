// Sync on the large shop (10,000 customers, 20,000 accounts, 40,000
// payments: 70,002 documents) against the tests' own sync service on
// 127.0.0.1. Figures are this process's CPU time, so the service's own
// time (another process) is not counted, and the longest stretch the UI
// thread went without serving its event loop.
#include "core/record_store.h"
#include "core/store_sync_adapter.h"
#include "core/translations.h"
#include "domain/installment_definition.h"
#include "support/large_shop.h"
#include "support/memory_secure_settings.h"
#include "support/sync_test_server.h"
#include "sync/sync_service.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <malloc.h>
#include <sys/resource.h>

using namespace kestrum;

namespace {

double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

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

// Runs the task in an event loop while a 5 ms timer notes the longest gap
// between its ticks: how long the UI thread was held at a stretch.
template<typename T>
double runWatched(QCoro::Task<T> task)
{
    QEventLoop loop;
    bool done = false;
    auto wrapper = [&](QCoro::Task<T> inner) -> QCoro::Task<> {
        co_await std::move(inner);
        done = true;
        loop.quit();
    };
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - lastTick);
        lastTick = now;
    });
    ticker.start();
    wrapper(std::move(task));
    if (!done)
        loop.exec();
    longest = std::max(longest, clock.nsecsElapsed() - lastTick);
    return double(longest) / 1e6;
}

struct Device {
    QTemporaryDir base;
    std::shared_ptr<MemorySecureSettings> secure = std::make_shared<MemorySecureSettings>();
    RecordStore store{installmentAppDefinition()};
    SyncService *sync = nullptr;

    // With the large shop, or an empty store (a device joining it).
    Device(SyncTestServer &server, const QString &identity, bool withShop = true)
    {
        store.fileStore().setBaseDirectory(base.path());
        RecordDatabase database;
        if (withShop)
            fillLargeShop(database);
        store.replaceDatabase(std::move(database));
        QCoro::waitFor(store.persist());
        SyncServiceOptions options;
        options.productKey = QStringLiteral("kestrum");
        options.baseAddress = server.address();
        options.copyIdentity = identity;
        options.secureSettings = secure;
        options.timeoutMs = 600'000;
        syncEngineFactory() = [&](RecordStore &s) {
            auto made = std::make_unique<SyncService>(s.fileStore(), options);
            sync = made.get();
            return std::unique_ptr<SyncEngine>(std::move(made));
        };
        store.syncEngine();
        syncEngineFactory() = {};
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

// Turns sync on for the device and notes this process's CPU time, the wall
// time, the longest UI block and the documents in step.
void timeTurningSyncOn(benchmark::State &state, Device &device)
{
    const double cpuBefore = processCpuMs();
    QElapsedTimer wall;
    wall.start();
    perfControl("enable\n");
    const double longest = runWatched(device.store.enableSync(QStringLiteral("bench password"), false));
    perfControl("disable\n");
    state.counters["client_cpu_ms"] = processCpuMs() - cpuBefore;
    state.counters["wall_ms"] = double(wall.elapsed());
    state.counters["longest_ui_block_ms"] = longest;
    state.counters["documents"] = device.sync->shadow().size();
    if (device.sync->lastError())
        state.SkipWithError(device.sync->lastError()->toUtf8().constData());
}

// Turning sync on for the whole shop: key derivation, the first run's
// snapshot, digests, encryption, item keys and JSON of 70,002 documents.
void BM_FirstSyncOfTheWholeShop(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Device device(server(), QStringLiteral("bench-first-%1").arg(nextIdentity()));
        state.ResumeTiming();
        timeTurningSyncOn(state, device);
    }
}
BENCHMARK(BM_FirstSyncOfTheWholeShop)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A device with an empty store joining the shared copy of the whole shop:
// key derivation, then pulling, opening and applying 70,002 documents page
// by page, and writing the store.
void BM_JoinOfTheWholeShop(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const QString identity = QStringLiteral("bench-join-%1").arg(nextIdentity());
        auto first = std::make_unique<Device>(server(), identity);
        runWatched(first->store.enableSync(QStringLiteral("bench password"), false));
        first.reset();
        // The memory the first device freed goes back to the system, so the
        // join touches fresh pages as a device that starts up does.
        malloc_trim(0);
        Device joining(server(), identity, false);
        state.ResumeTiming();
        timeTurningSyncOn(state, joining);
    }
}
BENCHMARK(BM_JoinOfTheWholeShop)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A run with nothing changed since the last one: snapshot, 70,002 digest
// comparisons, one pull, the state saved.
void BM_RunWithNothingChanged(benchmark::State &state)
{
    Device device(server(), QStringLiteral("bench-quiet-%1").arg(nextIdentity()));
    runWatched(device.store.enableSync(QStringLiteral("bench password"), false));
    runWatched(device.store.syncNow()); // the first quiet run fills the cache
    double cpu = 0;
    double longest = 0;
    for (auto _ : state) {
        const double cpuBefore = processCpuMs();
        perfControl("enable\n");
        longest = std::max(longest, runWatched(device.store.syncNow()));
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
    Device device(server(), QStringLiteral("bench-one-%1").arg(nextIdentity()));
    runWatched(device.store.enableSync(QStringLiteral("bench password"), false));
    double cpu = 0;
    double longest = 0;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RecordPtr payment = device.store.database().table(QStringLiteral("payments")).all().front();
        payment->values.set(QStringLiteral("notes"), Value(QStringLiteral("round %1").arg(++round)));
        device.store.database().put(payment);
        state.ResumeTiming();
        const double cpuBefore = processCpuMs();
        longest = std::max(longest, runWatched(device.store.syncNow()));
        cpu += processCpuMs() - cpuBefore;
    }
    state.counters["client_cpu_ms"] = cpu / double(state.iterations());
    state.counters["longest_ui_block_ms"] = longest;
}
BENCHMARK(BM_RunAfterOneChange)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Translations::secureSettingsFactory() = [] { return std::make_shared<MemorySecureSettings>(); };
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
