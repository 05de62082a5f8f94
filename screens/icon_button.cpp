/*
 * Sets up a flat tool button under the given parent; the icon is made in the given colour here, so
 * a later change of colour needs a new icon.
 */
#include "screens/icon_button.h"

#include "screens/icon_font.h"

#include <QToolButton>

namespace kestrum {

QToolButton *iconButton(const QString &icon, const QString &tooltip, const QColor &colour, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setProperty("kind", QStringLiteral("icon"));
    button->setIcon(IconFont::icon(icon, colour));
    button->setIconSize(QSize(24, 24));
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace kestrum
