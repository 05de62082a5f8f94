// Reports and CSV export on a large shop (10,000 customers, 20,000
// accounts, 40,000 payments), offscreen: the accounts table as CSV next to
// making the same table's texts for the screen, the "Account balances"
// report built and its page drawn, and the report printed to PDF bytes
// with the longest stretch the UI thread was kept from its events.
// The CSV export is also timed as the user meets it, first in a fresh
// process at 1x, 4x and 10x the shop, against Python's csv.writer writing
// the same texts in the same run; and the print first in a fresh process
// at 1x, 4x and 10x.
// Run by hand: build/bench/bench_reports.
#include "core/format_value.h"
#include "core/money_format.h"
#include "core/record_store.h"
#include "domain/installment_definition.h"
#include "domain/reports.h"
#include "exchange/csv/table_csv.h"
#include "exchange/pdf/document_fonts.h"
#include "exchange/document_printing.h"
#include "exchange/printing/print_binding.h"
#include "exchange/report_printing.h"
#include "screens/data_table_view.h"
#include "screens/report_page.h"
#include "support/bench_program.h"
#include "support/fresh_process.h"
#include "support/shop_store.h"
#include "support/temp_store.h"
#include "support/ui_block.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <memory>

using namespace kestrum;

namespace {

struct LargeShop : ShopInMemory {
    explicit LargeShop(double factor = 1) : ShopInMemory(LargeShopSize::scaled(factor)) {}

    const TableDefinition &accounts() const { return store->appDefinition().table(QStringLiteral("accounts")); }
    const ReportDefinition &balancesReport() const
    {
        for (const ReportDefinition &report : store->appDefinition().reports) {
            if (report.title == QLatin1String("Account balances"))
                return report;
        }
        std::abort();
    }
};

LargeShop &largeShop()
{
    static LargeShop shop;
    return shop;
}

// Takes the job and drops it, as a dialog the user cancels would.
class DroppingBinding : public PrintBinding {
public:
    QCoro::Task<> print(PrintJob job) override
    {
        pages = job.pages ? int(job.pages->pages.size()) : 0;
        bytes = job.document ? job.document(QPageLayout()).size() : 0;
        co_return;
    }
    int pages = 0;
    qsizetype bytes = 0;
};

void accountsTableCsv(benchmark::State &state)
{
    LargeShop &shop = largeShop();
    qsizetype size = 0;
    for (auto _ : state) {
        const QString text = tableCsv(*shop.store, shop.accounts());
        size = text.size();
    }
    state.counters["characters"] = double(size);
}

// ---- The export first in a fresh process.

// In the child: the shop as the user meets it, written to its documents
// and loaded from them (unless told "--in-memory": then filled in memory,
// with nothing a load prepares), then the export once cold and once warm;
// the text is written to the file for Python to write again.
int csvChild(double factor, const QString &path, bool loaded)
{
    QTemporaryDir base;
    const QDate today = QDate::currentDate();
    std::unique_ptr<RecordStore> loadedStore;
    if (loaded) {
        useEnglishWithoutKeychain();
        RecordDatabase database;
        fillLargeShop(database, LargeShopSize::scaled(factor), 42, today);
        storeDatabase(*shopStoreAt(base.path()), std::move(database));
        loadedStore = loadShopStore(base.path());
        // The user asks for the export a moment after the start, not in
        // the same instant: on a busy machine the scheduler would
        // otherwise still weigh the load's work against this thread.
        QThread::msleep(300);
    } else {
        loadedStore = shopStoreAt(base.path());
        fillLargeShop(loadedStore->database(), LargeShopSize::scaled(factor), 42, today);
    }
    RecordStore &store = *loadedStore;
    const TableDefinition &accounts = store.appDefinition().table(QStringLiteral("accounts"));
    QElapsedTimer timer;
    timer.start();
    double cpu = threadCpuMs();
    const QString text = tableCsv(store, accounts);
    const double firstMs = double(timer.nsecsElapsed()) / 1e6;
    const double firstCpuMs = threadCpuMs() - cpu;
    timer.restart();
    benchmark::DoNotOptimize(tableCsv(store, accounts).size());
    const double warmMs = double(timer.nsecsElapsed()) / 1e6;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
        return 1;
    printChildReport({{QStringLiteral("first_ms"), firstMs},
                      {QStringLiteral("first_cpu_ms"), firstCpuMs},
                      {QStringLiteral("warm_ms"), warmMs},
                      {QStringLiteral("rows"), double(store.database().table(accounts.key).size())}});
    return 0;
}

// Python reads the rows back (not timed) and writes them with csv.writer
// into memory: the first writing and the best of three, timed by the clock
// named (perf_counter for the time that passes, thread_time for the
// processor's time, which a busy machine disturbs less).
const QString pythonCsvWriter = QStringLiteral(
    "import csv, io, sys, time\n"
    "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8-sig')))\n"
    "times = []\n"
    "for _ in range(3):\n"
    "    out = io.StringIO()\n"
    "    t = time.%1()\n"
    "    csv.writer(out, lineterminator='\\n').writerows(rows)\n"
    "    times.append(time.%1() - t)\n"
    "print(times[0], min(times))\n");

void accountsTableCsvFirst(benchmark::State &state, double factor)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("accounts.csv"));
    ChildFigures figures;
    for (auto _ : state) {
        const char *failure = "the export child or python3 failed";
        if (!figures.run(state, {QStringLiteral("--csv-child"), QString::number(factor), path}, "first_ms", failure))
            return;
        const auto pythonS = pythonSeconds(pythonCsvWriter.arg(QStringLiteral("perf_counter")), {path});
        const auto pythonCpuS = pythonSeconds(pythonCsvWriter.arg(QStringLiteral("thread_time")), {path});
        if (!pythonS || !pythonCpuS) {
            state.SkipWithError(failure);
            return;
        }
        figures.add({{QStringLiteral("python_csv_writer_ms"), *pythonS * 1e3},
                     {QStringLiteral("python_csv_writer_cpu_ms"), *pythonCpuS * 1e3}});
    }
    const double python = figures.sum(QStringLiteral("python_csv_writer_ms"));
    figures.countMeans(state, {"first_ms", "first_cpu_ms", "warm_ms", "python_csv_writer_ms", "python_csv_writer_cpu_ms"});
    state.counters["first_per_python"] = figures.sum(QStringLiteral("first_ms")) / python;
    state.counters["first_cpu_per_python_cpu"]
        = figures.sum(QStringLiteral("first_cpu_ms")) / figures.sum(QStringLiteral("python_csv_writer_cpu_ms"));
    state.counters["warm_per_python"] = figures.sum(QStringLiteral("warm_ms")) / python;
}

