// One destination of the navigation shell: its translated title, its icon,
// how to make its page and what that page draws from.
#pragma once

#include "screens/store_reads.h"

#include <QList>
#include <QString>

#include <functional>
#include <vector>

class QAbstractButton;
class QBoxLayout;
class QWidget;

namespace kestrum {

struct NavItem {
    QString title;
    QString icon;
    std::function<QWidget *()> buildPage;
    // Identifies the page across rebuilds: "dashboard", a table key,
    // "reports" or "settings".
    QString identity;
    // What the page draws from: a change notice that names none of it
    // leaves the page as it is.
    StoreReads reads;
};

// What the rail's and the drawer's buttons share: the title and icon, one
// checked at a time, a pointing hand and painting on hover.
void setUpNavButton(QAbstractButton &button, const QString &title, const QString &icon);

// Puts one button per item, made by make(item, index), at the top of the
// layout in place of the buttons there, unless these already show the same
// titles and icons. The old buttons go later, not now: this may run inside
// the click of one of them.
void replaceNavButtons(QList<QAbstractButton *> &buttons, const std::vector<NavItem> &items, QBoxLayout &layout,
                       const std::function<QAbstractButton *(const NavItem &item, int index)> &make);

} // namespace kestrum
