// The top of the user interface: the main window's content, its title,
// theme, language and direction, and its first screen (a progress ring
// until the store has loaded, then the navigation shell). Everything is
// drawn again when the store notifies that everything may have changed
// (its load, a restore, a new language), the language changes or the
// system switches between dark and light.
#pragma once

#include <QLocale>
#include <QPointer>
#include <QWidget>

namespace kestrum {

class AppTheme;
class HomeShell;
class PageStack;
class RecordStore;
class ThemeWatcher;
struct AppDefinition;

class RootApp : public QWidget {
    Q_OBJECT
public:
    explicit RootApp(RecordStore &store, QWidget *parent = nullptr);
    ~RootApp() override;

    static const AppTheme &lightTheme();
    static const AppTheme &darkTheme();
    // One locale per language of the language table, in its order.
    static QList<QLocale> supportedLocales();
    // The locale of the current UI language.
    static QLocale currentLocale();
    // The display name followed by " – tolvern"; never translated.
    static QString applicationTitle(const AppDefinition &definition);

    RecordStore &store() const { return m_store; }
    // The theme in force now.
    const AppTheme &theme() const;
    ThemeWatcher *themeWatcher() const { return m_watcher; }
    PageStack *pageStack() const { return m_pages; }
    // The navigation shell, or null while the store loads.
    HomeShell *shell() const;

    // Applies title, theme, locale, direction and font, and shows the
    // first screen for the store's state.
    void buildApplication();

private:
    void rebuildShell();
    // While the store's tables are parsed, the navigation shell's bars are
    // made in the meantime, hidden; the shell shown once the store has
    // loaded is that one.
    void prepareShell();
    void dropPreparedShell();

    RecordStore &m_store;
    ThemeWatcher *m_watcher;
    PageStack *m_pages;
    bool m_dark = false;
    QPointer<HomeShell> m_preparedShell;
};

} // namespace kestrum
