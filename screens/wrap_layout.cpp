/*
 * Lays items out in rows, starting a new row when the next item no longer fits the width. One
 * routine both measures and places: heightForWidth runs it without touching the items, setGeometry
 * runs it again to move them, so the height asked for and the rows drawn follow the same
 * arithmetic. Items that report themselves empty, such as hidden widgets, take neither room nor
 * gap.
 */
#include "screens/wrap_layout.h"

#include <QStyle>
#include <QWidget>

namespace kestrum {

WrapLayout::WrapLayout(QWidget *parent, int horizontalGap, int verticalGap, Qt::Alignment alignment)
    : QLayout(parent), m_horizontalGap(horizontalGap), m_verticalGap(verticalGap), m_alignment(alignment)
{
    setContentsMargins(0, 0, 0, 0);
}

WrapLayout::~WrapLayout()
{
    // The layout owns its items; takeAt gives null once the list is empty, which ends the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void WrapLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

int WrapLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem *WrapLayout::itemAt(int index) const
{
    // value() gives null for an index out of range, which is how Qt's walk over a layout finds the
    // end.
    return m_items.value(index);
}

QLayoutItem *WrapLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

Qt::Orientations WrapLayout::expandingDirections() const
{
    return {};
}

bool WrapLayout::hasHeightForWidth() const
{
    return true;
}

int WrapLayout::heightForWidth(int width) const
{
    return doLayout(QRect(0, 0, width, 0), false);
}

QSize WrapLayout::minimumSize() const
{
    // As wide as the widest item; the height follows the width.
    QSize size;
    for (const QLayoutItem *item : m_items) {
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    }
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize WrapLayout::sizeHint() const
{
    // Everything on one row.
    int width = 0;
    int height = 0;
    int visible = 0;
    for (const QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        width += hint.width();
        height = std::max(height, hint.height());
        ++visible;
    }
    if (visible > 1)
        width += m_horizontalGap * (visible - 1);
    const QMargins margins = contentsMargins();
    return QSize(width + margins.left() + margins.right(), height + margins.top() + margins.bottom());
}

void WrapLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    doLayout(rect, true);
}

int WrapLayout::doLayout(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const QWidget *owner = parentWidget();
    const Qt::LayoutDirection direction = owner ? owner->layoutDirection() : Qt::LeftToRight;
    const bool centredRows = m_alignment & Qt::AlignHCenter;
    const bool centredItems = m_alignment & Qt::AlignVCenter;

    // Split the visible items into rows, then place each row.
    struct Placed {
        QLayoutItem *item;
        QSize size;
    };
    struct Row {
        QList<Placed> items;
        int width = 0;
        int height = 0;
    };
    QList<Row> rows;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        const int itemWidth = std::min(hint.width(), std::max(area.width(), 0));
        const int itemHeight = item->hasHeightForWidth() ? item->heightForWidth(itemWidth) : hint.height();
        // With a width of 100 and a gap of 10, items of 40, 40 and 30 break after the second, as
        // 90 + 10 + 30 is over 100. A row is begun only for an item about to go in it, so none
        // stays empty.
        if (rows.isEmpty() || rows.last().width + m_horizontalGap + itemWidth > area.width())
            rows.append(Row{});
        Row &row = rows.last();
        row.width += (row.items.isEmpty() ? 0 : m_horizontalGap) + itemWidth;
        row.height = std::max(row.height, itemHeight);
        row.items.append({item, QSize(itemWidth, itemHeight)});
    }

    const QMargins margins = contentsMargins();
    // Without rows no gap was added, so the subtraction at the end must not run.
    if (rows.isEmpty())
        return margins.top() + margins.bottom();
    int y = area.y();
    for (const Row &row : rows) {
        int x = centredRows ? area.x() + std::max(0, (area.width() - row.width) / 2) : area.x();
        for (const Placed &placed : row.items) {
            if (apply) {
                const int top = centredItems ? y + (row.height - placed.size.height()) / 2 : y;
                const QRect logical(QPoint(x, top), placed.size);
                // Positions are worked out left to right and mirrored here: in an area 100 wide
                // starting at 0, an item of 40 at the left edge moves to 60 in a right-to-left
                // layout.
                placed.item->setGeometry(QStyle::visualRect(direction, area, logical));
            }
            x += placed.size.width() + m_horizontalGap;
        }
        y += row.height + m_verticalGap;
    }
    // Takes off the gap added after the last row: heights 30 and 20 with a gap of 8 give 58, plus
    // the margins.
    return y - m_verticalGap - area.y() + margins.top() + margins.bottom();
}

} // namespace kestrum
