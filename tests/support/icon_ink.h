// The colour an icon is drawn in: its most opaque pixel, read back from a
// rendering, so tests can tell which colour a glyph icon was made with.
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>

namespace kestrum {

inline QColor iconInk(const QIcon &icon, int size = 24)
{
    const QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
    QColor ink;
    int alpha = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() > alpha) {
                alpha = pixel.alpha();
                ink = pixel;
            }
        }
    }
    if (ink.isValid())
        ink.setAlpha(255);
    return ink;
}

} // namespace kestrum
