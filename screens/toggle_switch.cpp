#include "screens/toggle_switch.h"

#include "screens/app_theme.h"

#include <QPainter>
#include <QPainterPath>

namespace kestrum {

namespace {
constexpr int focusMargin = 4;
} // namespace

ToggleSwitch::ToggleSwitch(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Repaints when the pointer enters or leaves, for the hover halo.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ToggleSwitch::sizeHint() const
{
    return QSize(50 + 2 * focusMargin, 30 + 2 * focusMargin);
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    const ColorScheme &scheme = AppTheme::of(this).scheme;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // Room around the track for the focus ring.
    const QRectF track = QRectF(rect()).adjusted(focusMargin, focusMargin, -focusMargin, -focusMargin);
    const double radius = track.height() / 2;
    const bool on = isChecked();
    QPainterPath trackPath;
    trackPath.addRoundedRect(track, radius, radius);
    if (on) {
        painter.fillPath(trackPath, isEnabled() ? scheme.primary : withOpacity(scheme.onSurface, 0.12));
    } else {
        painter.fillPath(trackPath, scheme.surfaceContainerHigh);
        painter.setPen(QPen(isEnabled() ? scheme.outline : withOpacity(scheme.onSurface, 0.12), 2));
        painter.drawRoundedRect(track.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    }

    // The knob grows when on, as the platform's switches do.
    const double knob = on ? track.height() - 8 : track.height() - 16;
    const bool atEnd = on != (layoutDirection() == Qt::RightToLeft);
    const double centreX = atEnd ? track.right() - radius : track.left() + radius;
    const QPointF centre(centreX, track.center().y());
    if (hasFocus() || underMouse()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(on ? scheme.primary : scheme.onSurface, 0.10));
        painter.drawEllipse(centre, radius, radius);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(on ? scheme.onPrimary : scheme.outline);
    painter.drawEllipse(centre, knob / 2, knob / 2);
    // The keyboard focus: a ring around the track, apart from it, so it
    // shows on the filled track too.
    if (hasFocus()) {
        const QRectF ring = QRectF(rect()).adjusted(1, 1, -1, -1);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(scheme.primary, 2));
        painter.drawRoundedRect(ring, ring.height() / 2, ring.height() / 2);
    }
}

} // namespace kestrum
