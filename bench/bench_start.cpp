// What a user of a big shop feels, in fresh processes where it matters:
// - cold load: the store loaded first thing in a new child process (CPU of
//   all threads, beside a simdjson DOM parse of the same bytes with its
//   parser already set up; peak resident memory over the empty process);
// - exec to dashboard painted: the program itself, started offscreen with its
//   start-up probe, on the large shop and on an empty store, in turn; and the
//   program's start on a small shop with a keyring that answers after 5 s
//   (a locked one) and with one that answers at once, in turn;
// - the dashboard's cards and lists right after a payment is saved, and the
//   first and later search keystrokes on the accounts list, at 1x, 4x and
//   10x the large shop, with the growth from 1x;
// - the first search keystroke of a fresh process, typed right after the
//   accounts list opens (a child per run that loads the stored shop).
// The cold load is measured at 1/4x, 1/2x and 1x; start-up, the dashboard
// and the keystrokes at 1x, 4x and 10x (the 10x shop's payments document
// stays just under the store's 64 MiB per-document limit).
// Run by hand: build/bench/bench_start
#include "core/clock.h"
#include "core/money_format.h"
#include "core/process_status.h"
#include "core/record_store.h"
#include "core/secure_settings.h"
#include "core/translations.h"
#include "domain/dashboard.h"
#include "domain/installment_definition.h"
#include "domain/schedule_terms.h"
#include "core/search_texts.h"
#include "screens/app_main.h"
#include "screens/record_list_model.h"
#include "screens/record_list_screen.h"
#include "screens/start_up_probe.h"
#include "support/bench_program.h"
#include "support/dashboard_figures.h"
#include "support/fresh_process.h"
#include "support/shop_store.h"
#include "support/temp_store.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>

#include <QCoro/QCoroTimer>

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <string>

#include <malloc.h>
#include <sys/resource.h>

using namespace kestrum;

namespace {

// Where the program keeps its store below its data home.
const QString programBase = QStringLiteral("tolvern/Kestrum");

// ---- Measuring a process from inside.

qint64 pageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_minflt + usage.ru_majflt);
}

// ---- Stored shops: the program's own folder layout under a data home.

StoredShop &storedShop(double factor)
{
    static std::map<double, std::unique_ptr<StoredShop>> shops;
    auto &shop = shops[factor];
    if (!shop)
        shop = std::make_unique<StoredShop>(LargeShopSize::scaled(factor), programBase);
    return *shop;
}

// ---- The cold load, in a child process of this program.

// In the child: load the store first thing, then parse the same bytes with
// a simdjson DOM parser set up beforehand, and report.
int loadChild(const QString &dataHome)
{
    useEnglishWithoutKeychain();
    const QString base = dataHome + u'/' + programBase;
    const qint64 peakBefore = processStatusKilobytes("VmHWM");
    const qint64 rssBefore = processStatusKilobytes("VmRSS");

    QElapsedTimer wall;
    wall.start();
    const double cpuBefore = processCpuMs();
    const qint64 faultsBefore = pageFaults();
    const std::unique_ptr<RecordStore> store = loadShopStore(base);
    const double loadCpu = processCpuMs() - cpuBefore;
    const double loadWall = double(wall.nsecsElapsed()) / 1e6;
    const qint64 loadFaults = pageFaults() - faultsBefore;
    qint64 records = 0;
    for (const QString &table : largeShopTables)
        records += store->database().table(table).size();
    const struct mallinfo2 heap = mallinfo2();
    ChildReport report{{QStringLiteral("wall_ms"), loadWall},
                       {QStringLiteral("cpu_ms"), loadCpu},
                       {QStringLiteral("faults"), double(loadFaults)},
                       {QStringLiteral("peak_over_kb"), double(processStatusKilobytes("VmHWM") - peakBefore)},
                       {QStringLiteral("rss_over_kb"), double(processStatusKilobytes("VmRSS") - rssBefore)},
                       {QStringLiteral("records"), double(records)},
                       {QStringLiteral("allocated_kb"), double((heap.uordblks + heap.hblkhd) / 1024)},
                       {QStringLiteral("heap_kb"), double((heap.arena + heap.hblkhd) / 1024)}};
    // Only the load, for a profile: KESTRUM_BENCH_LOAD_ONLY=1.
    if (qEnvironmentVariableIsSet("KESTRUM_BENCH_LOAD_ONLY")) {
        printChildReport(report);
        return 0;
    }

    // The floor: the same bytes through a DOM parser that has seen them
    // once (its buffers allocated and touched), timed on the second pass.
    std::vector<simdjson::padded_string> documents;
    for (const QString &table : largeShopTables) {
        QFile file(shopTableFile(base, table));
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        documents.emplace_back(bytes.constData(), size_t(bytes.size()));
    }
    std::vector<simdjson::dom::parser> parsers(documents.size());
    double domCpu = 0;
    for (int pass = 0; pass < 2; ++pass) {
        const double started = threadCpuMs();
        for (size_t i = 0; i < documents.size(); ++i) {
            simdjson::dom::element root;
            if (parsers[i].parse(documents[i]).get(root))
                return 2;
        }
        domCpu = threadCpuMs() - started;
    }
    report[QStringLiteral("dom_cpu_ms")] = domCpu;
    printChildReport(report);
    return 0;
}

