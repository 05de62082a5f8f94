// A document laid out once into pages of drawing items, in points from the
// top-left corner of the paper. The same pages are painted into the PDF
// bytes and, when the user prints, onto the printer.
#pragma once

#include <QColor>
#include <QGlyphRun>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <vector>

class QPainter;

namespace kestrum::pdf {

struct PageItem {
    enum class Kind {
        Fill,      // rect filled with colour, corners rounded by radius
        Frame,     // rect outlined inside its edges, lineWidth thick, rounded by radius
        Glyphs,    // glyph runs drawn at origin in colour
        ClipBegin, // later items are clipped to rect until ClipEnd
        ClipEnd,
    };
    Kind kind = Kind::Fill;
    QRectF rect;
    QColor colour;
    double lineWidth = 0;
    double radius = 0;
    QPointF origin;
    QList<QGlyphRun> runs;
};

// Where a named block landed on a page; lets callers and tests check the
// geometry without reading the drawing back.
struct PageMark {
    QString name;
    QRectF rect;
};

struct LaidOutPage {
    std::vector<PageItem> items;
    std::vector<PageMark> marks;

    void fill(const QRectF &rect, const QColor &colour, double radius = 0);
    void frame(const QRectF &rect, const QColor &colour, double lineWidth, double radius);
    void glyphs(const QPointF &origin, const QColor &colour, QList<QGlyphRun> runs);
    void beginClip(const QRectF &rect);
    void endClip();
    void mark(const QString &name, const QRectF &rect);

    // The marks of one name, in the order they were laid out.
    std::vector<QRectF> marksNamed(const QString &name) const;
};

struct LaidOutDocument {
    QString title;
    QSizeF pageSize; // points
    std::vector<LaidOutPage> pages;
};

// Paints one page; the painter's coordinates must be points.
void paintPage(QPainter &painter, const LaidOutPage &page);

} // namespace kestrum::pdf
