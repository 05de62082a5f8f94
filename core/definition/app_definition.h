// The application's definition: tables, dashboard, reports and sample
// data. Built once, shared, never changed.
#pragma once

#include "core/definition/table_definition.h"

#include <stdexcept>

namespace kestrum {

struct DashboardCard {
    QString label;
    std::function<QString(RecordDatabase &, const MoneyFormat &)> valueText;
    std::optional<QColor> colour;
};

struct DashboardList {
    QString title;
    QString emptyText;
    std::function<std::vector<RecordPtr>(RecordDatabase &)> records;
};

struct ReportDefinition {
    QString title;
    QString description;
    std::function<TableData(RecordDatabase &)> build;
};

struct AppDefinition {
    QString productKey;
    QString displayName;
    QString tagline;
    QString icon;
    std::vector<TableDefinition> tables;
    std::vector<DashboardCard> dashboardCards;
    std::vector<DashboardList> dashboardLists;
    std::vector<ReportDefinition> reports;
    std::function<void(RecordDatabase &)> sampleDataHook;
    // What the first screen would otherwise make on the UI thread from the
    // loaded tables (indexes kept by table revision), made side by side on
    // worker threads once every table is read, before the store counts as
    // loaded. Each only reads the database; a failure only leaves the work
    // to the screen.
    std::vector<std::function<void(RecordDatabase &)>> loadPreparations;
    QString defaultCurrency;

    // The table with the key; throws std::out_of_range for an unknown key,
    // which only a programming error can pass.
    const TableDefinition &table(const QString &key) const;
    // The table with the key, or null.
    const TableDefinition *findTable(const QString &key) const;
};

} // namespace kestrum