// Figures kept for the summary printed at the end.
std::map<std::string, double> &figures()
{
    static std::map<std::string, double> kept;
    return kept;
}

std::string scaleName(double factor)
{
    char name[16];
    std::snprintf(name, sizeof name, "%gx", factor);
    return name;
}

void coldLoad(benchmark::State &state, double factor)
{
    StoredShop &shop = storedShop(factor);
    ChildFigures load;
    if (!load.runEach(state, {QStringLiteral("--load-child"), shop.folder.path()}, "wall_ms", "the load child failed"))
        return;
    const double cpuPerDom = load.sum(QStringLiteral("cpu_ms")) / load.sum(QStringLiteral("dom_cpu_ms"));
    const double peakPerByte = load.mean(QStringLiteral("peak_over_kb")) * 1024.0 / double(shop.bytes);
    state.counters["MB"] = double(shop.bytes) / 1e6;
    state.counters["cpu_ms"] = load.mean(QStringLiteral("cpu_ms"));
    state.counters["cpu_per_dom_parse"] = cpuPerDom;
    state.counters["page_faults"] = load.mean(QStringLiteral("faults"));
    // What the process holds allocated after the load, per record read.
    state.counters["heap_bytes_per_record"]
        = load.mean(QStringLiteral("allocated_kb")) * 1024.0 / load.mean(QStringLiteral("records"));
    state.counters["peak_per_store_byte"] = peakPerByte;
    state.counters["kept_per_store_byte"] = load.mean(QStringLiteral("rss_over_kb")) * 1024.0 / double(shop.bytes);
    // The kernel that finds the structure and reads the texts (chosen at
    // run time, the same in the child on this machine), and the one the
    // on-demand code is compiled for.
    state.SetLabel(std::string("simdjson ") + simdjson::get_active_implementation()->name() + ", on-demand "
                   + simdjson::builtin_implementation()->name());
    figures()["load cpu / dom parse, " + scaleName(factor)] = cpuPerDom;
    figures()["load peak / store bytes, " + scaleName(factor)] = peakPerByte;
}

// ---- Exec to dashboard painted: the program with its start-up probe.

QString programPath()
{
    const QString asked = qEnvironmentVariable("KESTRUM_PROGRAM");
    return asked.isEmpty() ? QStringLiteral(KESTRUM_PROGRAM_PATH) : asked;
}

struct Started {
    double ms = 0;
    qint64 rssKb = 0;
};

