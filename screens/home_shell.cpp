#include "screens/home_shell.h"

#include "core/record_store.h"
#include "core/translations.h"
#include "screens/app_theme.h"
#include "screens/dashboard_screen.h"
#include "screens/empty_state.h"
#include "screens/keyboard_focus.h"
#include "screens/main_app_bar.h"
#include "screens/update_button.h"
#include "screens/language_menu_button.h"
#include "screens/load_problems_banner.h"
#include "screens/sync_findings_banner.h"
#include "screens/navigation_drawer.h"
#include "screens/navigation_rail.h"
#include "screens/record_list_screen.h"
#include "screens/reports_screen.h"
#include "core/search_texts.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMetaMethod>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>

#include <utility>
#include <QVBoxLayout>

namespace kestrum {

namespace {

// After start-up or a change, the dashboard draws first.
constexpr int searchTextsDelayMs = 200;

class Divider : public QWidget {
public:
    explicit Divider(QWidget *parent) : QWidget(parent) { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), AppTheme::of(this).scheme.outlineVariant);
    }
};

bool canRefresh(QWidget *page)
{
    return page && page->metaObject()->indexOfMethod("refresh()") >= 0;
}

} // namespace

HomeShell::HomeShell(RecordStore &store, QWidget *parent) : HomeShell(store, State{}, parent) {}

HomeShell::HomeShell(RecordStore &store, const State &state, QWidget *parent)
    : QWidget(parent), m_store(store), m_selected(state.selectedIndex), m_pending(state), m_keptPlace(state)
{
    setObjectName(QStringLiteral("homeShell"));
    const AppDefinition &definition = m_store.appDefinition();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_appBar = new MainAppBar(definition.displayName, definition.icon, this);
    connect(m_appBar, &MainAppBar::menuRequested, this, &HomeShell::openDrawer);
    m_appBar->updateButtonSlot()->addWidget(new UpdateButton(definition.productKey, m_appBar));
    column->addWidget(m_appBar);

    auto *body = new QWidget(this);
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_rail = new NavigationRail(body);
    connect(m_rail, &NavigationRail::destinationSelected, this, &HomeShell::setSelectedIndex);
    row->addWidget(m_rail);
    m_divider = new Divider(body);
    row->addWidget(m_divider);
    m_pageHost = new QWidget(body);
    m_pageLayout = new QHBoxLayout(m_pageHost);
    m_pageLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_pageHost, 1);
    column->addWidget(body, 1);

    m_drawer = new NavigationDrawer(this);
    connect(m_drawer, &NavigationDrawer::destinationSelected, this, &HomeShell::setSelectedIndex);

    // The page follows every change of what it draws from.
    connect(&m_store, &RecordStore::changed, this, &HomeShell::follow);
    // The lists' search texts are made while the UI is idle, once the
    // dashboard has been drawn, so that the first keystroke in a list only
    // compares; after each change of the store only what changed is made
    // again.
    connect(&m_store, &RecordStore::changed, this, [this](const StoreChange &change) {
        if (change.touchesData())
            prepareSearchTexts();
    });
    connect(&m_store, &RecordStore::syncFindingsChanged, this, [this] {
        if (m_syncFindings) {
            m_syncFindings->hide();
            m_syncFindings->deleteLater();
            m_syncFindings = nullptr;
        }
        showSyncFindings();
    });
    refresh();
    prepareSearchTexts();
}

void HomeShell::prepareSearchTexts()
{
    QTimer::singleShot(searchTextsDelayMs, this, [this] {
        if (m_store.loaded())
            SearchTexts::of(m_store).prepareAll();
    });
}

std::vector<NavItem> HomeShell::navItems()
{
    const AppDefinition &definition = m_store.appDefinition();
    std::vector<NavItem> items;
    items.push_back({kestrum::tr(QStringLiteral("Dashboard")), QStringLiteral("space_dashboard_outlined"),
                     [this]() -> QWidget * {
                         return new DashboardScreen(m_store, [this](int index) { setSelectedIndex(index); });
                     },
                     QStringLiteral("dashboard"), StoreReads::anyData()});
    for (const TableDefinition &table : definition.tables) {
        const TableDefinition *shown = &table;
        items.push_back({kestrum::tr(table.pluralLabel), table.icon,
                         [this, shown]() -> QWidget * { return new RecordListScreen(m_store, *shown); },
                         QStringLiteral("table:") + table.key, StoreReads::tilesOf(definition, table)});
    }
    if (!definition.reports.empty()) {
        const QString title = kestrum::tr(QStringLiteral("Reports"));
        items.push_back({title, QStringLiteral("insert_chart_outlined"),
                         [this]() -> QWidget * { return new ReportsScreen(m_store); }, QStringLiteral("reports"),
                         StoreReads()});
    }
    const QString settings = kestrum::tr(QStringLiteral("Settings"));
    items.push_back({settings, QStringLiteral("settings_outlined"),
                     [this]() -> QWidget * { return new SettingsScreen(m_store); }, QStringLiteral("settings"),
                     StoreReads()});
    return items;
}

QWidget *HomeShell::placeholderPage(const QString &icon, const QString &title)
{
    // The settings screen is a separate unit that takes this place when it
    // is built.
    return new EmptyState(icon, title, QString());
}

void HomeShell::setSelectedIndex(int index)
{
    if (index == m_selected && m_page)
        return;
    m_selected = index;
    refresh();
}

