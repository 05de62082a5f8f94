/*
 * Draws one icon glyph centred in a fixed square. The setters only store a value and schedule a
 * repaint, so the next paintEvent picks up the change.
 */
#include "screens/icon_label.h"

#include "screens/icon_font.h"

#include <QPainter>

namespace kestrum {

IconLabel::IconLabel(const QString &name, int pixelSize, const QColor &colour, QWidget *parent)
    : QWidget(parent), m_name(name), m_size(pixelSize), m_colour(colour)
{
    setFixedSize(pixelSize, pixelSize);
    setAttribute(Qt::WA_TranslucentBackground);
}

void IconLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    IconFont::paint(painter, rect(), m_name, m_colour, m_size);
}

} // namespace kestrum
