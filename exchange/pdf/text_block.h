// A text in one style, aligned within its block and wrapped at word
// boundaries (anywhere inside a word longer than the line), or kept on one
// line.
#pragma once

#include "exchange/pdf/block.h"

#include <QTextLayout>

#include <memory>

namespace kestrum::pdf {

class TextBlock : public Block {
public:
    TextBlock(QString text, TextStyle style, TextAlign align = TextAlign::Left);

    double naturalWidth(LayoutContext &context) override;
    QSizeF layout(LayoutContext &context, WidthConstraint constraint) override;

    // The width of the widest word, the narrowest the block can be without
    // breaking a word (the whole text for one kept on one line); kept after
    // the first call.
    double widestWord(LayoutContext &context);

    // Never broken: an amount with its symbol reads as one. Call before the
    // first layout.
    void keepOnOneLine() { m_oneLine = true; }
    // Laid out as a table cell in the interface's direction
    // (tableCellDirection) rather than in the text's own. Call before the
    // first layout.
    void readAsTableCell() { m_tableCell = true; }

    const QString &text() const { return m_text; }
    const TextStyle &style() const { return m_style; }
    int lineCount() const;

protected:
    void paintContent(LaidOutPage &page, QPointF topLeft) const override;

private:
    // Lays the text out in lines of at most lineWidth; returns the widest.
    double breakLines(LayoutContext &context, double lineWidth);
    // The glyphs of the line without those of isolate characters.
    QList<QGlyphRun> visibleRuns(const QTextLine &line) const;
    // A layout of the text with the document's options, not laid out yet.
    std::shared_ptr<QTextLayout> newLayout(LayoutContext &context) const;
    // Lays the layout out in lines of at most lineWidth, noting the widest
    // line and the height.
    void layOut(QTextLayout &layout, double lineWidth);

    // The direction of the text's lines in the context.
    Qt::LayoutDirection direction(const LayoutContext &context) const;

    QString m_text;
    TextStyle m_style;
    TextAlign m_align;
    bool m_oneLine = false;
    bool m_tableCell = false;
    // Unbroken, the document's layout of the text shared with every block
    // showing it; broken at a narrower width, this block's own.
    std::shared_ptr<QTextLayout> m_layout;
    bool m_sharedLayout = false;
    double m_lineWidth = -1;   // the width m_layout was broken at
    double m_widestLine = 0;
    double m_height = 0;
    double m_widestWord = -1;
};

} // namespace kestrum::pdf
