// Icons drawn by name from the Material Symbols Outlined font. Names follow
// the familiar icon names ("settings", "person_outline", "payments_outlined");
// the "_outlined"/"_outline" forms draw the same outlined glyph.
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

class QPainter;
class QRectF;

namespace kestrum {

class IconFont {
public:
    // The glyph's codepoint, or 0 for a name the helper does not know.
    static char32_t codepoint(const QString &name);
    // Every name the helper knows (without the "_outlined" forms).
    static QStringList names();
    // The glyph as text in the icon font ("" for an unknown name).
    static QString glyph(const QString &name);
    // The icon font at the given pixel size; loaded on first use. Falls
    // back to the application font when the font file is missing, so a
    // missing asset shows no icons but breaks nothing.
    static QFont font(int pixelSize);
    static bool available();

    // Draws the icon centred in the rectangle.
    static void paint(QPainter &painter, const QRectF &rect, const QString &name, const QColor &colour,
                      int pixelSize);
    // The icon as a QIcon for buttons, in one colour (and a dimmed one for
    // the disabled state).
    static QIcon icon(const QString &name, const QColor &colour, int pixelSize = 24);
};

} // namespace kestrum
