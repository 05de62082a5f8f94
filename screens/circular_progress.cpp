/*
 * Paints an arc turning over a faint full ring, with a timer that runs only between show and hide.
 * Each tick advances m_step and requests a repaint; paintEvent derives both angles from m_step
 * alone.
 */
#include "screens/circular_progress.h"

#include "screens/app_theme.h"

#include <QPainter>

namespace kestrum {

CircularProgress::CircularProgress(QWidget *parent) : QWidget(parent)
{
    setFixedSize(48, 48);
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Wrapping at 360 causes no jump: 6 and 4 degrees a step both complete whole turns.
        m_step = (m_step + 1) % 360;
        update();
    });
}

void CircularProgress::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF ring = QRectF(rect()).adjusted(6, 6, -6, -6);
    const QColor colour = AppTheme::of(this).scheme.primary;
    painter.setPen(QPen(withOpacity(colour, 0.15), 4));
    painter.drawEllipse(ring);
    // The arc turns and breathes: its start runs ahead while its length
    // grows and shrinks.
    const int start = -m_step * 6 * 16;
    const int phase = (m_step * 4) % 360;
    // drawArc counts sixteenths of a degree. The span is 40 degrees at step 0 and 260 at step 45.
    const int span = int((40 + 220 * (phase < 180 ? phase / 180.0 : (360 - phase) / 180.0)) * 16);
    QPen pen(colour, 4);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.drawArc(ring, start, span);
}

void CircularProgress::showEvent(QShowEvent *)
{
    m_timer.start();
}

void CircularProgress::hideEvent(QHideEvent *)
{
    m_timer.stop();
}

} // namespace kestrum
