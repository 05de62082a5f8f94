// The screens on a large shop (10,000 customers, 20,000 accounts, 40,000
// payments), offscreen: opening the accounts list and drawing it, one
// search keystroke to the redrawn list (the first after opening, which
// reads every record's texts, and the ones after it), scrolling a page,
// building and drawing the dashboard, and the window drawn again after a
// save (from the store's notice to the drawn frame).
#include "core/clock.h"
#include "core/record_store.h"
#include "domain/installment_definition.h"
#include "screens/app_fonts.h"
#include "screens/app_theme.h"
#include "screens/dashboard_screen.h"
#include "screens/home_shell.h"
#include "screens/record_list_model.h"
#include "screens/record_list_screen.h"
#include "screens/record_tile_delegate.h"
#include "screens/root_app.h"
#include "support/large_shop.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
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
};

LargeShop &largeShop()
{
    static LargeShop shop;
    return shop;
}

void draw(QWidget &widget)
{
    // Lays out and paints the whole widget, as one frame on screen would.
    benchmark::DoNotOptimize(widget.grab());
}

void openAccountsList(benchmark::State &state)
{
    LargeShop &shop = largeShop();
    for (auto _ : state) {
        RecordListScreen screen(*shop.store, shop.accounts());
        screen.resize(1000, 700);
        draw(screen);
        benchmark::DoNotOptimize(screen.model()->rowCount());
    }
}

// The first letter typed at once after opening: texts are made as the
// search needs them. "a" is found in every account's number; "k" needs
// the fields of most accounts.
void firstSearchKeystroke(benchmark::State &state, const QString &letter, bool focusFirst)
{
    LargeShop &shop = largeShop();
    for (auto _ : state) {
        state.PauseTiming();
        auto screen = std::make_unique<RecordListScreen>(*shop.store, shop.accounts());
        screen->resize(1000, 700);
        draw(*screen);
        if (focusFirst) {
            // The search field took the focus a moment before the keystroke.
            QFocusEvent focus(QEvent::FocusIn);
            QCoreApplication::sendEvent(screen->searchField(), &focus);
            while (screen->isIndexing())
                QCoreApplication::processEvents();
        }
        state.ResumeTiming();
        screen->searchField()->setText(letter);
        draw(*screen);
        state.PauseTiming();
        screen.reset();
        state.ResumeTiming();
    }
}

void nextSearchKeystrokes(benchmark::State &state)
{
    LargeShop &shop = largeShop();
    RecordListScreen screen(*shop.store, shop.accounts());
    screen.resize(1000, 700);
    screen.searchField()->setText(QStringLiteral("a"));
    draw(screen);
    QFocusEvent focus(QEvent::FocusIn);
    QCoreApplication::sendEvent(screen.searchField(), &focus);
    while (screen.isIndexing())
        QCoreApplication::processEvents();
    // Typing a customer's name one letter at a time, then starting again.
    const QString typed = QStringLiteral("ali khan");
    int length = 1;
    int shown = 0;
    for (auto _ : state) {
        length = length % typed.size() + 1;
        screen.searchField()->setText(typed.left(length));
        draw(screen);
        shown = screen.model()->rowCount();
    }
    state.counters["rows shown (last)"] = shown;
}

void scrollAccountsList(benchmark::State &state)
{
    LargeShop &shop = largeShop();
    RecordListScreen screen(*shop.store, shop.accounts());
    screen.resize(1000, 700);
    draw(screen);
    QScrollBar *bar = screen.listView()->verticalScrollBar();
    const int page = screen.listView()->viewport()->height();
    int frames = 0;
    screen.delegate()->resetPaintedRows();
    for (auto _ : state) {
        bar->setValue(bar->value() + page < bar->maximum() ? bar->value() + page : 0);
        draw(screen);
        ++frames;
    }
    state.counters["rows drawn per frame"] = double(screen.delegate()->paintedRows()) / std::max(frames, 1);
    state.counters["rows in list"] = screen.model()->rowCount();
}

void drawDashboard(benchmark::State &state)
{
    LargeShop &shop = largeShop();
    for (auto _ : state) {
        DashboardScreen screen(*shop.store, {});
        screen.resize(1000, 700);
        draw(screen);
    }
}

