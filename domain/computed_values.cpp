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

Value paidSoFarValue(const Record &account, RecordDatabase &data)
{
    return accountSchedule(account, data).paidTotal;
}

Value accountBalanceValue(const Record &account, RecordDatabase &data)
{
    return accountSchedule(account, data).balance();
}

Value overdueNowValue(const Record &account, RecordDatabase &data)
{
    return accountSchedule(account, data).overdueAt(todayDate());
}

std::optional<QColor> overdueNowColour(const Record &account, RecordDatabase &data)
{
    if (accountSchedule(account, data).overdueAt(todayDate()) > 0)
        return ruleRed();
    return std::nullopt;
}

Value nextDueValue(const Record &account, RecordDatabase &data)
{
    const InstallmentSchedule schedule = accountSchedule(account, data);
    const Installment *next = schedule.nextUnpaid();
    // Whole money units whatever the "decimals" setting: the line is a
    // reminder of the next amount, not an account figure.
    const MoneyFormat format(MoneyFormat::fromDatabase(data).symbol, 0);
    if (!next)
        return QStringLiteral("Nothing left");
    return format.date(next->dueDate) + QStringLiteral(" \u00B7 ") + format.money(next->remaining());
}

std::vector<RecordPtr> customerAccounts(const Record &customer, RecordDatabase &data)
{
    return ReferenceIndex::of(data, QStringLiteral("accounts"), QStringLiteral("customer"))->recordsWith(customer.id);
}

Value customerAccountCountValue(const Record &customer, RecordDatabase &data)
{
    return qint64(customerAccounts(customer, data).size());
}

Value customerBalanceDueValue(const Record &customer, RecordDatabase &data)
{
    ShopToday shop(data);
    double sum = 0;
    for (const RecordPtr &account : customerAccounts(customer, data)) {
        if (isActiveAccount(*account))
            sum += accountFigures(*account, shop).balance;
    }
    return sum;
}

Value customerOverdueValue(const Record &customer, RecordDatabase &data)
{
    ShopToday shop(data);
    double sum = 0;
    for (const RecordPtr &account : customerAccounts(customer, data)) {
        if (isActiveAccount(*account))
            sum += accountFigures(*account, shop).overdue;
    }
    return sum;
}

std::optional<QColor> customerOverdueColour(const Record &, RecordDatabase &)
{
    return ruleRed();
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
