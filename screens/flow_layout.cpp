/*
 * Lays items out in rows that wrap at the available width. A single routine, arrange, measures for
 * heightForWidth and places for setGeometry, so the height reported and the rows placed come from
 * the same split. The layout owns the items in its list until takeAt hands one out.
 */
#include "screens/flow_layout.h"

#include <QStyle>
#include <QWidget>

namespace kestrum {

FlowLayout::FlowLayout(QWidget *parent, int horizontalSpacing, int verticalSpacing, Qt::Alignment alignment)
    : QLayout(parent), m_gap(horizontalSpacing), m_rowGap(verticalSpacing), m_alignment(alignment)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // takeAt returns null once the list is empty, which ends the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    // Qt walks a layout by raising the index until null comes back, so an index out of range must
    // give null.
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int FlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    // Each item can stand on a row of its own, so the largest single item sets the minimum.
    QSize size;
    for (const QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const
{
    int width = 0, height = 0;
    for (const QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        // The preferred size is one unwrapped row: with a gap of 8, hints of 50 and 30 give 88.
        width += (width ? m_gap : 0) + hint.width();
        height = std::max(height, hint.height());
    }
    const QMargins margins = contentsMargins();
    return QSize(width + margins.left() + margins.right(), height + margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const bool centred = m_alignment & Qt::AlignHCenter;
    const Qt::LayoutDirection direction = parentWidget() ? parentWidget()->layoutDirection() : Qt::LeftToRight;

    // Split the visible items into rows, then place each row.
    struct Row {
        QList<QLayoutItem *> items;
        int width = 0;
        int height = 0;
    };
    QList<Row> rows(1);
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        // An item wider than the area still gets a row, and no empty row arises. With area 100 and
        // gap 8, items of 50 and 30 fill 88; another 30 would reach 126 and wraps.
        if (!rows.last().items.isEmpty() && rows.last().width + m_gap + hint.width() > area.width())
            rows.append(Row{});
        Row &current = rows.last();
        current.width += (current.items.isEmpty() ? 0 : m_gap) + hint.width();
        current.height = std::max(current.height, hint.height());
        current.items.append(item);
    }

    // No row means no trailing gap to take off below.
    if (rows.first().items.isEmpty())
        return contentsMargins().top() + contentsMargins().bottom();
    int y = area.y();
    for (const Row &row : rows) {
        if (row.items.isEmpty())
            continue;
        int x = centred ? area.x() + std::max(0, (area.width() - row.width) / 2) : area.x();
        for (QLayoutItem *item : row.items) {
            const QSize hint = item->sizeHint();
            const int width = std::min(hint.width(), area.width());
            if (apply) {
                QRect place(x, y + (row.height - hint.height()) / 2, width, hint.height());
                // Places are reckoned from the left, then mirrored within the area for
                // right-to-left parents.
                item->setGeometry(QStyle::visualRect(direction, area, place));
            }
            x += width + m_gap;
        }
        y += row.height + m_rowGap;
    }
    // Drops the gap added after the last row: rows of 40 and 30 with a gap of 8 advance y by 86,
    // giving 78 plus margins.
    return y - m_rowGap - area.y() + contentsMargins().top() + contentsMargins().bottom();
}

} // namespace kestrum