HomeShell::State HomeShell::state() const
{
    State state;
    state.selectedIndex = m_selected;
    state.pageIdentity = m_pageIdentity;
    if (auto *list = qobject_cast<RecordListScreen *>(m_page.data()))
        state.listState = list->state();
    if (auto *settings = qobject_cast<SettingsScreen *>(m_page.data()))
        state.settingsState = settings->state();
    state.place = placeIn(const_cast<HomeShell *>(this));
    return state;
}

void HomeShell::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    restoreKeptPlace();
}

void HomeShell::restoreKeptPlace()
{
    if (!m_keptPlace)
        return;
    const State kept = *std::exchange(m_keptPlace, std::nullopt);
    if (kept.place.focus.isEmpty() && kept.place.scrolls.empty() && !kept.listState)
        return;
    // The shell has just been put in the window: let every layout take the
    // window's size first, so that rows and blocks stand where they will be
    // drawn. A layout that has settled asks for nothing more.
    for (int pass = 0; pass < 4; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (auto *list = qobject_cast<RecordListScreen *>(m_page.data()); list && kept.pageIdentity == m_pageIdentity)
        list->restoreRowPlace();
    restorePlace(this, kept.place);
}

void HomeShell::openDrawer()
{
    if (!m_wide)
        m_drawer->open();
}

void HomeShell::follow(const StoreChange &change)
{
    // The bars show the definition in the current language, which only a
    // notice of everything may bring; the page draws again when the change
    // names something it draws from.
    if (change.isEverything()) {
        refresh();
        return;
    }
    if (!m_page || !m_pageReads.concerns(change))
        return;
    if (canRefresh(m_page))
        QMetaObject::invokeMethod(m_page, "refresh");
    else
        showPage(true);
}

void HomeShell::refresh()
{
    applyLayout();
    showLoadProblems();
    showSyncFindings();
    showPage(true);
}

// Documents the store could not read at start-up are told above the page
// until the owner dismisses them, in the language of each shell.
void HomeShell::showLoadProblems()
{
    if (m_loadProblems || !m_store.loaded())
        return;
    m_loadProblems = makeLoadProblemsBanner(m_store, this);
    if (m_loadProblems) {
        static_cast<QVBoxLayout *>(layout())->insertWidget(1, m_loadProblems);
        m_loadProblems->show();
    }
}

// What a sync run left inconsistent is told under the load problems, once
// per run, until the owner dismisses it.
void HomeShell::showSyncFindings()
{
    if (m_syncFindings || !m_store.loaded())
        return;
    m_syncFindings = makeSyncFindingsBanner(m_store, this);
    if (m_syncFindings) {
        static_cast<QVBoxLayout *>(layout())->insertWidget(m_loadProblems ? 2 : 1, m_syncFindings);
        m_syncFindings->show();
    }
}

void HomeShell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const bool wide = width() >= wideFrom;
    const bool extended = width() >= extendedFrom;
    if (wide != m_wide || extended != m_extended)
        applyLayout();
}

void HomeShell::applyLayout()
{
    m_wide = width() >= wideFrom;
    m_extended = width() >= extendedFrom;
    m_rail->setVisible(m_wide);
    m_divider->setVisible(m_wide);
    m_rail->setExtended(m_extended);
    m_appBar->setMenuButtonVisible(!m_wide);
    if (m_wide)
        m_drawer->close();
}

void HomeShell::showPage(bool rebuild)
{
    std::vector<NavItem> items = navItems();
    if (m_selected < 0 || m_selected >= int(items.size()))
        m_selected = 0;
    m_rail->setItems(items);
    m_rail->setSelectedIndex(m_selected);
    m_drawer->setItems(items);
    m_drawer->setSelectedIndex(m_selected);
    m_appBar->languageButton()->refresh();

    // A shell made while the store loads has its bars ready; its page
    // follows once the store has loaded (the store notifies).
    if (!m_store.loaded())
        return;

    const NavItem &item = items[size_t(m_selected)];
    if (m_page && m_pageIdentity == item.identity) {
        // The same destination: the page draws itself again and keeps what
        // the user typed and chose.
        if (!rebuild)
            return;
        if (canRefresh(m_page)) {
            QMetaObject::invokeMethod(m_page, "refresh");
            return;
        }
    }
    QWidget *page = item.buildPage();
    if (m_pending && m_pending->pageIdentity == item.identity && m_pending->listState) {
        if (auto *list = qobject_cast<RecordListScreen *>(page))
            list->restoreState(*m_pending->listState);
    }
    if (m_pending && m_pending->pageIdentity == item.identity && m_pending->settingsState) {
        if (auto *settings = qobject_cast<SettingsScreen *>(page))
            settings->restoreState(*m_pending->settingsState);
    }
    m_pending.reset();
    // A page going away with the keyboard focus inside would hand it to the
    // next control in the window, the app bar's language button, where Space
    // opens the menu; a window given no focus at all puts it there too when
    // it is first activated. The new page takes it instead.
    const bool pageTakesFocus = !window()->focusWidget() || focusWithin(m_page);
    if (m_page) {
        m_pageLayout->removeWidget(m_page);
        m_page->hide();
        m_page->deleteLater();
    }
    m_page = page;
    m_pageIdentity = item.identity;
    m_pageReads = item.reads;
    m_pageLayout->addWidget(page);
    page->show();
    if (pageTakesFocus)
        page->setFocus(Qt::OtherFocusReason);
}

} // namespace kestrum