// The large shop written to its folder and loaded as at start-up, with the
// program's window on it.
struct ShownShop {
    QTemporaryDir base;
    std::unique_ptr<RecordStore> store;
    std::unique_ptr<RootApp> root;
    // Started by the store's first listener, so it times what every other
    // listener does with a notice; its last listener notes how long they
    // took.
    QElapsedTimer sinceNotice;
    qint64 listenersNs = 0;

    ShownShop()
    {
        Clock::setFixedDate(shopToday);
        store = std::make_unique<RecordStore>(installmentAppDefinition());
        store->fileStore().setBaseDirectory(base.path());
        RecordDatabase &data = store->database();
        fillLargeShop(data, {}, 42, shopToday);
        for (const QString &key : data.tableKeys())
            data.dirty.mark(key);
        data.dirty.mark(RecordDatabase::countersName);
        QCoro::waitFor(store->persist());
        QCoro::waitFor(store->load());
        QObject::connect(store.get(), &RecordStore::changed, store.get(), [this] { sinceNotice.start(); });
        root = std::make_unique<RootApp>(*store);
        root->resize(1280, 720);
        QObject::connect(store.get(), &RecordStore::changed, store.get(),
                         [this] { listenersNs = sinceNotice.nsecsElapsed(); });
    }
};

ShownShop &shownShop()
{
    static ShownShop shop;
    return shop;
}

// A record of the table saved with the destination's page shown: the time
// from the store's notice to the window drawn again. Writing the documents
// comes before the notice and is not counted. With no table, a persist with
// nothing to write: a notice that names no data, as at the start and end
// of every sync run.
void drawnAfterSave(benchmark::State &state, int destination, const QString &tableKey)
{
    ShownShop &shop = shownShop();
    RecordStore &store = *shop.store;
    shop.root->shell()->setSelectedIndex(destination);
    draw(*shop.root);
    const TableDefinition *table = store.appDefinition().findTable(tableKey);
    const std::vector<RecordPtr> accounts = store.database().records(QStringLiteral("accounts"));
    const std::vector<RecordPtr> customers = store.database().records(QStringLiteral("customers"));
    size_t saves = 0;
    double listening = 0;
    for (auto _ : state) {
        ++saves;
        if (tableKey.isEmpty()) {
            QCoro::waitFor(store.persist());
        } else {
            Record record =
                tableKey == QLatin1String("payments")
                    ? store.newRecord(*table, {{QStringLiteral("account"), Value(accounts[saves % accounts.size()]->id)},
                                               {QStringLiteral("amount"), Value(500)}})
                    : *customers[saves % customers.size()];
            record.values.set(QStringLiteral("notes"), Value(QStringLiteral("Saved %1").arg(saves)));
            QCoro::waitFor(store.saveRecord(record));
        }
        listening += double(shop.listenersNs) / 1e6;
        draw(*shop.root);
        state.SetIterationTime(double(shop.sinceNotice.nsecsElapsed()) / 1e9);
    }
    // The listeners' own share, before the frame is laid out and painted.
    state.counters["listeners ms"] = listening / double(std::max<size_t>(saves, 1));
}

} // namespace

BENCHMARK_CAPTURE(drawnAfterSave, dashboard_after_payment, 0, QStringLiteral("payments"))
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(drawnAfterSave, dashboard_after_notice_without_data, 0, QString())
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(drawnAfterSave, payments_list_after_customer, 3, QStringLiteral("customers"))
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(drawnAfterSave, payments_list_after_payment, 3, QStringLiteral("payments"))
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(openAccountsList)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(firstSearchKeystroke, a_at_once, QStringLiteral("a"), false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(firstSearchKeystroke, k_at_once, QStringLiteral("k"), false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(firstSearchKeystroke, k_after_focus, QStringLiteral("k"), true)->Unit(benchmark::kMillisecond);
BENCHMARK(nextSearchKeystrokes)->Unit(benchmark::kMillisecond);
BENCHMARK(scrollAccountsList)->Unit(benchmark::kMillisecond);
BENCHMARK(drawDashboard)->Unit(benchmark::kMillisecond);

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
