/*
 * Fills a scroll area with one card per report in the store's definition. The constructor builds
 * the list once, and a row's activation leads to openReport, which pushes a ReportPage onto the
 * page stack. Titles and descriptions are translated during the build, so another language needs a
 * new list.
 */
#include "screens/reports_screen.h"

#include "core/record_store.h"
#include "core/translations.h"
#include "screens/card.h"
#include "screens/page_stack.h"
#include "screens/report_page.h"
#include "screens/report_row.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace kestrum {

ReportsScreen::ReportsScreen(RecordStore &store, QWidget *parent)
    : QWidget(parent), m_store(store), m_scroll(new QScrollArea(this))
{
    setObjectName(QStringLiteral("reportsScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);
    m_scroll->setObjectName(QStringLiteral("reportsScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Named as the destination, for the screen reader that reaches it.
    m_scroll->setAccessibleName(kestrum::tr(QStringLiteral("Reports")));
    // The scroll area takes ownership of the list, which build() returns without a parent.
    m_scroll->setWidget(build());
}

QWidget *ReportsScreen::build()
{
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("reportsList"));
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    for (const ReportDefinition &report : m_store.appDefinition().reports) {
        auto *card = new Card(list);
        card->setObjectName(QStringLiteral("reportCard"));
        auto *cardLayout = new QVBoxLayout(card);
        cardLayout->setContentsMargins(1, 1, 1, 1);
        auto *row = new ReportRow(kestrum::tr(report.title), kestrum::tr(report.description), card);
        // Points into the definition's report list, which must stay in place while the row can be
        // activated.
        const ReportDefinition *shown = &report;
        connect(row, &ReportRow::activated, this, [this, shown] { openReport(*shown); });
        cardLayout->addWidget(row);
        column->addWidget(card);
    }
    // Takes the spare height, so a few cards stay at the top.
    column->addStretch(1);
    return list;
}

void ReportsScreen::openReport(const ReportDefinition &report)
{
    // Without a page stack, activation does nothing.
    if (PageStack *stack = PageStack::of(this))
        stack->push(new ReportPage(m_store, report));
}

} // namespace kestrum
