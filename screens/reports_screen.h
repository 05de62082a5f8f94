// The "Reports" destination: one card per report of the definition, with
// its title and description; a tap opens the report's page on top.
#pragma once

#include "core/definition/app_definition.h"

#include <QWidget>

class QScrollArea;

namespace kestrum {

class RecordStore;

class ReportsScreen : public QWidget {
    Q_OBJECT
public:
    explicit ReportsScreen(RecordStore &store, QWidget *parent = nullptr);

    // Draws the list of report cards, in definition order.
    QWidget *build();
    // Pushes the page of the report over the current screen.
    void openReport(const ReportDefinition &report);

    // The list depends on the definition and the language only; a store
    // notification leaves it as it is (and where it was scrolled to).
    Q_INVOKABLE void refresh() {}

    QScrollArea *scrollArea() const { return m_scroll; }

private:
    RecordStore &m_store;
    QScrollArea *m_scroll;
};

} // namespace kestrum
