/*
 * Builds the shop's report tables: late accounts, collections by agent and by month, and the
 * balances of active accounts. The two account reports take their figures from one walk over the
 * active accounts, while the two collection reports scan the payments table directly, whatever the
 * state of the account paid on. Cells, headers, total rows and money columns are matched by
 * position alone, so a column added or moved has to be changed in all of them together.
 */
#include "domain/reports.h"

#include "core/record_database.h"
#include "domain/account_figures.h"
#include "domain/account_status.h"
#include "domain/schedule_terms.h"

#include <QHash>

#include <algorithm>

namespace kestrum {

namespace {

const QString paymentsKey = QStringLiteral("payments");

// A customer's text value for a report cell: none when the customer is gone.
Value customerCell(const RecordPtr &customer, const QString &key)
{
    return customer ? Value(recordText(*customer, key)) : Value();
}

} // namespace

// The account's customer field holds the customer's id. The result is null when no such record is
// stored, which the report cells show as an empty value.
RecordPtr customerOfAccount(const Record &account, RecordDatabase &data)
{
    return data.get(QStringLiteral("customers"), recordText(account, QStringLiteral("customer")));
}

// Upper bounds are inclusive: 30 days reads "1-30 days", 31 the next band, and 91 is the first to
// read "90+ days". Zero or less would also land in the first band, so callers leave out accounts
// that are not late.
QString overdueAgeText(qint64 daysLate)
{
    if (daysLate <= 30)
        return QStringLiteral("1-30 days");
    if (daysLate <= 60)
        return QStringLiteral("31-60 days");
    if (daysLate <= 90)
        return QStringLiteral("61-90 days");
    return QStringLiteral("90+ days");
}

TableData overdueByAgeReport(RecordDatabase &data)
{
    ShopToday shop(data);
    // The days are kept beside the finished row so that sorting need not read them back out of a
    // cell.
    struct Late {
        qint64 days;
        TableRow row;
    };
    std::vector<Late> late;
    shop.forEachActiveAccount([&](const RecordPtr &account, const AccountFigures &figures) {
        if (figures.daysLate < 1)
            return;
        const RecordPtr customer = customerOfAccount(*account, data);
        late.push_back({figures.daysLate,
                        {recordText(*account, QStringLiteral("number")), customerCell(customer, QStringLiteral("name")),
                         customerCell(customer, QStringLiteral("phone")),
                         customerCell(customer, QStringLiteral("guarantor")),
                         recordText(*account, QStringLiteral("agent")), figures.daysLate,
                         overdueAgeText(figures.daysLate), figures.overdue, figures.balance}});
    });
    // Longest overdue first; accounts equally late stay in the order they were visited.
    std::stable_sort(late.begin(), late.end(), [](const Late &a, const Late &b) { return a.days > b.days; });

    TableData table;
    table.headers = {QStringLiteral("Account"),   QStringLiteral("Customer"),  QStringLiteral("Phone"),
                     QStringLiteral("Guarantor"), QStringLiteral("Agent"),     QStringLiteral("Days late"),
                     QStringLiteral("Age"),       QStringLiteral("Overdue"),   QStringLiteral("Balance")};
    double overdueSum = 0;
    double balanceSum = 0;
    table.rows.reserve(late.size());
    for (Late &entry : late) {
        // Cells 7 and 8 are the overdue amount and the balance, counted from 0. They must be read
        // before the row is moved into the table.
        overdueSum += entry.row[7].toDouble();
        balanceSum += entry.row[8].toDouble();
        table.rows.push_back(std::move(entry.row));
    }
    const QString blank;
    table.totalRow = TableRow{QStringLiteral("Total"), blank, blank, blank, blank, blank, blank, overdueSum, balanceSum};
    table.moneyColumns = {7, 8};
    return table;
}

TableData collectionsByAgentReport(RecordDatabase &data)
{
    // Read once, so that all payments are judged against the same month even if midnight passes
    // during the scan.
    const CalendarDay today = CalendarDay::of(todayDate().date());
    struct Agent {
        QString name;
        double thisMonth = 0;
        double allTime = 0;
        qint64 receipts = 0;
    };
    std::vector<Agent> agents;
    // Agent name to index in the list above. An index stays right while the list grows, where a
    // pointer would not; after the sort below it no longer applies.
    QHash<QString, size_t> positions;
    for (const RecordPtr &payment : data.table(paymentsKey).all()) {
        QString name = recordText(*payment, QStringLiteral("agent"));
        if (name.isEmpty())
            name = QStringLiteral("(not set)");
        auto position = positions.constFind(name);
        if (position == positions.cend()) {
            // The size before the push is the index the new agent is about to get.
            position = positions.insert(name, agents.size());
            agents.push_back({name});
        }
        Agent &agent = agents[*position];
        const double amount = paymentAmount(*payment);
        const Value *stored = payment->values.find(QStringLiteral("date"));
        // A payment whose date is missing or cannot be read still counts in the receipts and the
        // all-time sum, just not in this month's.
        const std::optional<CalendarDay> date = stored ? parseStoredCalendarDay(*stored) : std::nullopt;
        if (date && date->year == today.year && date->month == today.month)
            agent.thisMonth += amount;
        agent.allTime += amount;
        ++agent.receipts;
    }
    std::stable_sort(agents.begin(), agents.end(), [](const Agent &a, const Agent &b) { return a.allTime > b.allTime; });

    TableData table;
    table.headers = {QStringLiteral("Agent"), QStringLiteral("Receipts"), QStringLiteral("This month"),
                     QStringLiteral("All time")};
    for (const Agent &agent : agents)
        table.rows.push_back({agent.name, agent.receipts, agent.thisMonth, agent.allTime});
    table.moneyColumns = {2, 3};
    return table;
}

TableData monthlyCollectionsReport(RecordDatabase &data)
{
    QHash<QString, double> sums;
    for (const RecordPtr &payment : data.table(paymentsKey).all()) {
        const QString date = recordText(*payment, QStringLiteral("date"));
        // The first seven characters of an ISO date are its year and month: "2024-03-15" goes
        // under "2024-03". Shorter texts, an empty one included, are gathered under "?" so that
        // their amounts still reach the total.
        const QString key = date.size() >= 7 ? date.left(7) : QStringLiteral("?");
        sums[key] += paymentAmount(*payment);
    }
    QStringList keys = sums.keys();
    // The hash gives its keys in no useful order. Year-month texts sort by time, so descending
    // order puts the newest month first; "?" comes after the digits in character order and so ends
    // up above them all.
    std::sort(keys.begin(), keys.end(), [](const QString &a, const QString &b) { return b < a; });

    TableData table;
    table.headers = {QStringLiteral("Month"), QStringLiteral("Collected")};
    double total = 0;
    for (const QString &key : keys) {
        const double sum = sums.value(key);
        table.rows.push_back({key, sum});
        total += sum;
    }
    table.totalRow = TableRow{QStringLiteral("Total"), total};
    table.moneyColumns = {1};
    return table;
}

TableData accountBalancesReport(RecordDatabase &data)
{
    ShopToday shop(data);
    TableData table;
    table.headers = {QStringLiteral("Account"), QStringLiteral("Customer"), QStringLiteral("Item"),
                     QStringLiteral("Total"),   QStringLiteral("Paid"),     QStringLiteral("Balance")};
    double totalSum = 0;
    double paidSum = 0;
    double balanceSum = 0;
    // Sums and rows come from the same visit, so the total row always covers exactly the rows
    // shown. Only active accounts are visited, so the paid total need not match the monthly
    // report's, which takes in every payment.
    shop.forEachActiveAccount([&](const RecordPtr &account, const AccountFigures &figures) {
        const RecordPtr customer = customerOfAccount(*account, data);
        table.rows.push_back({recordText(*account, QStringLiteral("number")),
                              customerCell(customer, QStringLiteral("name")),
                              recordText(*account, QStringLiteral("item")), figures.totalPrice, figures.paidTotal,
                              figures.balance});
        totalSum += figures.totalPrice;
        paidSum += figures.paidTotal;
        balanceSum += figures.balance;
    });
    table.totalRow = TableRow{QStringLiteral("Total"), QString(), QString(), totalSum, paidSum, balanceSum};
    table.moneyColumns = {3, 4, 5};
    return table;
}

} // namespace kestrum
