// The screens on a large shop (10,000 customers, 20,000 accounts, 40,000
// payments), offscreen: opening the accounts list and drawing it, one
// search keystroke to the redrawn list (the first after opening, which
// reads every record's texts, and the ones after it), scrolling a page,
// and building and drawing the dashboard.
#include "core/clock.h"
#include "core/record_store.h"
#include "domain/installment_definition.h"
#include "screens/app_fonts.h"
#include "screens/app_theme.h"
#include "screens/dashboard_screen.h"
#include "screens/record_list_model.h"
#include "screens/record_list_screen.h"
#include "screens/record_tile_delegate.h"
#include "support/large_shop.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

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

} // namespace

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
