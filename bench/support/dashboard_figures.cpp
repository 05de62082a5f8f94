/*
 * Computes the figures behind the dashboard once per call, straight from the database.
 */
#include "support/dashboard_figures.h"

#include "core/money_format.h"
#include "core/record_database.h"
#include "domain/dashboard.h"

#include <benchmark/benchmark.h>

namespace kestrum {

void dashboardFigures(RecordDatabase &data, const MoneyFormat &format)
{
    // The results are used nowhere else; DoNotOptimize makes them count as used, so the compiler
    // cannot drop the work being timed.
    benchmark::DoNotOptimize(activeAccountsCard(data, format));
    benchmark::DoNotOptimize(moneyToCollectCard(data, format));
    benchmark::DoNotOptimize(overdueNowCard(data, format));
    benchmark::DoNotOptimize(collectedThisMonthCard(data, format));
    benchmark::DoNotOptimize(overdueAccountsList(data));
    benchmark::DoNotOptimize(dueInNextWeekList(data));
}

} // namespace kestrum
