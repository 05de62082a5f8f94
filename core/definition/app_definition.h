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
    QString defaultCurrency;

    // The table with the key; throws std::out_of_range for an unknown key,
    // which only a programming error can pass.
    const TableDefinition &table(const QString &key) const;
    // The table with the key, or null.
    const TableDefinition *findTable(const QString &key) const;
};

} // namespace kestrum
