/*
 * Records drawing calls as a flat list of items and replays them through a QPainter. The order of
 * the list is the paint order, so later items cover earlier ones and a clip applies to what is
 * recorded between its begin and end. Marks are kept in a list of their own and are never painted.
 * One call need not mean one item: rects without an area are dropped, and glyphs can join the item
 * before them.
 */
#include "exchange/pdf/laid_out_document.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace kestrum::pdf {

void LaidOutPage::fill(const QRectF &rect, const QColor &colour, double radius)
{
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    PageItem item;
    item.kind = PageItem::Kind::Fill;
    item.rect = rect;
    item.colour = colour;
    item.radius = radius;
    items.push_back(std::move(item));
}

void LaidOutPage::frame(const QRectF &rect, const QColor &colour, double lineWidth, double radius)
{
    // A line width of 0 must stop here, because a QPen of width 0 still draws a one-pixel line.
    if (lineWidth <= 0 || rect.width() <= 0 || rect.height() <= 0)
        return;
    PageItem item;
    item.kind = PageItem::Kind::Frame;
    item.rect = rect;
    item.colour = colour;
    item.lineWidth = lineWidth;
    item.radius = radius;
    items.push_back(std::move(item));
}

void LaidOutPage::glyphs(const QPointF &origin, const QColor &colour, QList<QGlyphRun> runs)
{
    if (runs.isEmpty())
        return;
    // Texts drawn one after the other in one face and colour (the cells of
    // a table row) become one run: the PDF gets one text object instead of
    // one per cell, which keeps long statements quick to write.
    if (!items.empty() && items.back().kind == PageItem::Kind::Glyphs && items.back().colour == colour) {
        // Only the last item is a candidate: joining an earlier one would move the text below
        // fills or out of clips recorded in between.
        PageItem &last = items.back();
        // Positions are relative to their item's origin. If the last origin is (10, 100) and the
        // new one (60, 100), the shift is (50, 0): a glyph at x 3 is stored at 53 and still lands
        // at 63.
        const QPointF shift = origin - last.origin;
        QList<QGlyphRun> unmatched;
        for (const QGlyphRun &run : std::as_const(runs)) {
            auto same = std::find_if(last.runs.begin(), last.runs.end(), [&run](const QGlyphRun &existing) {
                return existing.rawFont() == run.rawFont() && existing.flags() == run.flags();
            });
            if (same == last.runs.end()) {
                unmatched.append(run);
                continue;
            }
            // The getters return copies, so the extended lists have to be set back below. Indexes
            // and positions must grow together, as each glyph is paired with the position at the
            // same place in the list.
            QList<quint32> indexes = same->glyphIndexes();
            QList<QPointF> positions = same->positions();
            indexes += run.glyphIndexes();
            for (const QPointF &position : run.positions())
                positions.append(position + shift);
            const QRectF bounds = same->boundingRect().united(run.boundingRect().translated(shift));
            same->setGlyphIndexes(indexes);
            same->setPositions(positions);
            same->setBoundingRect(bounds);
        }
        if (unmatched.isEmpty())
            return;
        // Runs in another face go into a new item with their own origin, so their positions need
        // no shift.
        runs = unmatched;
    }
    PageItem item;
    item.kind = PageItem::Kind::Glyphs;
    item.origin = origin;
    item.colour = colour;
    item.runs = std::move(runs);
    items.push_back(std::move(item));
}

void LaidOutPage::beginClip(const QRectF &rect)
{
    PageItem item;
    item.kind = PageItem::Kind::ClipBegin;
    item.rect = rect;
    items.push_back(std::move(item));
}

void LaidOutPage::endClip()
{
    PageItem item;
    item.kind = PageItem::Kind::ClipEnd;
    items.push_back(std::move(item));
}

void LaidOutPage::mark(const QString &name, const QRectF &rect)
{
    marks.push_back({name, rect});
}

// A name can occur many times on a page, once for each block that carries it; an unknown name
// gives an empty list.
std::vector<QRectF> LaidOutPage::marksNamed(const QString &name) const
{
    std::vector<QRectF> found;
    for (const PageMark &mark : marks) {
        if (mark.name == name)
            found.push_back(mark.rect);
    }
    return found;
}

void paintPage(QPainter &painter, const LaidOutPage &page)
{
    // Paired with the last restore, so the caller gets the painter back with its own pen, brush,
    // hints and clip.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    int clipDepth = 0;
    for (const PageItem &item : page.items) {
        switch (item.kind) {
        case PageItem::Kind::Fill:
            // Without this the pen of an earlier item would outline the fill.
            painter.setPen(Qt::NoPen);
            painter.setBrush(item.colour);
            if (item.radius > 0)
                painter.drawRoundedRect(item.rect, item.radius, item.radius);
            else
                painter.drawRect(item.rect);
            break;
        case PageItem::Kind::Frame: {
            // The stroke lies inside the rect, so a frame never grows its box.
            const double half = item.lineWidth / 2;
            // The pen is centred on its path. For a rect 100 wide and a line of 2 the path runs
            // from 1 to 99, and the stroke covers 0 to 2 and 98 to 100.
            const QRectF inner = item.rect.adjusted(half, half, -half, -half);
            QPen pen(item.colour, item.lineWidth);
            // The default bevel join would cut off the outer corners of a square frame.
            pen.setJoinStyle(Qt::MiterJoin);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            // Reduced with the path, so that the outer edge of the stroke keeps the asked radius:
            // 4 with a line of 1 gives 3.5.
            const double radius = qMax(0.0, item.radius - half);
            if (radius > 0)
                painter.drawRoundedRect(inner, radius, radius);
            else
                painter.drawRect(inner);
            break;
        }
        case PageItem::Kind::Glyphs:
            // A glyph run takes its colour from the pen.
            painter.setPen(item.colour);
            for (const QGlyphRun &run : item.runs)
                painter.drawGlyphRun(item.origin, run);
            break;
        case PageItem::Kind::ClipBegin:
            painter.save();
            // Intersecting keeps a nested clip inside the one around it; replacing would let it
            // draw outside.
            painter.setClipRect(item.rect, Qt::IntersectClip);
            ++clipDepth;
            break;
        case PageItem::Kind::ClipEnd:
            // An end without a begin is ignored, since its restore would undo the save made at the
            // top of this function.
            if (clipDepth > 0) {
                painter.restore();
                --clipDepth;
            }
            break;
        }
    }
    // Closes clips that were never ended, so the final restore meets the first save.
    while (clipDepth-- > 0)
        painter.restore();
    painter.restore();
}

} // namespace kestrum::pdf
