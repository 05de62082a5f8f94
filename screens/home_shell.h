// The frame of the running application: the application bar on top, the
// destinations (dashboard, one list per table, reports, settings) in a rail
// beside the page on wide windows or in a drawer on narrow ones, and the
// selected destination's page, drawn again on every store notification
// that names something it draws from.
#pragma once

#include "screens/nav_item.h"
#include "screens/record_list_screen.h"
#include "screens/settings_screen.h"
#include "screens/widget_place.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QHBoxLayout;

namespace kestrum {

class MainAppBar;
class NavigationDrawer;
class NavigationRail;
class RecordStore;

class HomeShell : public QWidget {
    Q_OBJECT
public:
    static constexpr int wideFrom = 900;
    static constexpr int extendedFrom = 1200;

    // What survives a rebuild of the shell (new language or theme): the
    // selected destination and the state of the list shown.
    struct State {
        int selectedIndex = 0;
        QString pageIdentity;
        std::optional<RecordListScreen::State> listState;
        std::optional<SettingsScreen::State> settingsState;
        // The focused control and the scrolled pages.
        WidgetPlace place;
    };

    explicit HomeShell(RecordStore &store, QWidget *parent = nullptr);
    HomeShell(RecordStore &store, const State &state, QWidget *parent = nullptr);

    // The destinations for the current definition, built afresh.
    std::vector<NavItem> navItems();

    int selectedIndex() const { return m_selected; }
    // Selects the destination and shows its page; an index out of range
    // shows the dashboard.
    void setSelectedIndex(int index);
    State state() const;

    // Reads the layout from the width and shows the selected page; also run
    // on every store notification of everything.
    Q_INVOKABLE void refresh();

    bool isWide() const { return m_wide; }
    MainAppBar *appBar() const { return m_appBar; }
    NavigationRail *rail() const { return m_rail; }
    NavigationDrawer *drawer() const { return m_drawer; }
    QWidget *page() const { return m_page; }
    void openDrawer();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void follow(const StoreChange &change);
    void prepareSearchTexts();
    void applyLayout();
    void showPage(bool rebuild);
    QWidget *placeholderPage(const QString &icon, const QString &title);
    void showLoadProblems();
    // Shows what the last sync run found inconsistent, in place of what
    // an earlier run found.
    void showSyncFindings();

    // Puts the kept place back once the shell stands in the window at its
    // size: when it is first shown.
    void restoreKeptPlace();

    RecordStore &m_store;
    int m_selected = 0;
    bool m_wide = true;
    bool m_extended = true;
    MainAppBar *m_appBar = nullptr;
    NavigationRail *m_rail = nullptr;
    QWidget *m_divider = nullptr;
    QWidget *m_pageHost = nullptr;
    QHBoxLayout *m_pageLayout = nullptr;
    QPointer<QWidget> m_page;
    QString m_pageIdentity;
    StoreReads m_pageReads;
    NavigationDrawer *m_drawer = nullptr;
    QPointer<QWidget> m_loadProblems;
    QPointer<QWidget> m_syncFindings;
    std::optional<State> m_pending;
    std::optional<State> m_keptPlace;
};

} // namespace kestrum
