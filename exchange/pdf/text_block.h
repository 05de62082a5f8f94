// A text in one style, aligned within its block and wrapped at word
// boundaries (anywhere inside a word longer than the line).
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
    // breaking a word; kept after the first call.
    double widestWord(LayoutContext &context);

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

    QString m_text;
    TextStyle m_style;
    TextAlign m_align;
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
