// One destination of the navigation shell: its translated title, its icon
// and how to make its page.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace kestrum {

struct NavItem {
    QString title;
    QString icon;
    std::function<QWidget *()> buildPage;
    // Identifies the page across rebuilds: "dashboard", a table key,
    // "reports" or "settings".
    QString identity;
};

} // namespace kestrum
