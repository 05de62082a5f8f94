/*
 * Draws list rows through RecordTile's static build() and paint(), with no widget per row.
 * sizeHint() and paint() rely on the same split of a row: the tile's height, then one pixel for
 * the divider.
 */
#include "screens/record_tile_delegate.h"

#include "screens/app_theme.h"
#include "screens/record_list_model.h"
#include "screens/record_tile.h"

#include <QAbstractItemView>
#include <QPainter>

namespace kestrum {

RecordTileDelegate::RecordTileDelegate(RecordStore &store, RecordListModel &model, QObject *parent)
    : QStyledItemDelegate(parent), m_store(store), m_model(model)
{
}

void RecordTileDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const RecordPtr record = m_model.recordAt(index.row());
    if (!record)
        return;
    ++m_painted;
    const AppTheme &theme = AppTheme::of(option.widget);
    QRect tile = option.rect;
    const bool last = index.row() == m_model.rowCount() - 1;
    tile.setHeight(RecordTile::tileHeight());
    const bool hovered = option.state & QStyle::State_MouseOver;
    // A press shows only while the pointer is still over the row.
    const bool pressed = (option.state & QStyle::State_Sunken) && hovered;
    RecordTile::paint(*painter, tile, RecordTile::build(m_store, *record), theme, hovered, pressed, option.direction);
    // With a tile of 72 from y 0, bottom() is 71 and the divider fills y 72, the extra pixel from
    // sizeHint(). The last row leaves it blank.
    if (!last)
        painter->fillRect(QRect(option.rect.left(), tile.bottom() + 1, option.rect.width(), 1),
                          theme.scheme.outlineVariant);
    if (option.state & QStyle::State_HasFocus && option.widget && option.widget->hasFocus()) {
        painter->save();
        painter->setPen(QPen(theme.scheme.primary, 2));
        painter->drawRect(tile.adjusted(1, 1, -1, -1));
        painter->restore();
    }
}

QSize RecordTileDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return {0, RecordTile::tileHeight() + 1};
}

} // namespace kestrum
