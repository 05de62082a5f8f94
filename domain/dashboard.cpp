#include "domain/dashboard.h"

#include "core/money_format.h"
#include "core/record_database.h"
#include "domain/account_figures.h"
#include "domain/account_status.h"
#include "domain/payment_index.h"
#include "domain/schedule_terms.h"

#include <algorithm>

namespace kestrum {

QString activeAccountsCard(RecordDatabase &data, const MoneyFormat &)
{
    const auto accounts = ShopAccounts::of(data);
    qint64 count = 0;
    for (size_t i = 0; i < accounts->size(); ++i) {
        if (accounts->entry(i).active)
            ++count;
    }
    return QString::number(count);
}

QString moneyToCollectCard(RecordDatabase &data, const MoneyFormat &format)
{
    ShopToday shop(data);
    double sum = 0;
    shop.forEachActiveAccount([&sum](const RecordPtr &, const AccountFigures &figures) { sum += figures.balance; });
    return format.money(sum);
}

QString overdueNowCard(RecordDatabase &data, const MoneyFormat &format)
{
    ShopToday shop(data);
    double sum = 0;
    shop.forEachActiveAccount([&sum](const RecordPtr &, const AccountFigures &figures) { sum += figures.overdue; });
    return format.money(sum);
}

QString collectedThisMonthCard(RecordDatabase &data, const MoneyFormat &format)
{
    const CalendarDay today = CalendarDay::of(todayDate().date());
    return format.money(PaymentIndex::of(data)->collectedIn(today.year, today.month));
}

std::vector<RecordPtr> overdueAccountsList(RecordDatabase &data)
{
    ShopToday shop(data);
    // Days late are worked out once per account, then sorted on.
    std::vector<std::pair<qint64, RecordPtr>> late;
    shop.forEachActiveAccount([&late](const RecordPtr &account, const AccountFigures &figures) {
        if (figures.daysLate > 0)
            late.emplace_back(figures.daysLate, account);
    });
    std::stable_sort(late.begin(), late.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    std::vector<RecordPtr> accounts;
    accounts.reserve(late.size());
    for (auto &[days, account] : late)
        accounts.push_back(std::move(account));
    return accounts;
}

std::vector<RecordPtr> dueInNextWeekList(RecordDatabase &data)
{
    ShopToday shop(data);
    const qint64 horizonMs = shop.todayMs() + 7 * millisecondsPerDay;
    std::vector<RecordPtr> accounts;
    const qint64 todayMs = shop.todayMs();
    // The horizon lies within an hour of the midnight seven days ahead, so
    // a next entry due at a midnight before today or more than eight days
    // ahead is decided without looking its instant up.
    const CalendarDay &today = shop.today();
    const CalendarDay eightDaysAhead = CalendarDay::of(today.toDate().addDays(8));
    shop.forEachActiveAccount([&](const RecordPtr &account, const AccountFigures &figures) {
        if (!figures.hasNext)
            return;
        if (figures.nextAtMidnight && (figures.nextDueDay < today || figures.nextDueDay > eightDaysAhead))
            return;
        const qint64 dueMs = shop.nextDueMs(figures);
        if (dueMs >= todayMs && dueMs <= horizonMs)
            accounts.push_back(account);
    });
    return accounts;
}

} // namespace kestrum
