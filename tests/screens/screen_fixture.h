// Shared by the screen tests: a shop-shaped definition with icons, a
// headline value, a status chip, dashboard figures and lists and (by
// choice) a report, a store over it in a temporary folder, and helpers that
// put records and let the store notify.
#pragma once

#include "core/record_database.h"
#include "core/record_store.h"
#include "support/temp_store.h"
#include "support/test_definition.h"

#include <QApplication>
#include <QColor>
#include <QTest>

#include <memory>

namespace kestrum::fixture {

// The count is held by shared pointer because the list rule keeps it too: a test can change it
// after the definition is built, and the list follows the next time it is gathered. Copies of the
// options share the same count.
struct Options {
    bool withReport = true;
    // How many accounts the first dashboard list shows (all accounts when
    // negative).
    std::shared_ptr<int> firstListCount = std::make_shared<int>(-1);
};

inline AppDefinition screenDefinition(const Options &options = {})
{
    AppDefinition definition = makeTestDefinition();
    definition.icon = QStringLiteral("event_repeat");
    definition.tagline = QStringLiteral("Sell on installments and collect every payment on time.");
    // The tables are taken by position, so makeTestDefinition must keep the order customers,
    // accounts, payments. The references hold only while no table is added or removed.
    TableDefinition &customers = definition.tables[0];
    TableDefinition &accounts = definition.tables[1];
    TableDefinition &payments = definition.tables[2];
    customers.icon = QStringLiteral("person_outline");
    accounts.icon = QStringLiteral("receipt_long_outlined");
    payments.icon = QStringLiteral("payments_outlined");
    customers.fields[1].showInList = true; // phone
    // Fields are found by key here, so their order in the table does not matter.
    for (FieldDefinition &field : accounts.fields) {
        if (field.key == QLatin1String("item") || field.key == QLatin1String("agent"))
            field.showInList = true;
    }
    for (FieldDefinition &field : payments.fields) {
        if (field.key == QLatin1String("amount") || field.key == QLatin1String("date"))
            field.showInList = true;
    }
    ComputedValue balance;
    balance.label = QStringLiteral("Balance");
    balance.headline = true;
    balance.money = true;
    // Half of the total, whatever has been paid: an account of 5000 shows 2500. Tests can work out
    // the figure without adding payments.
    balance.compute = [](const Record &record, RecordDatabase &) { return Value(record.numberValue(QStringLiteral("total")) / 2); };
    accounts.computedValues = {balance};
    // The chip shows the record's own status, or "On time" when it has none, in the same colour
    // either way.
    accounts.statusChip = [](const Record &record, RecordDatabase &) -> std::optional<StatusChipInfo> {
        const QString status = recordText(record, QStringLiteral("status"));
        return StatusChipInfo{status.isEmpty() ? QStringLiteral("On time") : status, QColor(0x0F, 0x7A, 0x4D)};
    };

    // Only the first card follows the data, so it changes when accounts are added; the money cards
    // always show "Rs 0". The last two carry a colour of their own, the others none.
    definition.dashboardCards = {
        {QStringLiteral("Active accounts"),
         [](RecordDatabase &data, const MoneyFormat &) { return QString::number(data.table(QStringLiteral("accounts")).size()); },
         std::nullopt},
        {QStringLiteral("Money to collect"), [](RecordDatabase &, const MoneyFormat &) { return QStringLiteral("Rs 0"); },
         std::nullopt},
        {QStringLiteral("Overdue now"), [](RecordDatabase &, const MoneyFormat &) { return QStringLiteral("Rs 0"); },
         QColor(0xF4, 0x43, 0x36)},
        {QStringLiteral("Collected this month"), [](RecordDatabase &, const MoneyFormat &) { return QStringLiteral("Rs 0"); },
         QColor(0x4C, 0xAF, 0x50)},
    };
    // Copied out so that the rule below owns a share of the count. Capturing the options by
    // reference would leave it dangling, as they may be a temporary that is gone when the list is
    // gathered.
    const std::shared_ptr<int> count = options.firstListCount;
    definition.dashboardLists = {
        {QStringLiteral("Overdue accounts"), QStringLiteral("No overdue accounts. Well done."),
         [count](RecordDatabase &data) {
             std::vector<RecordPtr> records = data.records(QStringLiteral("accounts"));
             // The count only shortens the list: with 5 accounts, 2 keeps the first two, 0 empties
             // it, and 7 or -1 leaves all five.
             if (*count >= 0 && size_t(*count) < records.size())
                 records.resize(size_t(*count));
             return records;
         }},
        {QStringLiteral("Due in the next 7 days"), QStringLiteral("Nothing here right now."),
         [](RecordDatabase &) { return std::vector<RecordPtr>{}; }},
    };
    // Otherwise the reports stay as makeTestDefinition left them.
    if (options.withReport)
        definition.reports = {{QStringLiteral("Monthly collections"), QStringLiteral("Money received each month."),
                               [](RecordDatabase &) { return TableData{}; }}};
    return definition;
}

inline RecordPtr putCustomer(RecordDatabase &data, const QString &name, const QString &phone = {})
{
    Record customer(QStringLiteral("customers"), data.newId(), {{QStringLiteral("name"), Value(name)}});
    // An empty phone is left out altogether, so the record has no such value rather than an empty
    // one.
    if (!phone.isEmpty())
        customer.values.set(QStringLiteral("phone"), Value(phone));
    return data.put(customer);
}

// A null customer is allowed and stores an empty id, which gives an account that points to nobody.
// An empty frequency or agent is not stored at all, while the total is stored even when it is 0.
inline RecordPtr putAccount(RecordDatabase &data, const RecordPtr &customer, const QString &item, double total,
                            const QString &frequency = QStringLiteral("Monthly"), const QString &agent = {})
{
    Record account(QStringLiteral("accounts"), data.newId(),
                   {{QStringLiteral("customer"), Value(customer ? customer->id : QString())},
                    {QStringLiteral("item"), Value(item)},
                    {QStringLiteral("total"), Value(total)}});
    if (!frequency.isEmpty())
        account.values.set(QStringLiteral("frequency"), Value(frequency));
    if (!agent.isEmpty())
        account.values.set(QStringLiteral("agent"), Value(agent));
    // The number is drawn from the database's own sequence for accounts, with the prefix "ACC-",
    // so callers do not pass one.
    account.values.set(QStringLiteral("number"), Value(data.nextNumber(QStringLiteral("accounts"), QStringLiteral("ACC-"))));
    return data.put(account);
}

// A loaded store over the definition in a temporary folder.
class LoadedStore {
public:
    explicit LoadedStore(const AppDefinition &definition) : m_temp(definition)
    {
        // Waits for the load to finish, so a test never puts records into a store that is still
        // loading.
        awaitTask(m_temp.store().load());
    }
    RecordStore &store() { return m_temp.store(); }
    // Records put through this reference go straight into the database; call notify() afterwards
    // to have them written and the screens redrawn.
    RecordDatabase &data() { return m_temp.store().database(); }
    TempStore &temp() { return m_temp; }
    // Writes what was put and lets the listeners redraw.
    void notify() { awaitTask(m_temp.store().persist()); }

private:
    // Owns the store, so the references handed out above must not outlive this object.
    TempStore m_temp;
};

} // namespace kestrum::fixture
