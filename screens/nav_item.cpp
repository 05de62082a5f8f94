/*
 * Gives navigation buttons their common setup and swaps a whole set of them when the titles or
 * icons change.
 */
#include "screens/nav_item.h"

#include <QAbstractButton>
#include <QBoxLayout>

namespace kestrum {

void setUpNavButton(QAbstractButton &button, const QString &title, const QString &icon)
{
    button.setProperty("navIcon", icon);
    button.setText(title);
    button.setCheckable(true);
    button.setAutoExclusive(true);
    button.setCursor(Qt::PointingHandCursor);
    button.setAttribute(Qt::WA_Hover);
}

void replaceNavButtons(QList<QAbstractButton *> &buttons, const std::vector<NavItem> &items, QBoxLayout &layout,
                       const std::function<QAbstractButton *(const NavItem &item, int index)> &make)
{
    // The order counts too, so buttons that are kept still match the index they were made with.
    bool same = buttons.size() == qsizetype(items.size());
    for (qsizetype i = 0; same && i < buttons.size(); ++i)
        same = buttons[i]->text() == items[size_t(i)].title && buttons[i]->property("navIcon") == items[size_t(i)].icon;
    if (same)
        return;
    for (QAbstractButton *old : buttons) {
        // Deletion waits for the event loop; hiding takes the old button off the screen and out of
        // the layout's space now.
        old->hide();
        old->deleteLater();
    }
    buttons.clear();
    for (size_t i = 0; i < items.size(); ++i) {
        QAbstractButton *button = make(items[i], int(i));
        // Inserting from 0 keeps the new buttons above whatever the layout already holds, such as
        // a closing stretch.
        layout.insertWidget(int(i), button);
        buttons.append(button);
    }
}

} // namespace kestrum