// The program, or this one in a child mode that starts the program's
// window the same way (`arguments`).
std::optional<Started> startProgram(const QString &dataHome, const QStringList &arguments = {})
{
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QString::fromLatin1(startUpProbeVariable), QString::fromLatin1(startUpProbeQuit));
    program.setProcessEnvironment(environment);
    QElapsedTimer timer;
    timer.start();
    program.start(arguments.isEmpty() ? programPath() : QCoreApplication::applicationFilePath(), arguments);
    QByteArray output;
    while (!output.contains(dashboardPaintedLine)) {
        if (!program.waitForReadyRead(60'000))
            return std::nullopt;
        output += program.readAllStandardOutput();
    }
    Started started;
    started.ms = double(timer.nsecsElapsed()) / 1e6;
    const QByteArray line = output.mid(output.indexOf(dashboardPaintedLine)).split('\n').value(0);
    started.rssKb = qint64(reportOfLine(line).at(QStringLiteral("rss_kb")));
    program.waitForFinished(30'000);
    return started;
}

// The shop and an empty store started in turn, so that the machine's load
// weighs on both alike; the figure is the difference.
void execToDashboard(benchmark::State &state, double factor)
{
    StoredShop &shop = storedShop(factor);
    StoredShop &empty = storedShop(0);
    double shopMs = 0, emptyMs = 0, rssOver = 0;
    for (auto _ : state) {
        const auto withShop = startProgram(shop.folder.path());
        const auto withEmpty = startProgram(empty.folder.path());
        if (!withShop || !withEmpty) {
            state.SkipWithError("the program did not paint its dashboard");
            return;
        }
        state.SetIterationTime(withShop->ms / 1e3);
        shopMs += withShop->ms;
        emptyMs += withEmpty->ms;
        rssOver += double(withShop->rssKb - withEmpty->rssKb) * 1024.0;
    }
    const double runs = double(state.iterations());
    state.counters["empty_store_ms"] = emptyMs / runs;
    state.counters["over_empty_ms"] = (shopMs - emptyMs) / runs;
    state.counters["rss_over_empty_per_store_byte"] = rssOver / runs / double(shop.bytes);
    figures()["exec to dashboard over empty (ms), " + scaleName(factor)] = (shopMs - emptyMs) / runs;
    figures()["memory at dashboard over empty / store bytes, " + scaleName(factor)] = rssOver / runs / double(shop.bytes);
}

// ---- Exec to dashboard painted with a keyring that answers late.

// A locked keyring: it answers the saved language once the user has
// unlocked it, here after a fixed delay.
class LateKeychain final : public SecureSettings {
public:
    explicit LateKeychain(std::chrono::milliseconds delay) : m_delay(delay) {}
    QCoro::Task<std::optional<QString>> read(QString) override
    {
        co_await QCoro::sleepFor(m_delay);
        co_return QStringLiteral("en");
    }
    QCoro::Task<> write(QString, QString) override { co_return; }
    QCoro::Task<> remove(QString) override { co_return; }

private:
    std::chrono::milliseconds m_delay;
};

// In the child: the program's start (the application library's own entry
// point, with its start-up probe) over a keyring that answers after the
// delay.
int lateKeychainChild(int argc, char **argv)
{
    const std::chrono::milliseconds delay(QByteArray(argv[2]).toInt());
    QApplication application(argc, argv);
    Translations::preferredLocales() = [] { return QStringList{QStringLiteral("en-GB")}; };
    Translations::secureSettingsFactory() = [delay] { return std::make_shared<LateKeychain>(delay); };
    if (!launchApplication())
        return 2;
    return application.exec();
}

// A small shop started with a keyring that answers after 5 s and with one
// that answers at once, in turn: the dashboard is painted without waiting
// for the keyring.
void execToDashboardLockedKeyring(benchmark::State &state)
{
    StoredShop &shop = storedShop(0.01);
    double lockedMs = 0, unlockedMs = 0;
    for (auto _ : state) {
        const auto locked = startProgram(shop.folder.path(), {QStringLiteral("--late-keychain-child"), QStringLiteral("5000")});
        const auto unlocked = startProgram(shop.folder.path(), {QStringLiteral("--late-keychain-child"), QStringLiteral("0")});
        if (!locked || !unlocked) {
            state.SkipWithError("the program did not paint its dashboard");
            return;
        }
        state.SetIterationTime(locked->ms / 1e3);
        lockedMs += locked->ms;
        unlockedMs += unlocked->ms;
    }
    const double runs = double(state.iterations());
    state.counters["unlocked_ms"] = unlockedMs / runs;
    state.counters["over_unlocked_ms"] = (lockedMs - unlockedMs) / runs;
    figures()["exec to dashboard, keyring answering after 5 s (ms)"] = lockedMs / runs;
    figures()["exec to dashboard, keyring answering at once (ms)"] = unlockedMs / runs;
    figures()["keyring after 5 s / at once"] = lockedMs / unlockedMs;
}

// ---- In memory, at 1x to 10x.

// One shop in memory at a time: the 10x shop holds 700,000 records.
ShopInMemory &shopInMemory(double factor)
{
    static std::unique_ptr<ShopInMemory> shop;
    static double shopFactor = 0;
    if (!shop || shopFactor != factor) {
        shop.reset();
        shop = std::make_unique<ShopInMemory>(LargeShopSize::scaled(factor));
        shopFactor = factor;
    }
    return *shop;
}

void keepFigure(benchmark::State &state, const std::string &name, double factor, double ms)
{
    state.counters["ms"] = ms;
    figures()[name + ", " + scaleName(factor)] = ms;
}

void dashboardAfterPayment(benchmark::State &state, double factor)
{
    RecordDatabase &data = shopInMemory(factor).store->database();
    const MoneyFormat format = MoneyFormat::fromDatabase(data);
    const Record stored = *data.table(QStringLiteral("payments")).all().front();
    dashboardFigures(data, format); // the dashboard shown before the save
    QElapsedTimer timer;
    qint64 nanoseconds = 0;
    bool edited = false;
    for (auto _ : state) {
        // The save of an edited payment: a new record under its id, as the
        // store saves what the editor hands it.
        Record payment = stored;
        edited = !edited;
        if (edited)
            payment.values.set(QStringLiteral("amount"), paymentAmount(stored) + 1);
        data.put(payment);
        timer.start();
        dashboardFigures(data, format);
        nanoseconds += timer.nsecsElapsed();
    }
    data.put(stored);
    keepFigure(state, "dashboard after a payment (ms)", factor, double(nanoseconds) / 1e6 / double(state.iterations()));
}

// A payment received: a new payment record at the end of the table, as
// the save of a payment stores it.
void dashboardAfterNewPayment(benchmark::State &state, double factor)
{
    RecordDatabase &data = shopInMemory(factor).store->database();
    const MoneyFormat format = MoneyFormat::fromDatabase(data);
    const QString payments = QStringLiteral("payments");
    const Record received = *data.table(payments).all()[size_t(data.table(payments).size() / 2)];
    dashboardFigures(data, format);
    std::vector<RecordPtr> saved;
    QElapsedTimer timer;
    qint64 nanoseconds = 0;
    for (auto _ : state) {
        Record payment = received;
        payment.id = data.newId();
        saved.push_back(data.put(payment));
        timer.start();
        dashboardFigures(data, format);
        nanoseconds += timer.nsecsElapsed();
    }
    for (const RecordPtr &payment : saved)
        data.remove(*payment);
    keepFigure(state, "dashboard after a new payment (ms)", factor, double(nanoseconds) / 1e6 / double(state.iterations()));
}

// The first dashboard of a new day: nothing kept from the day before
// holds, every account is worked out again.
void dashboardOnANewDay(benchmark::State &state, double factor)
{
    RecordDatabase &data = shopInMemory(factor).store->database();
    const MoneyFormat format = MoneyFormat::fromDatabase(data);
    dashboardFigures(data, format);
    QElapsedTimer timer;
    qint64 nanoseconds = 0;
    bool nextDay = false;
    for (auto _ : state) {
        nextDay = !nextDay;
        Clock::setFixedDate(nextDay ? largeShopToday.addDays(1) : largeShopToday);
        timer.start();
        dashboardFigures(data, format);
        nanoseconds += timer.nsecsElapsed();
    }
    Clock::setFixedDate(largeShopToday);
    figures()["overdue accounts listed, " + scaleName(factor)] = double(overdueAccountsList(data).size());
    keepFigure(state, "dashboard on a new day (ms)", factor, double(nanoseconds) / 1e6 / double(state.iterations()));
}

const TableDefinition &accountsTable()
{
    return installmentAppDefinition().table(QStringLiteral("accounts"));
}

void drawNow(QWidget &widget)
{
    benchmark::DoNotOptimize(widget.grab());
}

// What the program does while idle after load: the lists' search texts.
void searchTextsAfterLoad(RecordStore &store)
{
    SearchTexts &texts = SearchTexts::of(store);
    texts.prepareAll();
    const auto &tables = store.appDefinition().tables;
    while (std::any_of(tables.begin(), tables.end(), [&](const TableDefinition &table) { return texts.isMaking(table); }))
        QCoreApplication::processEvents();
}

// The accounts list's search texts made from nothing: the work done in the
// background after load (or at once by a keystroke that comes first).
void searchTextsMade(benchmark::State &state, double factor)
{
    ShopInMemory &shop = shopInMemory(factor);
    qint64 nanoseconds = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        delete &SearchTexts::of(*shop.store);
        timer.start();
        benchmark::DoNotOptimize(SearchTexts::of(*shop.store).current(accountsTable()));
        nanoseconds += timer.nsecsElapsed();
    }
    keepFigure(state, "accounts search texts made (ms)", factor, double(nanoseconds) / 1e6 / double(state.iterations()));
}

// The list shown and drawn, then a letter typed at once: nothing else has
// run in between. With textsMade, the search texts were made while the
// program was idle after load, as it does; without, the list opened before
// they were (right after start, or right after a change), so the first
// query cannot wait for the idle work.
void typeFirstLetter(benchmark::State &state, double factor, bool textsMade)
{
    ShopInMemory &shop = shopInMemory(factor);
    if (textsMade)
        searchTextsAfterLoad(*shop.store);
    qint64 nanoseconds = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        if (!textsMade)
            delete &SearchTexts::of(*shop.store);
        auto screen = std::make_unique<RecordListScreen>(*shop.store, accountsTable());
        screen->resize(1000, 700);
        screen->show();
        drawNow(*screen);
        timer.start();
        screen->searchField()->setText(QStringLiteral("k"));
        drawNow(*screen);
        nanoseconds += timer.nsecsElapsed();
        screen.reset();
    }
    keepFigure(state, textsMade ? "first keystroke (ms)" : "first keystroke before the texts (ms)", factor,
               double(nanoseconds) / 1e6 / double(state.iterations()));
}