// What the screen makes of the same table: every field's display text and
// every computed value formatted.
void accountsScreenTexts(benchmark::State &state)
{
    LargeShop &shop = largeShop();
    const TableDefinition &accounts = shop.accounts();
    for (auto _ : state) {
        RecordDatabase &data = shop.store->database();
        const MoneyFormat format = MoneyFormat::fromStore(*shop.store);
        qsizetype characters = 0;
        for (const RecordPtr &record : data.records(accounts.key)) {
            characters += recordText(*record, QStringLiteral("number")).size();
            for (const FieldDefinition &field : accounts.fields)
                characters += shop.store->fieldText(*record, field.key).size();
            for (const ComputedValue &computed : accounts.computedValues)
                characters += formatValue(format, computed.compute(*record, data), computed.money).size();
        }
        benchmark::DoNotOptimize(characters);
    }
}

void accountBalancesData(benchmark::State &state)
{
    LargeShop &shop = largeShop();
    for (auto _ : state)
        benchmark::DoNotOptimize(accountBalancesReport(shop.store->database()).rows.size());
}

void drawAccountBalancesPage(benchmark::State &state)
{
    LargeShop &shop = largeShop();
    int rows = 0;
    for (auto _ : state) {
        ReportPage page(*shop.store, shop.balancesReport());
        page.resize(1000, 700);
        benchmark::DoNotOptimize(page.grab());
        rows = int(page.data().rows.size());
    }
    state.counters["rows"] = rows;
}

// The table alone, from data built beforehand: what the page adds to the
// report's own rules.
void drawAccountBalancesTable(benchmark::State &state)
{
    LargeShop &shop = largeShop();
    const TableData data = shop.balancesReport().build(shop.store->database());
    for (auto _ : state) {
        DataTableView view(*shop.store, data);
        view.resize(960, 600);
        benchmark::DoNotOptimize(view.grab(QRect(0, 0, 960, 600)));
    }
}

void accountBalancesDocumentTable(benchmark::State &state)
{
    LargeShop &shop = largeShop();
    const TableData data = shop.balancesReport().build(shop.store->database());
    for (auto _ : state)
        benchmark::DoNotOptimize(reportDocumentTable(*shop.store, data).rows.size());
}

struct PrintFigures {
    double ms = 0;
    double longestBusy = 0;
    double longestStall = 0;
};

// The whole print up to the dialog, as the report page starts it, while a
// timer on the UI thread measures how long it waits between its ticks.
PrintFigures printOnce(RecordStore &store, const ReportDefinition &report, const TableData &data)
{
    UiWatch watch(1);
    QElapsedTimer whole;
    // The watch starts where the button press starts: the press itself is
    // UI-thread time too.
    watch.start();
    whole.start();
    awaitTask(printReport(store, report, data));
    watch.finish();
    return {double(whole.nsecsElapsed()) / 1e6, watch.longestBusyMs(), watch.longestStallMs()};
}

