// Reports and CSV export on a large shop (10,000 customers, 20,000
// accounts, 40,000 payments), offscreen: the accounts table as CSV next to
// making the same table's texts for the screen, the "Account balances"
// report built and its page drawn, and the report printed to PDF bytes
// with the longest stretch the UI thread was kept from its events.
// Run by hand: build/bench/bench_reports.
#include "core/clock.h"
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
#include "screens/app_fonts.h"
#include "screens/app_theme.h"
#include "screens/data_table_view.h"
#include "screens/report_page.h"
#include "support/large_shop.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <memory>

using namespace kestrum;

namespace {

const QDate shopToday(2026, 6, 15);

struct LargeShop {
    QTemporaryDir base;
    std::unique_ptr<RecordStore> store;

    LargeShop()
    {
        Clock::setFixedDate(shopToday);
        store = std::make_unique<RecordStore>(installmentAppDefinition());
        store->fileStore().setBaseDirectory(base.path());
        fillLargeShop(store->database(), {}, 42, shopToday);
    }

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

// CPU time of the calling thread: a stretch of it between two timer ticks
// is work the UI thread did without returning to its events, whatever else
// the machine was doing meanwhile.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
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

// The whole print up to the dialog, as the report page starts it, while a
// timer on the UI thread measures how long it waits between its ticks.
void printAccountBalances(benchmark::State &state)
{
    LargeShop &shop = largeShop();
    auto binding = std::make_shared<DroppingBinding>();
    setPrintBinding(binding);
    const TableData data = shop.balancesReport().build(shop.store->database());
    double longestStall = 0;
    double longestBusy = 0;
    for (auto _ : state) {
        QElapsedTimer sinceTick;
        double cpuAtTick = threadCpuMs();
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestStall = std::max(longestStall, sinceTick.nsecsElapsed() / 1e6);
            sinceTick.restart();
            const double cpu = threadCpuMs();
            longestBusy = std::max(longestBusy, cpu - cpuAtTick);
            cpuAtTick = cpu;
        });
        QEventLoop loop;
        bool done = false;
        auto run = [](LargeShop &shop, TableData data, bool &done, QEventLoop &loop) -> QCoro::Task<> {
            co_await printReport(*shop.store, shop.balancesReport(), std::move(data));
            done = true;
            loop.quit();
        };
        // The timer starts where the button press starts: the press itself
        // is UI-thread time too.
        ticker.start();
        sinceTick.start();
        cpuAtTick = threadCpuMs();
        run(shop, data, done, loop);
        if (!done)
            loop.exec();
        ticker.stop();
        longestStall = std::max(longestStall, sinceTick.nsecsElapsed() / 1e6);
        longestBusy = std::max(longestBusy, threadCpuMs() - cpuAtTick);
    }
    state.counters["longest UI busy ms"] = longestBusy;
    state.counters["pages"] = binding->pages;
    state.counters["PDF MB"] = double(binding->bytes) / 1e6;
    state.counters["longest UI stall ms"] = longestStall;
    setPrintBinding(nullptr);
}

// The same ticker with nothing to do for as long as a print takes: what the
// machine itself keeps the UI thread waiting, to read the figure above by.
void idleUiStall(benchmark::State &state)
{
    double longestStall = 0;
    double longestBusy = 0;
    for (auto _ : state) {
        QElapsedTimer sinceTick;
        double cpuAtTick = threadCpuMs();
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestStall = std::max(longestStall, sinceTick.nsecsElapsed() / 1e6);
            sinceTick.restart();
            const double cpu = threadCpuMs();
            longestBusy = std::max(longestBusy, cpu - cpuAtTick);
            cpuAtTick = cpu;
        });
        QEventLoop loop;
        QTimer::singleShot(3000, &loop, &QEventLoop::quit);
        ticker.start();
        sinceTick.start();
        loop.exec();
    }
    state.counters["longest UI stall ms"] = longestStall;
    state.counters["longest UI busy ms"] = longestBusy;
}

// The same document laid out and written on the UI thread, for the ratio.
void accountBalancesPdfOnOneThread(benchmark::State &state)
{
    LargeShop &shop = largeShop();
    const TableData data = shop.balancesReport().build(shop.store->database());
    const std::optional<DocumentFontSet> fonts = QCoro::waitFor(loadDocumentFonts());
    for (auto _ : state) {
        const PrintDocument document = reportPrintDocument(*shop.store, shop.balancesReport(), data);
        benchmark::DoNotOptimize(buildDocumentNow(document, BusinessHeader{}, fonts).pdf.size());
    }
}

} // namespace

BENCHMARK(accountsTableCsv)->Unit(benchmark::kMillisecond);
BENCHMARK(accountsScreenTexts)->Unit(benchmark::kMillisecond);
BENCHMARK(accountBalancesData)->Unit(benchmark::kMillisecond);
BENCHMARK(drawAccountBalancesPage)->Unit(benchmark::kMillisecond);
BENCHMARK(drawAccountBalancesTable)->Unit(benchmark::kMillisecond);
BENCHMARK(accountBalancesDocumentTable)->Unit(benchmark::kMillisecond);
BENCHMARK(printAccountBalances)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(idleUiStall)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(accountBalancesPdfOnOneThread)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setFont(applicationFont(QStringLiteral("en")));
    lightAppTheme().apply();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
