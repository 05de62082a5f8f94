// The dashboard's figures: a responsive grid of cards, each with a label and
// a value text that shrinks to fit its card.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

namespace kestrum {

struct StatTile {
    QString label;
    QString valueText;
    std::optional<QColor> colour;
};

class StatTileCard;

class StatTileGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int gap = 8;

    struct Layout {
        int columns = 0;
        double tileWidth = 0;
        // The left edge of each tile and the row it stands in, in list order.
        std::vector<double> x;
        std::vector<int> row;
    };

    explicit StatTileGrid(std::vector<StatTile> tiles, QWidget *parent = nullptr);

    // Columns, tile width and places for the tiles in the available width:
    // 2 columns up to 700, else 4 when the count is a multiple of 4, else 3.
    static Layout layoutTiles(double width, int tileCount);

    const std::vector<StatTile> &tiles() const { return m_tiles; }
    // The card of each tile, in order (for tests and screenshots).
    QList<QWidget *> cards() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int place(int width, bool apply) const;

    std::vector<StatTile> m_tiles;
    std::vector<StatTileCard *> m_cards;
};

} // namespace kestrum
