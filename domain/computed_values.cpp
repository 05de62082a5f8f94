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

// The "Next due" line's pieces: whole money units whatever the "decimals"
// setting (the line is a reminder of the next amount, not an account
// figure), and each day's text made once, since thousands of accounts fall
// due on the same few hundred days.
struct NextDueTexts {
    explicit NextDueTexts(RecordDatabase &data) : format(MoneyFormat::fromDatabase(data).symbol, 0) {}
    MoneyFormat format;
    // The day's text is kept in the place its key falls on, in place of
    // another day's: days near one another take places of their own.
    struct DayText {
        qint64 key = 0;
        QString text;
    };
    std::vector<DayText> days = std::vector<DayText>(1024);

    QString line(const AccountFigures &figures, ShopToday &shop)
    {
        const CalendarDay day = shop.nextDueDay(figures);
        const qint64 key = day.key();
        DayText &kept = days[size_t(key % qint64(days.size()) + qint64(days.size())) % days.size()];
        if (kept.key != key || kept.text.isNull()) {
            kept.key = key;
            kept.text = format.date(day.toDate()) + QStringLiteral(" \u00B7 ");
        }
        QString text;
        text.reserve(kept.text.size() + format.symbol.size() + 24);
        text.append(kept.text);
        format.appendMoney(text, figures.nextRemaining);
        return text;
    }
};

// What the computed values of one TodayScope share: the shop at today, so
// that the day, the zone and the payments index are settled once per
// export, report or screen build instead of once per cell, and the figures
// of the account last asked for, since a row shows several values of one
// account one after another.
struct ScopedFigures {
    explicit ScopedFigures(RecordDatabase &data)
        : shop(data), paymentsRevision(paymentsTable(data).revision()), nextDue(data)
    {
    }
    static const RecordTable &paymentsTable(RecordDatabase &data)
    {
        return data.table(QStringLiteral("payments"));
    }
    // Whether the payments are still those the figures were made from: a
    // revision is never reused, so a look at it spares asking for the
    // payments index on every row.
    bool paymentsUnchanged(RecordDatabase &data) const
    {
        return paymentsTable(data).revision() == paymentsRevision;
    }
    ShopToday shop;
    quint64 paymentsRevision;
    const Record *account = nullptr;
    AccountFigures figures;
    // Where the last account stood among the shop's accounts: an export or
    // a list goes over them in table order (or its reverse), so the next
    // one is found beside it without reading its record again.
    size_t position = 0;
    // A view of one account (its page) reads that record alone rather than
    // have every account's terms made after an edit.
    bool manyAccounts = false;
    NextDueTexts nextDue;

    AccountFigures figuresOf(const Record &account)
    {
        if (!manyAccounts) {
            manyAccounts = this->account != nullptr;
            if (!manyAccounts)
                return accountFigures(account, shop);
        }
        const ShopAccounts &accounts = *shop.accounts();
        for (const size_t at : {position + 1, position, position - 1}) {
            if (at < accounts.size() && accounts.entry(at).account.get() == &account) {
                position = at;
                return shop.figuresAt(at);
            }
        }
        return accountFigures(account, shop);
    }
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
    if (!shared || !shared->paymentsUnchanged(data)) {
        kept = std::make_shared<ScopedFigures>(data);
        shared = static_cast<ScopedFigures *>(kept.get());
    }
    return shared;
}

// The scope's shared figures with the account's worked out; nothing
// outside a scope. The values of one row follow one another: the
// account's figures are worked out once for them.
ScopedFigures *scopedFiguresOf(const Record &account, RecordDatabase &data)
{
    TodayScope *scope = TodayScope::current();
    if (!scope)
        return nullptr;
    auto *shared = static_cast<ScopedFigures *>(scope->kept(&data).get());
    if (!shared || shared->account != &account) {
        shared = scopedFigures(data);
        shared->figures = shared->figuresOf(account);
        shared->account = &account;
    }
    return shared;
}

// The account's figures at today: the same numbers as its schedule's, got
// without making a local date-time for every due date, since a list of
// accounts shows these for every visible row.
AccountFigures figuresToday(const Record &account, RecordDatabase &data)
{
    if (const ScopedFigures *shared = scopedFiguresOf(account, data))
        return shared->figures;
    ShopToday shop(data);
    return accountFigures(account, shop);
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
    if (ScopedFigures *shared = scopedFiguresOf(account, data)) {
        if (!shared->figures.hasNext)
            return QStringLiteral("Nothing left");
        return shared->nextDue.line(shared->figures, shared->shop);
    }
    ShopToday shop(data);
    const AccountFigures figures = accountFigures(account, shop);
    if (!figures.hasNext)
        return QStringLiteral("Nothing left");
    return NextDueTexts(data).line(figures, shop);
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
