#include "screens/data_table_view.h"

#include "core/format_value.h"
#include "core/record_store.h"
#include "core/translations.h"
#include "screens/app_fonts.h"
#include "screens/app_theme.h"
#include "screens/card.h"
#include "screens/start_alignment.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrum {

namespace {

constexpr int cellPadding = 16;
// The item delegate draws text this far inside a cell's padding already.
constexpr int delegateMargin = 3;

// Cells aligned by the table's direction but shaped by their own text's:
// "10 Mar 2024" in an Arabic table stays "10 Mar 2024" and still sits at
// the start (or, for numbers, the end) of the right-to-left row.
class CellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const Qt::LayoutDirection tableDirection = option->direction;
        option->displayAlignment =
            QStyle::visualAlignment(tableDirection, option->displayAlignment) | Qt::AlignAbsolute;
        option->direction = option->text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    }
};

QStandardItem *cellItem(const QString &text, bool numeric, bool bold)
{
    auto *item = new QStandardItem(text);
    item->setEditable(false);
    item->setSelectable(false);
    // AlignRight follows the layout direction, so numbers sit at the end in
    // right-to-left languages too.
    item->setTextAlignment((numeric ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    if (bold)
        item->setFont(themeFont(TextStyle::bodyMedium, QFont::Bold));
    return item;
}

} // namespace

bool DataTableView::isNumericColumn(const TableData &data, int column)
{
    for (const TableRow &row : data.rows) {
        if (column < int(row.size()) && row[size_t(column)].isNumber())
            return true;
    }
    return false;
}

DataTableView::DataTableView(RecordStore &store, const TableData &data, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    if (!data.note.isEmpty()) {
        ValueMap values;
        for (const auto &[name, value] : data.noteValues)
            values.set(name, value.isNumber() ? Value(formatValue(store, value, false)) : value);
        auto *note = new QLabel(kestrum::tr(data.note, values), this);
        note->setObjectName(QStringLiteral("tableNote"));
        note->setProperty("tone", QStringLiteral("variant"));
        note->setWordWrap(true);
        note->setAlignment(startAlignment(note));
        note->setContentsMargins(0, 0, 0, 8);
        layout->addWidget(note);
    }

    if (data.rows.empty()) {
        auto *empty = new QLabel(kestrum::tr(QStringLiteral("Nothing to show yet.")), this);
        empty->setObjectName(QStringLiteral("emptyTable"));
        empty->setProperty("tone", QStringLiteral("outline"));
        empty->setContentsMargins(8, 8, 8, 8);
        empty->setWordWrap(true);
        empty->setAlignment(startAlignment(empty));
        layout->addWidget(empty);
        return;
    }

    const int columns = int(data.headers.size());
    std::vector<bool> numeric(size_t(columns), false);
    for (int column = 0; column < columns; ++column)
        numeric[size_t(column)] = isNumericColumn(data, column);

    m_model = new QStandardItemModel(0, columns, this);
    for (int column = 0; column < columns; ++column) {
        auto *header = cellItem(kestrum::tr(data.headers.at(column)), numeric[size_t(column)], true);
        m_model->setHorizontalHeaderItem(column, header);
    }
    auto addRow = [&](const TableRow &values, bool bold) {
        QList<QStandardItem *> items;
        for (int column = 0; column < columns; ++column) {
            const QString text = column < int(values.size())
                                     ? formatValue(store, values[size_t(column)],
                                                   data.moneyColumns.contains(column))
                                     : QString();
            items.append(cellItem(text, numeric[size_t(column)], bold));
        }
        m_model->appendRow(items);
    };
    for (const TableRow &row : data.rows)
        addRow(row, false);
    if (data.totalRow)
        addRow(*data.totalRow, true);

    auto *card = new Card(this);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(1, 1, 1, 1);
    m_table = new QTableView(card);
    m_table->setObjectName(QStringLiteral("dataTable"));
    m_table->setModel(m_model);
    m_table->setItemDelegate(new CellDelegate(m_table));
    m_table->installEventFilter(this);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setSortingEnabled(false);
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideNone);
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->verticalHeader()->hide();
    QHeaderView *header = m_table->horizontalHeader();
    header->setFixedHeight(headingHeight);
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setStretchLastSection(true);
    header->setFont(themeFont(TextStyle::bodyMedium, QFont::Bold));
    QHeaderView *rows = m_table->verticalHeader();
    rows->setMinimumSectionSize(minimumRowHeight);
    rows->setMaximumSectionSize(maximumRowHeight);
    rows->setDefaultSectionSize(minimumRowHeight);
    m_table->setFont(themeFont(TextStyle::bodyMedium));
    m_table->resizeColumnsToContents();
    for (int column = 0; column < columns; ++column) {
        // The styled cells measure every text in the table's own font; the
        // bold header and total cells need their own, wider measure.
        int widest = 0;
        for (int row = 0; row < m_model->rowCount(); ++row) {
            const QStandardItem *item = m_model->item(row, column);
            const QFont font = item->data(Qt::FontRole).isValid() ? item->font() : m_table->font();
            widest = std::max(widest, QFontMetrics(font).horizontalAdvance(item->text()));
        }
        const QStandardItem *headerItem = m_model->horizontalHeaderItem(column);
        widest = std::max(widest, QFontMetrics(header->font()).horizontalAdvance(headerItem->text()));
        const int width = std::max(m_table->columnWidth(column), widest + 2 * (cellPadding + delegateMargin + 1))
            + 2 * cellPadding;
        m_table->setColumnWidth(column, width);
        m_contentWidth += width;
    }
    m_table->resizeRowsToContents();
    cardLayout->addWidget(m_table);
    layout->addWidget(card);
    applyTheme();
    fitHeight();
}

void DataTableView::fitHeight()
{
    if (!m_table)
        return;
    int height = m_table->horizontalHeader()->height();
    for (int row = 0; row < m_model->rowCount(); ++row)
        height += m_table->rowHeight(row);
    // The sideways scroll bar takes room under the rows only when needed.
    if (m_contentWidth > m_table->width())
        height += m_table->horizontalScrollBar()->sizeHint().height();
    m_table->setFixedHeight(height);
}

void DataTableView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitHeight();
}

bool DataTableView::eventFilter(QObject *watched, QEvent *event)
{
    // The table learns its width after this view does.
    if (watched == m_table && event->type() == QEvent::Resize)
        fitHeight();
    return QWidget::eventFilter(watched, event);
}

void DataTableView::applyTheme()
{
    if (!m_table)
        return;
    const ColorScheme &scheme = AppTheme::of(this).scheme;
    const QString divider = withOpacity(scheme.outlineVariant, 0.6).name(QColor::HexArgb);
    m_table->setStyleSheet(
        QStringLiteral("QTableView { background: transparent; color: %1; }"
                       "QTableView::item { padding: 0px %4px; border-bottom: 1px solid %2; }"
                       "QHeaderView { background: transparent; }"
                       "QHeaderView::section { background: transparent; color: %1; border: none;"
                       " border-bottom: 1px solid %2; padding: 0px %3px; }")
            .arg(scheme.onSurface.name(QColor::HexArgb), divider)
            .arg(cellPadding)
            .arg(cellPadding - delegateMargin));
}

void DataTableView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyTheme();
}

} // namespace kestrum
