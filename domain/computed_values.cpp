#include "domain/computed_values.h"

#include "core/money_format.h"
#include "core/record_database.h"
#include "domain/account_figures.h"
#include "domain/account_status.h"
#include "domain/installment_schedule.h"
#include "domain/reference_index.h"
#include "domain/rule_colours.h"

namespace kestrum {

Value profitOnInstallmentsValue(const Record &account, RecordDatabase &)
{
    const double cash = recordNumber(account, QStringLiteral("cash"));
    if (!(cash > 0))
        return {};
    return recordNumber(account, QStringLiteral("total")) - cash;
}

// The account's figures at today: the same numbers as its schedule's, got
// without making a local date-time for every due date, since a list of
// accounts shows these for every visible row.
AccountFigures figuresToday(const Record &account, RecordDatabase &data)
{
    ShopToday shop(data);
    return accountFigures(account, shop);
}

Value paidSoFarValue(const Record &account, RecordDatabase &data)
{
    return figuresToday(account, data).paidTotal;
}

Value accountBalanceValue(const Record &account, RecordDatabase &data)
{
    return figuresToday(account, data).balance;
}

Value overdueNowValue(const Record &account, RecordDatabase &data)
{
    return figuresToday(account, data).overdue;
}

std::optional<QColor> overdueNowColour(const Record &account, RecordDatabase &data)
{
    if (figuresToday(account, data).overdue > 0)
        return ruleRed();
    return std::nullopt;
}

Value nextDueValue(const Record &account, RecordDatabase &data)
{
    const AccountFigures figures = figuresToday(account, data);
    // Whole money units whatever the "decimals" setting: the line is a
    // reminder of the next amount, not an account figure.
    const MoneyFormat format(MoneyFormat::fromDatabase(data).symbol, 0);
    if (!figures.hasNext)
        return QStringLiteral("Nothing left");
    const QDate due = figures.nextAtMidnight ? figures.nextDueDay.toDate()
                                             : QDateTime::fromMSecsSinceEpoch(figures.nextDueInstant).date();
    return format.date(due) + QStringLiteral(" \u00B7 ") + format.money(figures.nextRemaining);
}

std::vector<RecordPtr> customerAccounts(const Record &customer, RecordDatabase &data)
{
    return ReferenceIndex::of(data, QStringLiteral("accounts"), QStringLiteral("customer"))->recordsWith(customer.id);
}

Value customerAccountCountValue(const Record &customer, RecordDatabase &data)
{
    return qint64(customerAccounts(customer, data).size());
}

namespace {

// One figure summed over the customer's active accounts.
double activeAccountsSum(const Record &customer, RecordDatabase &data, double AccountFigures::*figure)
{
    ShopToday shop(data);
    double sum = 0;
    for (const RecordPtr &account : customerAccounts(customer, data)) {
        if (const auto figures = activeAccountFigures(*account, shop))
            sum += (*figures).*figure;
    }
    return sum;
}

} // namespace

Value customerBalanceDueValue(const Record &customer, RecordDatabase &data)
{
    return activeAccountsSum(customer, data, &AccountFigures::balance);
}

Value customerOverdueValue(const Record &customer, RecordDatabase &data)
{
    return activeAccountsSum(customer, data, &AccountFigures::overdue);
}

std::optional<QColor> customerOverdueColour(const Record &customer, RecordDatabase &data)
{
    // As for an account: red only when something is overdue; a red zero
    // would read as a warning about nothing.
    if (customerOverdueValue(customer, data).toDouble() > 0)
        return ruleRed();
    return std::nullopt;
}

bool isSameMonth(const std::optional<QDateTime> &date, const QDateTime &other)
{
    if (!date)
        return false;
    const QDate a = date->date();
    const QDate b = other.date();
    return a.year() == b.year() && a.month() == b.month();
}

} // namespace kestrum
