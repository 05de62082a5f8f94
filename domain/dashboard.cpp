#include "domain/dashboard.h"

#include "core/money_format.h"
#include "core/record_database.h"
#include "domain/account_figures.h"
#include "domain/account_status.h"
#include "domain/payment_index.h"
#include "domain/schedule_terms.h"

#include <algorithm>
#include <mutex>

namespace kestrum {

namespace {

// The figures of the three account-wide cards and both lists, made in one
// pass over the active accounts.
struct DashboardResults {
    qint64 activeCount = 0;
    double toCollect = 0;
    double overdue = 0;
    std::vector<RecordPtr> overdueAccounts;
    std::vector<RecordPtr> dueInNextWeek;
};

DashboardResults computeResults(ShopToday &shop)
{
    DashboardResults results;
    // Days late are worked out once per account, then sorted on.
    std::vector<std::pair<qint64, RecordPtr>> late;
    const qint64 todayMs = shop.todayMs();
    const qint64 horizonMs = todayMs + 7 * millisecondsPerDay;
    // The horizon lies within an hour of the midnight seven days ahead, so
    // a next entry due at a midnight before today or more than eight days
    // ahead is decided without looking its instant up.
    const CalendarDay today = shop.today();
    const CalendarDay eightDaysAhead = CalendarDay::of(today.toDate().addDays(8));
    shop.forEachActiveAccount([&](const RecordPtr &account, const AccountFigures &figures) {
        ++results.activeCount;
        results.toCollect += figures.balance;
        results.overdue += figures.overdue;
        if (figures.daysLate > 0)
            late.emplace_back(figures.daysLate, account);
        if (!figures.hasNext)
            return;
        if (figures.nextAtMidnight && (figures.nextDueDay < today || figures.nextDueDay > eightDaysAhead))
            return;
        const qint64 dueMs = shop.nextDueMs(figures);
        if (dueMs >= todayMs && dueMs <= horizonMs)
            results.dueInNextWeek.push_back(account);
    });
    std::stable_sort(late.begin(), late.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    results.overdueAccounts.reserve(late.size());
    for (auto &[days, account] : late)
        results.overdueAccounts.push_back(std::move(account));
    return results;
}

// The last results, for the accounts and payments they were made from (by
// revision), today, its midnight and the time zone: the cards and lists of
// one dashboard ask for them six times, and a change of any of these makes
// them again.
struct KeptResults {
    std::shared_ptr<const ShopAccounts> accounts;
    TodayKey today;
    std::shared_ptr<const DashboardResults> results;
};

std::mutex keptMutex;
KeptResults &keptResults()
{
    static KeptResults kept;
    return kept;
}

std::shared_ptr<const DashboardResults> dashboardResults(RecordDatabase &data)
{
    ShopToday shop(data);
    const std::shared_ptr<const ShopAccounts> &accounts = shop.accounts();
    const TodayKey today = shop.todayKey();
    {
        std::lock_guard lock(keptMutex);
        const KeptResults &kept = keptResults();
        if (kept.results && kept.accounts->sameAs(*accounts) && kept.today == today)
            return kept.results;
    }
    auto results = std::make_shared<const DashboardResults>(computeResults(shop));
    std::lock_guard lock(keptMutex);
    keptResults() = {accounts, today, results};
    return results;
}

} // namespace

QString activeAccountsCard(RecordDatabase &data, const MoneyFormat &)
{
    return QString::number(dashboardResults(data)->activeCount);
}

QString moneyToCollectCard(RecordDatabase &data, const MoneyFormat &format)
{
    return format.money(dashboardResults(data)->toCollect);
}

QString overdueNowCard(RecordDatabase &data, const MoneyFormat &format)
{
    return format.money(dashboardResults(data)->overdue);
}

QString collectedThisMonthCard(RecordDatabase &data, const MoneyFormat &format)
{
    const CalendarDay today = CalendarDay::of(todayDate().date());
    return format.money(PaymentIndex::of(data)->collectedIn(today.year, today.month));
}

std::vector<RecordPtr> overdueAccountsList(RecordDatabase &data)
{
    return dashboardResults(data)->overdueAccounts;
}

std::vector<RecordPtr> dueInNextWeekList(RecordDatabase &data)
{
    return dashboardResults(data)->dueInNextWeek;
}

} // namespace kestrum