void printAccountBalances(benchmark::State &state)
{
    LargeShop &shop = largeShop();
    auto binding = std::make_shared<DroppingBinding>();
    setPrintBinding(binding);
    const TableData data = shop.balancesReport().build(shop.store->database());
    double longestStall = 0;
    double longestBusy = 0;
    for (auto _ : state) {
        const PrintFigures figures = printOnce(*shop.store, shop.balancesReport(), data);
        longestStall = std::max(longestStall, figures.longestStall);
        longestBusy = std::max(longestBusy, figures.longestBusy);
    }
    state.counters["longest UI busy ms"] = longestBusy;
    state.counters["pages"] = binding->pages;
    state.counters["PDF MB"] = double(binding->bytes) / 1e6;
    state.counters["longest UI stall ms"] = longestStall;
    setPrintBinding(nullptr);
}

// In a child: "Account balances" of the shop at the factor printed first
// thing, then again (warm).
int printChild(double factor)
{
    LargeShop shop(factor);
    auto binding = std::make_shared<DroppingBinding>();
    setPrintBinding(binding);
    const TableData data = shop.balancesReport().build(shop.store->database());
    const PrintFigures first = printOnce(*shop.store, shop.balancesReport(), data);
    const PrintFigures warm = printOnce(*shop.store, shop.balancesReport(), data);
    printChildReport({{QStringLiteral("first_ms"), first.ms},
                      {QStringLiteral("first_busy_ms"), first.longestBusy},
                      {QStringLiteral("first_stall_ms"), first.longestStall},
                      {QStringLiteral("warm_ms"), warm.ms},
                      {QStringLiteral("pages"), double(binding->pages)}});
    setPrintBinding(nullptr);
    return 0;
}

void printAccountBalancesFirst(benchmark::State &state, double factor)
{
    ChildFigures figures;
    if (!figures.runEach(state, {QStringLiteral("--print-child"), QString::number(factor)}, "first_ms",
                         "the print child failed"))
        return;
    figures.countMeans(state, {"first_ms", "warm_ms"});
    state.counters["longest UI busy ms"] = figures.highest(QStringLiteral("first_busy_ms"));
    state.counters["longest UI stall ms"] = figures.highest(QStringLiteral("first_stall_ms"));
    state.counters["pages"] = figures.last(QStringLiteral("pages"));
}

// The same ticker with nothing to do for as long as a print takes: what the
// machine itself keeps the UI thread waiting, to read the figure above by.
void idleUiStall(benchmark::State &state)
{
    double longestStall = 0;
    double longestBusy = 0;
    for (auto _ : state) {
        UiWatch watch(1);
        QEventLoop loop;
        QTimer::singleShot(3000, &loop, &QEventLoop::quit);
        watch.start();
        loop.exec();
        watch.finish();
        longestStall = std::max(longestStall, watch.longestStallMs());
        longestBusy = std::max(longestBusy, watch.longestBusyMs());
    }
    state.counters["longest UI stall ms"] = longestStall;
    state.counters["longest UI busy ms"] = longestBusy;
}

// The same document laid out and written on the UI thread, for the ratio.
void accountBalancesPdfOnOneThread(benchmark::State &state)
{
    LargeShop &shop = largeShop();
    const TableData data = shop.balancesReport().build(shop.store->database());
    const std::optional<DocumentFontSet> fonts = awaitTask(loadDocumentFonts());
    for (auto _ : state) {
        const PrintDocument document = reportPrintDocument(*shop.store, shop.balancesReport(), data);
        benchmark::DoNotOptimize(buildDocumentNow(document, BusinessHeader{}, fonts).pdf.size());
    }
}

} // namespace

BENCHMARK(accountsTableCsv)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(accountsTableCsvFirst, 1x, 1.0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK_CAPTURE(accountsTableCsvFirst, 4x, 4.0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(accountsTableCsvFirst, 10x, 10.0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(accountsScreenTexts)->Unit(benchmark::kMillisecond);
BENCHMARK(accountBalancesData)->Unit(benchmark::kMillisecond);
BENCHMARK(drawAccountBalancesPage)->Unit(benchmark::kMillisecond);
BENCHMARK(drawAccountBalancesTable)->Unit(benchmark::kMillisecond);
BENCHMARK(accountBalancesDocumentTable)->Unit(benchmark::kMillisecond);
BENCHMARK(printAccountBalances)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(printAccountBalancesFirst, 1x, 1.0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(printAccountBalancesFirst, 4x, 4.0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(printAccountBalancesFirst, 10x, 10.0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(idleUiStall)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(accountBalancesPdfOnOneThread)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    if ((argc == 4 || argc == 5) && QByteArray(argv[1]) == "--csv-child") {
        QCoreApplication app(argc, argv);
        const bool loaded = argc == 4 || QByteArray(argv[4]) != "--in-memory";
        return csvChild(QByteArray(argv[2]).toDouble(), QString::fromLocal8Bit(argv[3]), loaded);
    }
    useOffscreenUnlessAsked();
    QApplication app(argc, argv);
    useProgramLook();
    if (argc == 3 && QByteArray(argv[1]) == "--print-child")
        return printChild(QByteArray(argv[2]).toDouble());
    return runBenchmarks(argc, argv);
}
