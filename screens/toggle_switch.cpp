#include "screens/toggle_switch.h"

#include "screens/app_theme.h"

#include <QPainter>
#include <QPainterPath>

namespace kestrum {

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
    return QSize(52, 32);
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    const ColorScheme &scheme = AppTheme::of(this).scheme;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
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
}

} // namespace kestrum