void firstKeystroke(benchmark::State &state, double factor)
{
    typeFirstLetter(state, factor, true);
}

void firstKeystrokeBeforeTexts(benchmark::State &state, double factor)
{
    typeFirstLetter(state, factor, false);
}

void laterKeystrokes(benchmark::State &state, double factor)
{
    ShopInMemory &shop = shopInMemory(factor);
    RecordListScreen screen(*shop.store, accountsTable());
    screen.resize(1000, 700);
    screen.show();
    drawNow(screen);
    screen.searchField()->setText(QStringLiteral("a"));
    drawNow(screen);
    const QString typed = QStringLiteral("ali khan");
    int length = 1;
    qint64 nanoseconds = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        length = length % int(typed.size()) + 1;
        timer.start();
        screen.searchField()->setText(typed.left(length));
        drawNow(screen);
        nanoseconds += timer.nsecsElapsed();
    }
    keepFigure(state, "later keystrokes (ms)", factor, double(nanoseconds) / 1e6 / double(state.iterations()));
}

// ---- The first keystroke in a fresh process.

// In the child: the stored shop loaded as the program loads it, the
// accounts list opened and drawn, then a letter typed at once, before the
// list's search texts were made; then the same again in the warm process.
// Reports both.
int keystrokeChild(const QString &dataHome)
{
    Clock::setFixedDate(largeShopToday);
    const std::unique_ptr<RecordStore> store = loadShopStore(dataHome + u'/' + programBase);
    struct Typed {
        double ms = 0;
        double cpuMs = 0; // of the UI thread
        double rows = 0;
    };
    const auto typeOnce = [&store] {
        auto screen = std::make_unique<RecordListScreen>(*store, accountsTable());
        screen->resize(1000, 700);
        screen->show();
        drawNow(*screen);
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = threadCpuMs();
        screen->searchField()->setText(QStringLiteral("k"));
        drawNow(*screen);
        return Typed{double(timer.nsecsElapsed()) / 1e6, threadCpuMs() - cpuBefore, double(screen->model()->rowCount())};
    };
    const qint64 faultsBefore = pageFaults();
    const Typed cold = typeOnce();
    const qint64 coldFaults = pageFaults() - faultsBefore;
    delete &SearchTexts::of(*store);
    const Typed warm = typeOnce();
    printChildReport(ChildReport{{QStringLiteral("cold_ms"), cold.ms}, {QStringLiteral("cold_cpu_ms"), cold.cpuMs},
                                 {QStringLiteral("warm_ms"), warm.ms}, {QStringLiteral("cold_faults"), double(coldFaults)},
                                 {QStringLiteral("rows"), cold.rows}});
    return 0;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The figure the user meets: the first keystroke of a fresh process, each
// run a new child; the medians of the runs.
void firstKeystrokeInFreshProcess(benchmark::State &state, double factor)
{
    StoredShop &shop = storedShop(factor);
    std::vector<double> cold, coldCpu, warm, faults;
    double rows = 0;
    for (auto _ : state) {
        const auto report = runFreshChild({QStringLiteral("--keystroke-child"), shop.folder.path()});
        if (!report) {
            state.SkipWithError("the keystroke child failed");
            return;
        }
        cold.push_back(report->at(QStringLiteral("cold_ms")));
        coldCpu.push_back(report->at(QStringLiteral("cold_cpu_ms")));
        warm.push_back(report->at(QStringLiteral("warm_ms")));
        faults.push_back(report->at(QStringLiteral("cold_faults")));
        rows = report->at(QStringLiteral("rows"));
        state.SetIterationTime(cold.back() / 1e3);
    }
    state.counters["cpu_ms"] = median(coldCpu);
    state.counters["warm_ms"] = median(warm);
    state.counters["page_faults"] = median(faults);
    state.counters["rows shown"] = rows;
    keepFigure(state, "first keystroke in a fresh process (ms)", factor, median(cold));
}

void registerAll()
{
    for (const double factor : {0.25, 0.5, 1.0}) {
        benchmark::RegisterBenchmark(("coldLoad/" + scaleName(factor)).c_str(), coldLoad, factor)
            ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
    }
    for (const double factor : {1.0, 4.0, 10.0}) {
        benchmark::RegisterBenchmark(("execToDashboard/" + scaleName(factor)).c_str(), execToDashboard, factor)
            ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(factor > 1 ? 3 : 5);
    }
    benchmark::RegisterBenchmark("execToDashboardLockedKeyring", execToDashboardLockedKeyring)
        ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
    for (const double factor : {1.0, 4.0, 10.0}) {
        benchmark::RegisterBenchmark(("dashboardAfterPayment/" + scaleName(factor)).c_str(), dashboardAfterPayment, factor)
            ->Unit(benchmark::kMillisecond)->MinTime(1.0);
        benchmark::RegisterBenchmark(("dashboardAfterNewPayment/" + scaleName(factor)).c_str(), dashboardAfterNewPayment, factor)
            ->Unit(benchmark::kMillisecond)->MinTime(1.0);
        benchmark::RegisterBenchmark(("dashboardOnANewDay/" + scaleName(factor)).c_str(), dashboardOnANewDay, factor)
            ->Unit(benchmark::kMillisecond)->Iterations(factor > 1 ? 6 : 20);
        benchmark::RegisterBenchmark(("firstKeystroke/" + scaleName(factor)).c_str(), firstKeystroke, factor)
            ->Unit(benchmark::kMillisecond)->Iterations(factor > 1 ? 3 : 10);
        benchmark::RegisterBenchmark(("firstKeystrokeBeforeTexts/" + scaleName(factor)).c_str(),
                                     firstKeystrokeBeforeTexts, factor)
            ->Unit(benchmark::kMillisecond)->Iterations(factor > 1 ? 3 : 10);
        benchmark::RegisterBenchmark(("laterKeystrokes/" + scaleName(factor)).c_str(), laterKeystrokes, factor)
            ->Unit(benchmark::kMillisecond)->MinTime(1.0);
        benchmark::RegisterBenchmark(("searchTextsMade/" + scaleName(factor)).c_str(), searchTextsMade, factor)
            ->Unit(benchmark::kMillisecond)->Iterations(factor > 1 ? 2 : 5);
        benchmark::RegisterBenchmark(("firstKeystrokeInFreshProcess/" + scaleName(factor)).c_str(),
                                     firstKeystrokeInFreshProcess, factor)
            ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(factor > 1 ? 5 : 9);
    }
}

void printSummary()
{
    std::printf("\n%-58s %12s\n", "figure", "value");
    for (const auto &[name, value] : figures())
        std::printf("%-58s %12.3f\n", name.c_str(), value);
    for (const char *name : {"dashboard after a payment (ms)", "dashboard after a new payment (ms)",
                             "dashboard on a new day (ms)",
                             "first keystroke (ms)", "first keystroke before the texts (ms)",
                             "later keystrokes (ms)", "first keystroke in a fresh process (ms)",
                             "accounts search texts made (ms)"}) {
        const auto one = figures().find(std::string(name) + ", 1x");
        const auto ten = figures().find(std::string(name) + ", 10x");
        const auto four = figures().find(std::string(name) + ", 4x");
        if (one != figures().end() && ten != figures().end() && four != figures().end())
            std::printf("growth of %-40s 4x: %6.2fx   10x: %6.2fx\n", name, four->second / one->second,
                        ten->second / one->second);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && QByteArray(argv[1]) == "--load-child") {
        QCoreApplication application(argc, argv);
        return loadChild(QString::fromLocal8Bit(argv[2]));
    }
    // A stored shop kept for profiling by hand: --write-shop <data home> <factor>,
    // then --load-child <data home>, or the program with XDG_DATA_HOME set.
    if (argc == 4 && QByteArray(argv[1]) == "--write-shop") {
        QCoreApplication application(argc, argv);
        storeLargeShop(*shopStoreAt(QString::fromLocal8Bit(argv[2]) + u'/' + programBase),
                       LargeShopSize::scaled(QByteArray(argv[3]).toDouble()));
        return 0;
    }
    useOffscreenUnlessAsked();
    // --late-keychain-child <delay ms>: the program's start over a keyring
    // that answers after the delay (XDG_DATA_HOME names the store).
    if (argc == 3 && QByteArray(argv[1]) == "--late-keychain-child")
        return lateKeychainChild(argc, argv);
    QApplication application(argc, argv);
    useProgramLook();
    useEnglishWithoutKeychain();
    // --keystroke-child <data home>: the first keystroke of a fresh process.
    if (argc == 3 && QByteArray(argv[1]) == "--keystroke-child")
        return keystrokeChild(QString::fromLocal8Bit(argv[2]));

    registerAll();
    if (const int failed = runBenchmarks(argc, argv))
        return failed;
    printSummary();
    return 0;
}
