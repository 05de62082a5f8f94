// Finds where a piece of text was drawn: the piece is drawn alone, and its
// ink is looked for in the painted picture. Lets a test say in which visual
// order the pieces of a line came out, whatever the shaping engine did.
#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>

#include <cstdlib>
#include <limits>

namespace kestrum::testing {

// The picture as ink, 0 for white to 255 for black.
inline QImage inkOf(const QImage &image)
{
    QImage ink = image.convertToFormat(QImage::Format_Grayscale8);
    ink.invertPixels();
    return ink;
}

// The smallest rectangle holding every pixel with ink.
inline QRect inkBounds(const QImage &image)
{
    const QImage ink = inkOf(image);
    QRect bounds;
    for (int y = 0; y < ink.height(); ++y) {
        const uchar *line = ink.constScanLine(y);
        for (int x = 0; x < ink.width(); ++x) {
            if (line[x] > 40)
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

// A white picture of the size that the painting function draws on.
template <typename Paint>
QImage painted(QSize size, Paint paint)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    paint(painter);
    return image;
}

// The left edge, in the picture, of the place where the needle's ink
// matches best (the needle is a picture of the piece drawn alone).
inline int inkPosition(const QImage &picture, const QImage &needle)
{
    const QRect ink = inkBounds(needle);
    if (ink.isEmpty())
        return -1;
    const QImage piece = inkOf(needle.copy(ink));
    const QImage inked = inkOf(picture);
    long best = std::numeric_limits<long>::max();
    int bestX = -1;
    for (int top = 0; top + piece.height() <= inked.height(); ++top) {
        for (int left = 0; left + piece.width() <= inked.width(); ++left) {
            long difference = 0;
            for (int y = 0; y < piece.height() && difference < best; ++y) {
                const uchar *seen = inked.constScanLine(top + y) + left;
                const uchar *wanted = piece.constScanLine(y);
                for (int x = 0; x < piece.width(); ++x)
                    difference += std::abs(int(seen[x]) - int(wanted[x]));
            }
            if (difference < best) {
                best = difference;
                bestX = left;
            }
        }
    }
    return bestX;
}

} // namespace kestrum::testing
