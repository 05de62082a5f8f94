/*
 * Shows one report as a page and runs its print and CSV actions. build() takes fresh data from the
 * store, puts a new scaffold of app bar and scrolling body into the layout and drops the old one;
 * it runs at construction, on a theme change and when the day changes. The actions work on the
 * data of the last build and run detached from the button press. The printing flag belongs to the
 * page, not to the buttons, so it lasts through a rebuild.
 */
#include "screens/report_page.h"

#include "screens/icon_button.h"

#include "screens/theme_changes.h"

#include "core/record_store.h"
#include "core/translations.h"
#include "exchange/csv/csv_export.h"
#include "exchange/report_printing.h"
#include "screens/app_fonts.h"
#include "screens/app_theme.h"
#include "screens/circular_progress.h"
#include "screens/data_table_view.h"
#include "screens/detached_action.h"
#include "screens/icon_font.h"
#include "screens/page_app_bar.h"
#include "screens/start_alignment.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestrum {

namespace {

// Clears the page's busy state however the print ends, if the page is
// still there.
struct PrintingReset {
    // Becomes null when the page is deleted, which keeps the destructor from calling reset on a
    // page that is gone.
    QPointer<ReportPage> page;
    std::function<void()> reset;
    ~PrintingReset()
    {
        if (page)
            reset();
    }
};

} // namespace

ReportPage::ReportPage(RecordStore &store, const ReportDefinition &report, QWidget *parent)
    : QWidget(parent), m_store(store), m_report(report)
{
    setObjectName(QStringLiteral("reportPage"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    build();
    // Icons are drawn in the theme's colours when made: a theme switch
    // draws the page again.
    ThemeChanges::follow(this, [this] { build(); });
    // Its figures count from today; it follows no other change of the
    // store.
    connect(&store, &RecordStore::changed, this, [this](const StoreChange &change) {
        // A change that touches data is passed over even if it touches today as well, so edits to
        // records leave the figures on screen as they are.
        if (!change.isEverything() && !change.touchesData() && change.touchesToday())
            build();
    });
}

void ReportPage::build()
{
    // Must come before buildBody(), which hands this data to the table. A report without a build
    // function shows an empty table.
    m_data = m_report.build ? m_report.build(m_store.database()) : TableData{};
    QWidget *old = m_scaffold;
    m_scaffold = new QWidget(this);
    m_scaffold->setObjectName(QStringLiteral("scaffold"));
    auto *column = new QVBoxLayout(m_scaffold);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildAppBar());
    auto *scroll = new QScrollArea(m_scaffold);
    scroll->setObjectName(QStringLiteral("reportScroll"));
    // The page's body takes focus to scroll with the keys; it is named by
    // the report.
    scroll->setAccessibleName(kestrum::tr(m_report.title));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(buildBody());
    column->addWidget(scroll, 1);
    m_layout->addWidget(m_scaffold);
    // The new scaffold is in place and the button pointers already lead into it. The old one is
    // hidden at once but deleted later from the event loop, so a signal still being handled by one
    // of its widgets does not lose its sender.
    if (old) {
        m_layout->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    // The new app bar starts with its print button showing; a print still under way has to be
    // marked on it again.
    setPrinting(m_printing);
}

QWidget *ReportPage::buildAppBar()
{
    const ColorScheme &scheme = AppTheme::of(this).scheme;
    QHBoxLayout *layout = pageAppBar(this, QStringLiteral("reportAppBar"));
    QWidget *bar = layout->parentWidget();
    layout->addSpacing(8);
    auto *title = new QLabel(kestrum::tr(m_report.title), bar);
    title->setObjectName(QStringLiteral("pageTitle"));
    title->setFont(themeFont(TextStyle::titleLarge));
    title->setAlignment(startAlignment(title));
    // Ignored leaves the title's text width out of the layout's reckoning, so a long title cannot
    // widen the page or push the buttons out.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(title, 1);

    m_printButton = iconButton(QStringLiteral("print_outlined"), kestrum::tr(QStringLiteral("Print or save PDF")),
                               scheme.onSurfaceVariant, bar);
    m_printButton->setObjectName(QStringLiteral("printButton"));
    connect(m_printButton, &QToolButton::clicked, this, &ReportPage::print);
    layout->addWidget(m_printButton);
    // Stands in the print button's place while a document is being made.
    m_printProgress = new CircularProgress(bar);
    m_printProgress->setObjectName(QStringLiteral("printProgress"));
    m_printProgress->setFixedSize(40, 40);
    m_printProgress->setToolTip(kestrum::tr(QStringLiteral("Print or save PDF")));
    m_printProgress->hide();
    layout->addWidget(m_printProgress);

    m_exportButton = iconButton(QStringLiteral("download_outlined"), kestrum::tr(QStringLiteral("Export CSV")),
                                scheme.onSurfaceVariant, bar);
    m_exportButton->setObjectName(QStringLiteral("exportButton"));
    connect(m_exportButton, &QToolButton::clicked, this, &ReportPage::exportCsv);
    layout->addWidget(m_exportButton);
    return bar;
}

QWidget *ReportPage::buildBody()
{
    // Made without a parent: the scroll area takes ownership in setWidget().
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("reportBody"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    auto *description = new QLabel(kestrum::tr(m_report.description), body);
    description->setObjectName(QStringLiteral("reportDescription"));
    description->setProperty("tone", QStringLiteral("variant"));
    description->setWordWrap(true);
    description->setAlignment(startAlignment(description));
    column->addWidget(description);
    column->addSpacing(12);
    m_table = new DataTableView(m_store, m_data, body);
    column->addWidget(m_table);
    column->addStretch(1);
    return body;
}

void ReportPage::setPrinting(bool printing)
{
    m_printing = printing;
    if (!m_printButton)
        return;
    m_printButton->setVisible(!printing);
    m_printButton->setEnabled(!printing);
    m_printProgress->setVisible(printing);
}

void ReportPage::print()
{
    if (m_printing)
        return;
    // Set before the task starts, so that a second press finds the flag and returns.
    setPrinting(true);
    // The lambda captures nothing on purpose: it is gone when print() returns, while parameters
    // live in the coroutine's frame. The table data is copied there, so a rebuild during the print
    // does not alter the document. Store and report are passed by reference and must outlive the
    // print.
    auto run = [](QPointer<ReportPage> page, RecordStore &store, const ReportDefinition &report,
                  TableData data) -> QCoro::Task<> {
        // Lives in the coroutine's frame, so it runs when printReport() returns and also when it
        // throws. The flag is cleared before the signal, so a listener already sees isPrinting()
        // as false.
        PrintingReset reset{page, [page] {
                                page->setPrinting(false);
                                Q_EMIT page->printFinished();
                            }};
        co_await printReport(store, report, std::move(data));
    };
    startDetached(this, run(QPointer<ReportPage>(this), m_store, m_report, m_data));
}

void ReportPage::exportCsv()
{
    // There is no busy flag here: each press starts an export of its own.
    startDetached(this, exportReportCsv(m_report, m_data));
}

} // namespace kestrum
