#include "domain/computed_values.h"

#include "core/clock.h"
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

namespace {

// What the computed values of one TodayScope share: the shop at today, so
// that the day, the zone and the payments index are settled once per
// export, report or screen build instead of once per cell, and the figures
// of the account last asked for, since a row shows several values of one
// account one after another.
struct ScopedFigures {
    explicit ScopedFigures(RecordDatabase &data) : shop(data) {}
    ShopToday shop;
    const Record *account = nullptr;
    AccountFigures figures;
};

// The scope's shared figures, made again should the payments change
// meanwhile; nothing outside a scope.
ScopedFigures *scopedFigures(RecordDatabase &data)
{
    TodayScope *scope = TodayScope::current();
    if (!scope)
        return nullptr;
    std::shared_ptr<void> &kept = scope->kept(&data);
    auto *shared = static_cast<ScopedFigures *>(kept.get());
    if (!shared || &shared->shop.payments() != PaymentIndex::of(data).get()) {
        kept = std::make_shared<ScopedFigures>(data);
        shared = static_cast<ScopedFigures *>(kept.get());
    }
    return shared;
}

// Calls use(figures, shop) with the account's figures at today: the same
// numbers as its schedule's, got without making a local date-time for
// every due date, since a list of accounts shows these for every visible
// row.
template<typename Use>
auto withFiguresToday(const Record &account, RecordDatabase &data, Use use)
{
    TodayScope *scope = TodayScope::current();
    if (!scope) {
        ShopToday shop(data);
        return use(accountFigures(account, shop), shop);
    }
    // The values of one row follow one another: the account's figures are
    // worked out once for them.
    auto *shared = static_cast<ScopedFigures *>(scope->kept(&data).get());
    if (!shared || shared->account != &account) {
        shared = scopedFigures(data);
        shared->figures = accountFigures(account, shared->shop);
        shared->account = &account;
    }
    return use(shared->figures, shared->shop);
}

AccountFigures figuresToday(const Record &account, RecordDatabase &data)
{
    return withFiguresToday(account, data, [](const AccountFigures &figures, ShopToday &) { return figures; });
}

} // namespace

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
    return withFiguresToday(account, data, [&data](const AccountFigures &figures, ShopToday &shop) -> Value {
        if (!figures.hasNext)
            return QStringLiteral("Nothing left");
        // Whole money units whatever the "decimals" setting: the line is a
        // reminder of the next amount, not an account figure.
        const MoneyFormat format(MoneyFormat::fromDatabase(data).symbol, 0);
        return format.date(shop.nextDueDay(figures).toDate()) + QStringLiteral(" \u00B7 ")
            + format.money(figures.nextRemaining);
    });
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
    ScopedFigures *shared = scopedFigures(data);
    std::optional<ShopToday> single;
    ShopToday &shop = shared ? shared->shop : single.emplace(data);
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
