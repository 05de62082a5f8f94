// The installment rules on the large shop (10,000 customers, 20,000
// accounts, 40,000 payments): the dashboard's cards and lists, each report
// and one account's page figures, each beside the same work done by
// scanning the whole payments table for every schedule (no index), and
// the ratio of the two. The scanning figures of the whole shop are timed
// on every 100th active account and scaled up (a full scanning pass takes
// minutes). Run by hand: build/bench/bench_domain
#include "core/clock.h"
#include "core/money_format.h"
#include "core/record_database.h"
#include "domain/account_status.h"
#include "domain/computed_values.h"
#include "domain/installment_schedule.h"
#include "domain/reports.h"
#include "support/bench_program.h"
#include "support/dashboard_figures.h"
#include "support/large_shop.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

using namespace kestrum;

namespace {

RecordDatabase &largeShop()
{
    static RecordDatabase *shop = [] {
        Clock::setFixedDate(largeShopToday);
        auto *made = new RecordDatabase;
        fillLargeShop(*made);
        return made;
    }();
    return *shop;
}

// Milliseconds per run of each measured piece, for the closing table.
std::map<std::string, double> &fastMs()
{
    static std::map<std::string, double> figures;
    return figures;
}
std::map<std::string, double> &naiveMs()
{
    static std::map<std::string, double> figures;
    return figures;
}

template <class Work>
void measure(benchmark::State &state, std::map<std::string, double> &into, const std::string &name, Work &&work)
{
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    for (auto _ : state)
        work();
    const double total = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    const double perRun = total / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    into[name] = perRun;
    state.counters["ms_per_run"] = perRun;
}

// ---- The same rules without the payments index: every schedule scans
// the whole payments table, as a first reading of the rules would.

InstallmentSchedule scanningSchedule(const Record &account, RecordDatabase &data)
{
    QDateTime start = account.dateValue(QStringLiteral("start")).value_or(QDateTime());
    if (!start.isValid())
        start = todayDate();
    const double paid = sumOfAmounts(recordsWhere(data, QStringLiteral("payments"), QStringLiteral("account"),
                                                  Value(account.id)));
    return buildInstallmentSchedule(roundHalfAway(recordNumber(account, QStringLiteral("count"))),
                                    recordText(account, QStringLiteral("frequency")), start,
                                    recordNumber(account, QStringLiteral("down")), paid,
                                    recordNumber(account, QStringLiteral("total")));
}

std::vector<RecordPtr> activeAccounts(RecordDatabase &data)
{
    std::vector<RecordPtr> active;
    for (const RecordPtr &account : data.table(QStringLiteral("accounts")).all()) {
        if (isActiveAccount(*account))
            active.push_back(account);
    }
    return active;
}

// Every stride-th active account: a scanning schedule costs milliseconds,
// so the whole shop's passes would take minutes. The time of the sample,
// multiplied by the stride, stands for the whole pass.
std::vector<RecordPtr> sampledActiveAccounts(RecordDatabase &data, int stride)
{
    std::vector<RecordPtr> sample;
    const auto active = activeAccounts(data);
    for (size_t i = 0; i < active.size(); i += size_t(stride))
        sample.push_back(active[i]);
    return sample;
}

void scanningSchedulePasses(RecordDatabase &data, const std::vector<RecordPtr> &accounts)
{
    const QDateTime today = todayDate();
    double balance = 0;
    for (const RecordPtr &account : accounts)
        balance += scanningSchedule(*account, data).balance();
    double overdue = 0;
    for (const RecordPtr &account : accounts)
        overdue += scanningSchedule(*account, data).overdueAt(today);
    std::vector<std::pair<qint64, RecordPtr>> late;
    for (const RecordPtr &account : accounts) {
        const qint64 days = scanningSchedule(*account, data).daysLate(today);
        if (days > 0)
            late.emplace_back(days, account);
    }
    std::stable_sort(late.begin(), late.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    const QDateTime horizon = today.addMSecs(7LL * 86'400'000);
    std::vector<RecordPtr> soon;
    for (const RecordPtr &account : accounts) {
        const InstallmentSchedule schedule = scanningSchedule(*account, data);
        const Installment *next = schedule.nextUnpaid();
        if (next && next->dueDate >= today && next->dueDate <= horizon)
            soon.push_back(account);
    }
    benchmark::DoNotOptimize(balance);
    benchmark::DoNotOptimize(overdue);
}

// The two cards without schedules, read straight from the records.
void scanningPlainCards(RecordDatabase &data)
{
    qint64 active = 0;
    for (const RecordPtr &account : data.table(QStringLiteral("accounts")).all())
        active += isActiveAccount(*account) ? 1 : 0;
    const QDateTime today = todayDate();
    double collected = 0;
    for (const RecordPtr &payment : data.table(QStringLiteral("payments")).all()) {
        if (isSameMonth(payment->dateValue(QStringLiteral("date")), today))
            collected += recordNumber(*payment, QStringLiteral("amount"));
    }
    benchmark::DoNotOptimize(active);
    benchmark::DoNotOptimize(collected);
}

void scanningOverdueByAge(RecordDatabase &data, const std::vector<RecordPtr> &accounts)
{
    const QDateTime today = todayDate();
    double overdue = 0;
    for (const RecordPtr &account : accounts) {
        const InstallmentSchedule schedule = scanningSchedule(*account, data);
        if (schedule.daysLate(today) >= 1) {
            overdue += schedule.overdueAt(today);
            benchmark::DoNotOptimize(customerOfAccount(*account, data));
        }
    }
    benchmark::DoNotOptimize(overdue);
}

void scanningAccountBalances(RecordDatabase &data, const std::vector<RecordPtr> &accounts)
{
    double balance = 0;
    for (const RecordPtr &account : accounts) {
        const InstallmentSchedule schedule = scanningSchedule(*account, data);
        balance += schedule.totalPrice() + schedule.paidTotal + schedule.balance();
        benchmark::DoNotOptimize(customerOfAccount(*account, data));
    }
    benchmark::DoNotOptimize(balance);
}

void scanningAccountPage(const Record &account, RecordDatabase &data)
{
    // The schedule, the status and the computed values that need it (paid,
    // balance, overdue, its colour, next due) each read the schedule once.
    const QDateTime today = todayDate();
    for (int i = 0; i < 7; ++i)
        benchmark::DoNotOptimize(scanningSchedule(account, data).overdueAt(today));
}

// ---- The rules as the program runs them.

void accountPage(const Record &account, RecordDatabase &data)
{
    benchmark::DoNotOptimize(accountSchedule(account, data));
    benchmark::DoNotOptimize(accountStatus(account, data));
    benchmark::DoNotOptimize(profitOnInstallmentsValue(account, data));
    benchmark::DoNotOptimize(paidSoFarValue(account, data));
    benchmark::DoNotOptimize(accountBalanceValue(account, data));
    benchmark::DoNotOptimize(overdueNowValue(account, data));
    benchmark::DoNotOptimize(overdueNowColour(account, data));
    benchmark::DoNotOptimize(nextDueValue(account, data));
}

void BM_DashboardCardsAndLists(benchmark::State &state)
{
    RecordDatabase &data = largeShop();
    const MoneyFormat format = MoneyFormat::fromDatabase(data);
    measure(state, fastMs(), "dashboard (4 cards + 2 lists)", [&] { dashboardFigures(data, format); });
}

// A payment saved just before: the index is made again inside the run.
void BM_DashboardAfterAPaymentIsSaved(benchmark::State &state)
{
    RecordDatabase &data = largeShop();
    const MoneyFormat format = MoneyFormat::fromDatabase(data);
    const RecordPtr payment = data.table(QStringLiteral("payments")).all().front();
    measure(state, fastMs(), "dashboard right after a save", [&] {
        data.put(payment);
        dashboardFigures(data, format);
    });
}

void BM_Report(benchmark::State &state)
{
    RecordDatabase &data = largeShop();
    static const std::pair<const char *, TableData (*)(RecordDatabase &)> reports[] = {
        {"report Overdue by age", overdueByAgeReport},
        {"report Collections by agent", collectionsByAgentReport},
        {"report Monthly collections", monthlyCollectionsReport},
        {"report Account balances", accountBalancesReport},
    };
    const auto &[name, build] = reports[state.range(0)];
    measure(state, fastMs(), name, [&, build = build] { benchmark::DoNotOptimize(build(data)); });
}

// One account's page after another, strided through the accounts so that
// no two in a row lie close.
void measureAccountPages(benchmark::State &state, std::map<std::string, double> &into,
                         void (*page)(const Record &, RecordDatabase &))
{
    RecordDatabase &data = largeShop();
    const auto &accounts = data.table(QStringLiteral("accounts")).all();
    size_t next = 0;
    measure(state, into, "one account: schedule, status, values", [&] {
        page(*accounts[next], data);
        next = (next + 7919) % accounts.size();
    });
}

void BM_OneAccountPage(benchmark::State &state)
{
    measureAccountPages(state, fastMs(), accountPage);
}

constexpr int scanningStride = 100;

double millisecondsOf(const std::function<void()> &work)
{
    const auto started = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

void BM_Scanning_Dashboard(benchmark::State &state)
{
    RecordDatabase &data = largeShop();
    const auto sample = sampledActiveAccounts(data, scanningStride);
    for (auto _ : state) {
        const double ms = millisecondsOf([&] { scanningSchedulePasses(data, sample); }) * scanningStride
            + millisecondsOf([&] { scanningPlainCards(data); });
        state.SetIterationTime(ms / 1000.0);
        naiveMs()["dashboard (4 cards + 2 lists)"] = ms;
        naiveMs()["dashboard right after a save"] = ms;
    }
}

void BM_Scanning_Reports(benchmark::State &state)
{
    RecordDatabase &data = largeShop();
    const auto sample = sampledActiveAccounts(data, scanningStride);
    for (auto _ : state) {
        double ms = 0;
        if (state.range(0) == 0) {
            ms = millisecondsOf([&] { scanningOverdueByAge(data, sample); }) * scanningStride;
            naiveMs()["report Overdue by age"] = ms;
        } else {
            ms = millisecondsOf([&] { scanningAccountBalances(data, sample); }) * scanningStride;
            naiveMs()["report Account balances"] = ms;
        }
        state.SetIterationTime(ms / 1000.0);
    }
}

void BM_Scanning_OneAccountPage(benchmark::State &state)
{
    measureAccountPages(state, naiveMs(), scanningAccountPage);
}

} // namespace

BENCHMARK(BM_DashboardCardsAndLists)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DashboardAfterAPaymentIsSaved)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Report)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_OneAccountPage)->Unit(benchmark::kMicrosecond);
// Reports without schedules (collections by agent, monthly collections)
// read the payments once either way and have no scanning counterpart.
BENCHMARK(BM_Scanning_Dashboard)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_Scanning_Reports)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_Scanning_OneAccountPage)->Unit(benchmark::kMicrosecond)->Iterations(50);

int main(int argc, char **argv)
{
    largeShop();
    if (const int failed = runBenchmarks(argc, argv))
        return failed;

    std::printf("\n%-40s %14s %14s %10s\n", "piece", "ms per run", "scanning ms", "ratio");
    for (const auto &[name, ms] : fastMs()) {
        const auto naive = naiveMs().find(name);
        if (naive == naiveMs().end())
            std::printf("%-40s %14.4f %14s %10s\n", name.c_str(), ms, "-", "-");
        else
            std::printf("%-40s %14.4f %14.1f %9.0fx\n", name.c_str(), ms, naive->second, naive->second / ms);
    }
    return 0;
}
