/*
 * Lays out label-and-value tiles in a grid whose height depends on its width. layoutTiles picks
 * columns and positions; place measures each card and, when asked, sets its geometry.
 * heightForWidth runs place as a measurement only, and resizeEvent runs it to move the cards, so
 * the height reported for a width matches what the tiles take up. Inside a card the label wraps
 * and the value shrinks to fit.
 */
#include "screens/stat_tile_grid.h"

#include "screens/accessibility.h"
#include "screens/app_fonts.h"
#include "screens/app_theme.h"
#include "screens/card.h"
#include "screens/text_painting.h"

#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <cmath>

namespace kestrum {

namespace {

constexpr int padding = 12;

// The label, at most two lines.
class TileLabel : public QWidget {
public:
    TileLabel(const QString &text, QWidget *parent) : QWidget(parent), m_text(text)
    {
        m_font = themeFont(TextStyle::labelMedium, QFont::Medium);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setStaticTextName(this, text);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // Must wrap with the same font, width and two-line limit as paintEvent, or the reserved
        // height no longer fits the painted lines.
        return linesHeight(wrapLines(m_text, m_font, width, 2), m_font);
    }
    QSize sizeHint() const override { return {0, heightForWidth(width() > 0 ? width() : 160)}; }
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        drawLines(painter, rect(), wrapLines(m_text, m_font, width(), 2), m_font, Qt::AlignLeading);
    }

private:
    QString m_text;
    QFont m_font;
};

// The value on one line, scaled down as a whole when wider than the tile.
class TileValue : public QWidget {
public:
    TileValue(const QString &text, const std::optional<QColor> &colour, QWidget *parent)
        : QWidget(parent), m_text(text), m_colour(colour)
    {
        m_font = themeFont(TextStyle::titleMedium, QFont::Bold);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // Fixed at the unscaled font height, so shrinking a wide value doesn't change the tile's
        // height.
        setFixedHeight(QFontMetrics(m_font).height());
        setStaticTextName(this, text);
    }
    double scale() const
    {
        const double natural = QFontMetricsF(m_font).horizontalAdvance(m_text);
        // Text 200 px wide in a 150 px tile gives 0.75; text that fits stays at 1.0 and is not
        // enlarged.
        return natural > width() && natural > 0 ? width() / natural : 1.0;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setPen(m_colour.value_or(palette().color(QPalette::WindowText)));
        painter.setFont(m_font);
        const double factor = scale();
        const QFontMetricsF metrics(m_font);
        const double textWidth = metrics.horizontalAdvance(m_text) * factor;
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const double x = rtl ? width() - textWidth : 0;
        // Centres the scaled line: with line height 24, ascent 19 and factor 0.5 in a 24 px
        // widget, the baseline is 6 + 9.5 = 15.5. The origin moves there before scaling, so the
        // offset itself isn't scaled.
        const double baseline = (height() - metrics.height() * factor) / 2 + metrics.ascent() * factor;
        painter.translate(x, baseline);
        painter.scale(factor, factor);
        painter.drawText(QPointF(0, 0), m_text);
    }

private:
    QString m_text;
    std::optional<QColor> m_colour;
    QFont m_font;
};

} // namespace

class StatTileCard : public Card {
public:
    StatTileCard(const StatTile &tile, QWidget *parent) : Card(parent)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(padding, padding, padding, padding);
        layout->setSpacing(0);
        label = new TileLabel(tile.label, this);
        layout->addWidget(label);
        layout->addSpacing(4);
        value = new TileValue(tile.valueText, tile.colour, this);
        layout->addWidget(value);
    }
    int heightFor(int width) const
    {
        // Repeats the constructor's margins and 4 px spacing, so a change there must be made here
        // too. A 32 px label and a 24 px value give 24 + 32 + 4 + 24 = 84.
        return 2 * padding + label->heightForWidth(width - 2 * padding) + 4 + value->height();
    }

    TileLabel *label;
    TileValue *value;
};

StatTileGrid::StatTileGrid(std::vector<StatTile> tiles, QWidget *parent) : QWidget(parent), m_tiles(std::move(tiles))
{
    for (const StatTile &tile : m_tiles)
        m_cards.push_back(new StatTileCard(tile, this));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Lets a parent layout ask for heightForWidth; without it the layout would go by the size hint
    // alone.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

StatTileGrid::Layout StatTileGrid::layoutTiles(double width, int tileCount)
{
    Layout layout;
    // Up to 700 px there are two columns; above that, 8 tiles take four columns, while 5 or 6 take
    // three.
    layout.columns = width <= 700 ? 2 : (tileCount % 4 == 0 ? 4 : 3);
    layout.tileWidth = (width - gap * (layout.columns - 1)) / layout.columns;
    for (int i = 0; i < tileCount; ++i) {
        layout.x.push_back((i % layout.columns) * (layout.tileWidth + gap));
        layout.row.push_back(i / layout.columns);
    }
    return layout;
}

QList<QWidget *> StatTileGrid::cards() const
{
    return QList<QWidget *>(m_cards.begin(), m_cards.end());
}

int StatTileGrid::place(int width, bool apply) const
{
    const Layout layout = layoutTiles(width, int(m_cards.size()));
    // Heights are measured at the same whole-pixel width that is applied, since one pixel can
    // change where a label wraps.
    const int tileWidth = int(std::floor(layout.tileWidth));
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    double y = 0;
    int rowHeight = 0;
    int currentRow = 0;
    for (size_t i = 0; i < m_cards.size(); ++i) {
        // A new row starts below the tallest tile of the row before; shorter tiles keep their own
        // height.
        if (layout.row[i] != currentRow) {
            y += rowHeight + gap;
            rowHeight = 0;
            currentRow = layout.row[i];
        }
        const int height = m_cards[i]->heightFor(tileWidth);
        rowHeight = std::max(rowHeight, height);
        if (apply) {
            // Tiles flow from the start edge, which is the right one in a
            // right-to-left language.
            const int left = int(std::round(layout.x[i]));
            const int x = rtl ? width - left - tileWidth : left;
            m_cards[i]->setGeometry(x, int(y), tileWidth, height);
        }
    }
    // The loop moves y on only when another row begins, so the last row's height is added here,
    // with no gap after it.
    return m_cards.empty() ? 0 : int(y) + rowHeight;
}

int StatTileGrid::heightForWidth(int width) const
{
    return place(width, false);
}

QSize StatTileGrid::sizeHint() const
{
    const int width = this->width() > 0 ? this->width() : 800;
    return {width, heightForWidth(width)};
}

void StatTileGrid::resizeEvent(QResizeEvent *event)
{
    place(event->size().width(), true);
}

} // namespace kestrum
