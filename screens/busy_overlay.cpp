/*
 * Lays a translucent sheet with a progress indicator over a page, as its child, follows the page's
 * size through an event filter and takes the keyboard focus off the page's fields.
 */
#include "screens/busy_overlay.h"

#include "screens/app_theme.h"
#include "screens/circular_progress.h"

#include <QEvent>
#include <QGridLayout>
#include <QPainter>

namespace kestrum {

BusyOverlay::BusyOverlay(QWidget *page) : QWidget(page)
{
    setObjectName(QStringLiteral("busyOverlay"));
    auto *layout = new QGridLayout(this);
    layout->addWidget(new CircularProgress(this), 0, 0, Qt::AlignCenter);
    page->installEventFilter(this);
    setGeometry(page->rect());
    raise();
    // A child added to a page already on screen stays hidden until shown.
    show();
    setFocus();
}

bool BusyOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void BusyOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), withOpacity(AppTheme::of(this).scheme.surface, 0.6));
}

} // namespace kestrum
