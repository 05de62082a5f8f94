// The four status colours (success, danger, warning, info) of the theme in
// force, in a light and a dark set.
#pragma once

#include <QColor>

class QWidget;

namespace kestrum {

struct StatusColors {
    QColor success;
    QColor danger;
    QColor warning;
    QColor info;

    static const StatusColors &light();
    static const StatusColors &dark();

    // The set of the theme in force where the widget stands; the light set
    // when no theme has been put on it or any of its ancestors.
    static const StatusColors &of(const QWidget *widget);

    // Each colour blended towards the other set's by t (0 gives this set,
    // 1 the other); this set unchanged when there is no other.
    StatusColors lerp(const StatusColors *other, double t) const;

    bool operator==(const StatusColors &other) const = default;
};

} // namespace kestrum
