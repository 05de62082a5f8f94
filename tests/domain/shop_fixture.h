// Small shops built in code for the installment rule tests: customers,
// accounts and payments put straight into a database with readable ids.
#pragma once

#include "core/record_database.h"

#include <QDate>
#include <QDateTime>
#include <QMetaType>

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

} // namespace kestrum::testing
