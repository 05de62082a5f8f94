#include "exchange/pdf/text_block.h"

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
    : m_text(withLineSeparators(std::move(text))), m_style(std::move(style)), m_align(align)
{
}

double TextBlock::breakLines(LayoutContext &context, double lineWidth)
{
    if (m_layout && m_lineWidth == lineWidth)
        return m_widestLine;
    if (!m_layout) {
        m_layout = std::make_unique<QTextLayout>(m_text, context.font(m_style),
                                                 context.measuringDevice());
        QTextOption option;
        // Documents are English: the base direction stays left to right
        // and alignment is applied here per line, so right-to-left runs
        // inside a text never flip it.
        option.setTextDirection(Qt::LeftToRight);
        option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setUseDesignMetrics(true);
        m_layout->setTextOption(option);
        m_layout->setCacheEnabled(true);
    } else {
        m_layout->clearLayout();
    }
    m_lineWidth = lineWidth;
    m_widestLine = 0;
    double y = 0;
    m_layout->beginLayout();
    for (QTextLine line = m_layout->createLine(); line.isValid(); line = m_layout->createLine()) {
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(0, y));
        y += line.height();
        m_widestLine = std::max(m_widestLine, line.naturalTextWidth());
    }
    m_layout->endLayout();
    m_height = y;
    return m_widestLine;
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
    if (natural > maxWidth)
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
        page.glyphs(topLeft + QPointF(offset, 0), m_style.colour, line.glyphRuns());
    }
}

} // namespace kestrum::pdf
