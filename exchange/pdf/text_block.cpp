#include "exchange/pdf/text_block.h"

#include "core/isolated_text.h"
#include "core/text_direction.h"

#include <QFontMetricsF>
#include <QTextOption>

#include <algorithm>

namespace kestrum::pdf {

namespace {

// Wide enough for any line of a page, well inside the layout engine's
// fixed-point range.
constexpr double unlimitedWidth = 1.0e6;

QString withLineSeparators(QString text)
{
    // The layout engine breaks lines only at U+2028; stored texts use
    // "\n" and "\r\n".
    text.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    text.replace(QLatin1Char('\r'), QChar::LineSeparator);
    return text;
}

} // namespace

TextBlock::TextBlock(QString text, TextStyle style, TextAlign align)
    : m_text(withPhonesLeftToRight(withLineSeparators(std::move(text)))), m_style(std::move(style)), m_align(align)
{
}

double TextBlock::breakLines(LayoutContext &context, double lineWidth)
{
    if (m_layout && m_lineWidth == lineWidth)
        return m_widestLine;
    m_lineWidth = lineWidth;
    if (lineWidth == unlimitedWidth) {
        LayoutContext::UnbrokenLines &unbroken = context.unbrokenLines(m_text, m_style, direction(context));
        if (!unbroken.layout) {
            unbroken.layout = newLayout(context);
            layOut(*unbroken.layout, lineWidth);
            unbroken.widest = m_widestLine;
            unbroken.height = m_height;
        }
        m_layout = unbroken.layout;
        m_sharedLayout = true;
        m_widestLine = unbroken.widest;
        m_height = unbroken.height;
        return m_widestLine;
    }
    if (!m_layout || m_sharedLayout) {
        m_layout = newLayout(context);
        m_sharedLayout = false;
    } else {
        m_layout->clearLayout();
    }
    layOut(*m_layout, lineWidth);
    return m_widestLine;
}

Qt::LayoutDirection TextBlock::direction(const LayoutContext &context) const
{
    // A block holds one piece (a name, a value, a cell) and reads in its
    // own direction, as an isolate in the document's left-to-right lines
    // would; a text joined of several pieces brings them isolated and so
    // reads left to right. A table cell holds a text in the language of
    // the interface it was printed from, and reads as that interface's
    // cells do.
    if (m_tableCell)
        return tableCellDirection(m_text, context.interfaceDirection());
    return ownDirection(m_text);
}

std::shared_ptr<QTextLayout> TextBlock::newLayout(LayoutContext &context) const
{
    auto layout = std::make_shared<QTextLayout>(m_text, context.font(m_style), context.measuringDevice());
    QTextOption option;
    option.setTextDirection(direction(context));
    // Alignment is applied here per line.
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setWrapMode(m_oneLine ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    return layout;
}

void TextBlock::layOut(QTextLayout &layout, double lineWidth)
{
    m_widestLine = 0;
    double y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(0, y));
        y += line.height();
        m_widestLine = std::max(m_widestLine, line.naturalTextWidth());
    }
    layout.endLayout();
    m_height = y;
}

double TextBlock::widestWord(LayoutContext &context)
{
    if (m_widestWord >= 0)
        return m_widestWord;
    // One word, or a text kept whole: its width is the one-line width,
    // measured already.
    if (m_oneLine || std::none_of(m_text.begin(), m_text.end(), [](QChar c) { return c.isSpace(); }))
        return m_widestWord = naturalWidth(context);
    const QFontMetricsF metrics(context.font(m_style), context.measuringDevice());
    m_widestWord = 0;
    qsizetype start = 0;
    for (qsizetype at = 0; at <= m_text.size(); ++at) {
        if (at < m_text.size() && !m_text[at].isSpace())
            continue;
        if (at > start)
            m_widestWord = std::max(m_widestWord, metrics.horizontalAdvance(m_text.mid(start, at - start)));
        start = at + 1;
    }
    return m_widestWord;
}

double TextBlock::naturalWidth(LayoutContext &context)
{
    if (m_layout && m_lineWidth == unlimitedWidth)
        return m_widestLine;
    return breakLines(context, unlimitedWidth);
}

QSizeF TextBlock::layout(LayoutContext &context, WidthConstraint constraint)
{
    const double maxWidth = std::max(0.0, constraint.max);
    const double natural = naturalWidth(context);
    // The one-line layout stays when it fits; only longer texts are broken
    // again at the width they may take.
    if (natural > maxWidth && !m_oneLine)
        breakLines(context, maxWidth);
    const double width = std::clamp(m_widestLine, std::min(constraint.min, maxWidth), maxWidth);
    m_size = QSizeF(width, m_height);
    return m_size;
}

int TextBlock::lineCount() const
{
    return m_layout ? m_layout->lineCount() : 0;
}

void TextBlock::paintContent(LaidOutPage &page, QPointF topLeft) const
{
    if (!m_layout || m_text.isEmpty())
        return;
    for (int i = 0; i < m_layout->lineCount(); ++i) {
        const QTextLine line = m_layout->lineAt(i);
        double offset = 0;
        const double free = m_size.width() - line.naturalTextWidth();
        if (m_align == TextAlign::Right)
            offset = free;
        else if (m_align == TextAlign::Centre)
            offset = free / 2;
        page.glyphs(topLeft + QPointF(offset, 0), m_style.colour, visibleRuns(line));
    }
}

QList<QGlyphRun> TextBlock::visibleRuns(const QTextLine &line) const
{
    const int start = line.textStart();
    const int end = start + line.textLength();
    const auto isIsolate = [this](int at) { return isDirectionFormatting(m_text[at]); };
    if (std::none_of(m_text.begin() + start, m_text.begin() + end, isDirectionFormatting))
        return line.glyphRuns();
    // The isolates and marks of direction order the pieces but have no
    // glyph of their own: the page gets only the pieces' glyphs, so the
    // PDF's text holds no stray spaces where they stood.
    QList<QGlyphRun> runs;
    int from = start;
    while (from < end) {
        while (from < end && isIsolate(from))
            ++from;
        int to = from;
        while (to < end && !isIsolate(to))
            ++to;
        if (to > from)
            runs += line.glyphRuns(from, to - from);
        from = to;
    }
    return runs;
}

} // namespace kestrum::pdf
