#include "screens/language_menu_button.h"

#include "core/translations.h"
#include "screens/app_theme.h"
#include "screens/detached_action.h"
#include "screens/icon_font.h"
#include "screens/language_menu.h"

#include <QActionGroup>
#include <QMenu>

namespace kestrum {

LanguageMenuButton::LanguageMenuButton(QWidget *parent) : QToolButton(parent)
{
    setObjectName(QStringLiteral("languageMenuButton"));
    setProperty("kind", QStringLiteral("icon"));
    setToolTip(kestrum::tr(QStringLiteral("Language")));
    setIcon(IconFont::icon(QStringLiteral("translate"), AppTheme::of(parent).scheme.onSurface, 24));
    setIconSize(QSize(24, 24));
    setFixedSize(40, 40);
    setCursor(Qt::PointingHandCursor);
    m_menu = new LanguageMenu(this);
    // Never shown on screen; the name a screen reader gives the open menu.
    m_menu->setAccessibleName(toolTip());
    // Named once its menu exists: naming makes a screen reader look at the
    // button, and it must find a button that opens a menu.
    setAccessibleName(toolTip());
    connect(m_menu, &QMenu::aboutToShow, this, [this] { buildItems(m_menu); });
    connect(this, &QToolButton::clicked, this, &LanguageMenuButton::openMenu);
    refresh();
}

void LanguageMenuButton::openMenu()
{
    // The menu opens under the button and towards the inside of the window,
    // its end edge lined up with the button's.
    buildItems(m_menu);
    const int width = m_menu->sizeHint().width();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    m_menu->popup(mapToGlobal(QPoint(rtl ? 0 : this->width() - width, height())));
    // The current language holds the focus of the open menu, so that the
    // arrow keys start from it and a screen reader says where it is.
    for (QAction *action : m_menu->actions()) {
        if (action->isChecked())
            m_menu->setActiveAction(action);
    }
}

void LanguageMenuButton::refresh()
{
    setVisible(languageMenuEnabled());
}

void LanguageMenuButton::buildItems(QMenu *menu)
{
    menu->clear();
    auto *group = new QActionGroup(menu);
    const QString current = Translations::instance().currentLanguage();
    for (const Language &language : Language::all()) {
        // Native names are never translated.
        QAction *action = menu->addAction(language.nativeName);
        action->setCheckable(true);
        action->setChecked(language.code == current);
        action->setData(language.code);
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, code = language.code] {
            // Not awaited: the change of language rebuilds the application.
            startDetached(window(), Translations::setLanguage(code));
        });
    }
}

} // namespace kestrum
