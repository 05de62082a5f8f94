// Small shops built in code for the installment rule tests: customers,
// accounts and payments put straight into a database with readable ids.
#pragma once

#include "core/record_database.h"
#include "domain/account_status.h"
#include "domain/installment_schedule.h"

#include <QDate>
#include <QDateTime>
#include <QMetaType>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

Q_DECLARE_METATYPE(kestrum::Value)
Q_DECLARE_METATYPE(kestrum::ValueMap)

namespace kestrum::testing {

inline QDateTime at(int year, int month, int day)
{
    return localMidnight(QDate(year, month, day));
}

inline QString stored(int year, int month, int day)
{
    return isoDate(QDate(year, month, day));
}

class Shop {
public:
    RecordDatabase data;

    RecordPtr customer(const QString &id, const ValueMap &values = {})
    {
        return data.put(Record(QStringLiteral("customers"), id, values));
    }

    // An active monthly account unless the values say otherwise.
    RecordPtr account(const QString &id, const ValueMap &values)
    {
        ValueMap all{{QStringLiteral("status"), QStringLiteral("Active")},
                     {QStringLiteral("frequency"), QStringLiteral("Monthly")}};
        for (const auto &[key, value] : values)
            all.set(key, value);
        return data.put(Record(QStringLiteral("accounts"), id, all));
    }

    RecordPtr payment(const QString &id, const QString &accountId, const Value &amount, const Value &date = {},
                      const ValueMap &more = {})
    {
        ValueMap values{{QStringLiteral("account"), accountId}, {QStringLiteral("amount"), amount}};
        if (!date.isNone())
            values.set(QStringLiteral("date"), date);
        for (const auto &[key, value] : more)
            values.set(key, value);
        return data.put(Record(QStringLiteral("payments"), id, values));
    }
};

// The dashboard's figures worked out the plain way, account by account with
// the full schedule of each, for the tests to hold the kept figures against.
struct ScheduleWalk {
    qint64 active = 0;
    double balance = 0;
    double overdue = 0;
    // Days late and id of every late account, latest first, ties in table
    // order.
    std::vector<std::pair<qint64, QString>> late;
    QStringList dueSoon;
};

inline ScheduleWalk walkActiveSchedules(
    RecordDatabase &data, const std::function<InstallmentSchedule(const Record &, RecordDatabase &)> &scheduleOf)
{
    const QDateTime midnight = todayDate();
    ScheduleWalk walk;
    for (const RecordPtr &account : data.table(QStringLiteral("accounts")).all()) {
        if (!isActiveAccount(*account))
            continue;
        ++walk.active;
        const InstallmentSchedule schedule = scheduleOf(*account, data);
        walk.balance += schedule.balance();
        walk.overdue += schedule.overdueAt(midnight);
        if (const qint64 days = schedule.daysLate(midnight); days > 0)
            walk.late.emplace_back(days, account->id);
        const Installment *next = schedule.nextUnpaid();
        if (next && next->dueDate >= midnight && next->dueDate <= midnight.addMSecs(7LL * 86'400'000))
            walk.dueSoon << account->id;
    }
    std::stable_sort(walk.late.begin(), walk.late.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    return walk;
}

} // namespace kestrum::testing
