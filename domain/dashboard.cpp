#include "domain/dashboard.h"

#include "core/money_format.h"
#include "core/record_database.h"
#include "domain/account_figures.h"
#include "domain/account_status.h"
#include "domain/schedule_terms.h"

#include <algorithm>

namespace kestrum {

namespace {

const QString accountsKey = QStringLiteral("accounts");

} // namespace

QString activeAccountsCard(RecordDatabase &data, const MoneyFormat &)
{
    qint64 count = 0;
    for (const RecordPtr &account : data.table(accountsKey).all()) {
        if (isActiveAccount(*account))
            ++count;
    }
    return QString::number(count);
}

QString moneyToCollectCard(RecordDatabase &data, const MoneyFormat &format)
{
    ShopToday shop(data);
    double sum = 0;
    for (const RecordPtr &account : data.table(accountsKey).all()) {
        if (isActiveAccount(*account))
            sum += accountFigures(*account, shop).balance;
    }
    return format.money(sum);
}

QString overdueNowCard(RecordDatabase &data, const MoneyFormat &format)
{
    ShopToday shop(data);
    double sum = 0;
    for (const RecordPtr &account : data.table(accountsKey).all()) {
        if (isActiveAccount(*account))
            sum += accountFigures(*account, shop).overdue;
    }
    return format.money(sum);
}

QString collectedThisMonthCard(RecordDatabase &data, const MoneyFormat &format)
{
    const QDate today = todayDate().date();
    double sum = 0;
    for (const RecordPtr &payment : data.table(QStringLiteral("payments")).all()) {
        const std::optional<QDate> date = storedCalendarDate(payment->value(QStringLiteral("date")));
        if (date && date->year() == today.year() && date->month() == today.month())
            sum += recordNumber(*payment, QStringLiteral("amount"));
    }
    return format.money(sum);
}

std::vector<RecordPtr> overdueAccountsList(RecordDatabase &data)
{
    ShopToday shop(data);
    // Days late are worked out once per account, then sorted on.
    std::vector<std::pair<qint64, RecordPtr>> late;
    for (const RecordPtr &account : data.table(accountsKey).all()) {
        if (!isActiveAccount(*account))
            continue;
        const qint64 days = accountFigures(*account, shop).daysLate;
        if (days > 0)
            late.emplace_back(days, account);
    }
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
    for (const RecordPtr &account : data.table(accountsKey).all()) {
        if (!isActiveAccount(*account))
            continue;
        const AccountFigures figures = accountFigures(*account, shop);
        if (figures.hasNext && figures.nextDueMs >= shop.todayMs() && figures.nextDueMs <= horizonMs)
            accounts.push_back(account);
    }
    return accounts;
}

} // namespace kestrum
