/*
 * Builds the dashboard as one page inside a scroll area and replaces that page whole on every
 * refresh. The constructor and refresh both go through build, which reads the definition and the
 * database afresh and adds the welcome block, the tile grid and the list sections from top to
 * bottom. m_welcome, m_grid and m_sections point into the current page, so they are valid only
 * until the next build.
 */
#include "screens/dashboard_screen.h"

#include "core/money_format.h"
#include "core/record_store.h"
#include "core/start_up_marks.h"
#include "core/translations.h"
#include "screens/app_fonts.h"
#include "screens/app_theme.h"
#include "screens/card.h"
#include "screens/detached_action.h"
#include "screens/snack_bar.h"
#include "screens/empty_state.h"
#include "screens/wrap_layout.h"
#include "screens/icon_font.h"
#include "screens/record_tile.h"
#include "screens/stat_tile_grid.h"
#include "screens/text_painting.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace kestrum {

// The store is held by reference and must outlive the screen. build runs at the end of the
// constructor, when the members it uses are already set.
DashboardScreen::DashboardScreen(RecordStore &store, Navigate navigate, QWidget *parent)
    : QWidget(parent), m_store(store), m_navigate(std::move(navigate)), m_scroll(new QScrollArea(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scrolling page takes focus (its arrow keys scroll it): a screen
    // reader names it as the destination.
    m_scroll->setAccessibleName(kestrum::tr(QStringLiteral("Dashboard")));
    m_scroll->setWidget(build());
}

void DashboardScreen::refresh()
{
    const int position = m_scroll->verticalScrollBar()->value();
    // takeWidget hands the old page back; without it setWidget would delete that page at once.
    // With deleteLater, a widget of the old page that is still handling its own signal lives on
    // until control returns to the event loop.
    QWidget *old = m_scroll->takeWidget();
    m_scroll->setWidget(build());
    if (old)
        old->deleteLater();
    // The scroll bar clamps the value to its current range, so the position is restored after the
    // new page is in place.
    m_scroll->verticalScrollBar()->setValue(position);
}

// The page is made without a parent; the caller passes it to setWidget, which takes ownership.
QWidget *DashboardScreen::build()
{
    const AppDefinition &definition = m_store.appDefinition();
    RecordDatabase &data = m_store.database();
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("dashboardPage"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(0);

    // Cleared before anything is built: a part that is absent this time then reads as null or
    // empty, not as a pointer into the page being replaced.
    m_welcome = nullptr;
    m_grid = nullptr;
    m_sections.clear();

    // One record in one table is enough to drop the welcome block. A definition without tables
    // counts as empty, since all_of is true for an empty range.
    const bool storeIsEmpty = std::all_of(definition.tables.begin(), definition.tables.end(),
                                          [&data](const TableDefinition &table) { return data.table(table.key).isEmpty(); });
    if (storeIsEmpty) {
        m_welcome = buildWelcome(page);
        column->addWidget(m_welcome);
    }

    markStartUp("dashboard build started");
    // Without cards no grid is made and statGrid stays null.
    if (!definition.dashboardCards.empty()) {
        std::vector<StatTile> tiles;
        for (const DashboardCard &card : definition.dashboardCards) {
            // A format per card, from the settings of this drawing.
            tiles.push_back({kestrum::tr(card.label), card.valueText(data, MoneyFormat::fromStore(m_store)),
                             card.colour});
        }
        m_grid = new StatTileGrid(std::move(tiles), page);
        column->addWidget(m_grid);
    }

    markStartUp("dashboard cards made");
    for (const DashboardList &list : definition.dashboardLists) {
        column->addSpacing(20);
        auto *title = new QLabel(kestrum::tr(list.title), page);
        title->setFont(themeFont(TextStyle::titleMedium, QFont::Bold));
        title->setWordWrap(true);
        alignToStart(title);
        column->addWidget(title);
        column->addSpacing(8);
        QWidget *section = buildListSection(list, page);
        // Added for a list without records too, so index i here matches dashboardLists[i].
        m_sections.append(section);
        column->addWidget(section);
    }
    // The stretch takes the spare height of a tall window, which keeps the sections together at
    // the top.
    column->addStretch(1);
    markStartUp("dashboard lists made");
    return page;
}

QWidget *DashboardScreen::buildWelcome(QWidget *parent)
{
    const AppDefinition &definition = m_store.appDefinition();
    const ColorScheme &scheme = AppTheme::of(this).scheme;
    auto *block = new QWidget(parent);
    block->setObjectName(QStringLiteral("welcomeBlock"));
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new EmptyState(
        definition.icon,
        kestrum::tr(QStringLiteral("Welcome to {name}"), {{QStringLiteral("name"), definition.displayName}}),
        kestrum::tr(definition.tagline), block));
    column->addSpacing(12);

    auto *buttons = new QWidget(block);
    auto *flow = new WrapLayout(buttons, 12, 12, Qt::AlignHCenter | Qt::AlignVCenter);
    auto *own = new QPushButton(kestrum::tr(QStringLiteral("Start with my own records")), buttons);
    own->setObjectName(QStringLiteral("startOwnButton"));
    own->setProperty("kind", QStringLiteral("filled"));
    own->setIcon(IconFont::icon(QStringLiteral("add"), scheme.onPrimary, 18));
    own->setCursor(Qt::PointingHandCursor);
    // An empty std::function throws when called, hence the check. The screen is the connection's
    // context, and it outlives the button, which goes with its page.
    connect(own, &QPushButton::clicked, this, [this] {
        // Destination 1 is the list of the definition's first table.
        if (m_navigate)
            m_navigate(1);
    });
    flow->addWidget(own);
    auto *sample = new QPushButton(kestrum::tr(QStringLiteral("Try with sample data")), buttons);
    sample->setObjectName(QStringLiteral("sampleDataButton"));
    sample->setProperty("kind", QStringLiteral("outlined"));
    sample->setIcon(IconFont::icon(QStringLiteral("auto_awesome_outlined"), scheme.primary, 18));
    sample->setCursor(Qt::PointingHandCursor);
    // The lambda captures the screen, not the button or the block: a refresh may delete those
    // while the records are still being written.
    connect(sample, &QPushButton::clicked, this, [this] {
        // Not awaited: the store's notification redraws the page; a
        // failure to write the records shows in a snack bar over the window.
        startDetached(lastingSnackBarHost(this), m_store.addSampleData());
    });
    flow->addWidget(sample);
    column->addWidget(buttons);
    column->addSpacing(24);
    return block;
}

// Returns a widget in either case, owned by parent through Qt. It does not touch m_sections; build
// records the result there.
QWidget *DashboardScreen::buildListSection(const DashboardList &list, QWidget *parent)
{
    // The full list is fetched although few records are drawn, because the last line needs the
    // total.
    const std::vector<RecordPtr> records = list.records(m_store.database());
    if (records.empty()) {
        auto *empty = new QLabel(kestrum::tr(list.emptyText), parent);
        empty->setObjectName(QStringLiteral("listEmptyText"));
        empty->setProperty("tone", QStringLiteral("outline"));
        empty->setWordWrap(true);
        empty->setContentsMargins(8, 8, 8, 8);
        alignToStart(empty);
        return empty;
    }
    auto *card = new Card(parent);
    card->setObjectName(QStringLiteral("listCard"));
    auto *column = new QVBoxLayout(card);
    // One pixel on each side keeps the tiles off the card's thin border.
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    // With 11 records this gives 8 tiles and "and 3 more"; with exactly 8 there is no extra line.
    // The cast gives std::min two arguments of the same type.
    const size_t shown = std::min(records.size(), size_t(listLimit));
    for (size_t i = 0; i < shown; ++i)
        column->addWidget(new RecordTile(m_store, records[i], card));
    // This check also keeps the unsigned subtraction below from wrapping round.
    if (records.size() > size_t(listLimit)) {
        auto *more = new QLabel(kestrum::tr(QStringLiteral("and {n} more"),
                                            {{QStringLiteral("n"), qint64(records.size() - listLimit)}}),
                                card);
        more->setObjectName(QStringLiteral("moreLine"));
        more->setProperty("tone", QStringLiteral("outline"));
        more->setContentsMargins(10, 10, 10, 10);
        alignToStart(more);
        column->addWidget(more);
    }
    return card;
}

} // namespace kestrum
