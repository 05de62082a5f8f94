// The language menu of the application bar: the 17 languages by their own
// names, a check mark at the current one. Hidden until the translations
// have started.
#pragma once

#include <QToolButton>

class QMenu;

namespace kestrum {

class LanguageMenuButton : public QToolButton {
    Q_OBJECT
public:
    explicit LanguageMenuButton(QWidget *parent = nullptr);

    // Shows or hides the button by languageMenuEnabled.
    void refresh();
    // Fills the menu afresh: one checkable item per language.
    void buildItems(QMenu *menu);
    QMenu *languageMenu() const { return m_menu; }
    void openMenu();

private:
    QMenu *m_menu;
};

} // namespace kestrum
