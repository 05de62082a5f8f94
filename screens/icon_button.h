// The round icon button of page app bars (back, print, export, edit,
// delete): one icon in one colour, its tooltip also its accessible name.
#pragma once

#include <QColor>
#include <QString>

class QToolButton;
class QWidget;

namespace kestrum {

QToolButton *iconButton(const QString &icon, const QString &tooltip, const QColor &colour, QWidget *parent);

} // namespace kestrum
