#include "screens/data_table_view.h"

#include "core/format_value.h"
#include "core/isolated_text.h"
#include "core/money_format.h"
#include "core/record_store.h"
#include "core/text_direction.h"
#include "core/translations.h"
#include "screens/app_fonts.h"
#include "screens/app_theme.h"
#include "screens/card.h"
#include "screens/start_alignment.h"
#include "screens/table_cells_model.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrum {

namespace {

constexpr int cellPadding = 16;
// The item delegate draws text this far inside a cell's padding already.
constexpr int delegateMargin = 3;

// Cells aligned by the table's direction and laid out as cells of it: in an
// Arabic table "Rs 500 باقی" reads right to left like every cell with Arabic
// in it, while "10 Mar 2024" stays "10 Mar 2024" and still sits at the start
// (or, for numbers, the end) of the right-to-left row.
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
        // A phone number (a report's phone column) reads left to right,
        // "+" first, also in Arabic-Indic digits.
        option->text = withPhonesLeftToRight(option->text);
        option->direction = tableCellDirection(option->text, tableDirection);
    }
};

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

    // Every cell's text is made once, with the money format read once.
    const MoneyFormat format = MoneyFormat::fromStore(store);
    QStringList headers;
    for (const QString &header : data.headers)
        headers << kestrum::tr(header);
    std::vector<QStringList> rows;
    rows.reserve(data.rows.size() + (data.totalRow ? 1 : 0));
    auto addRow = [&](const TableRow &values) {
        QStringList texts;
        texts.reserve(columns);
        for (int column = 0; column < columns; ++column) {
            texts << (column < int(values.size())
                          ? formatValue(format, values[size_t(column)], data.moneyColumns.contains(column))
                          : QString());
        }
        rows.push_back(std::move(texts));
    };
    for (const TableRow &row : data.rows)
        addRow(row);
    if (data.totalRow)
        addRow(*data.totalRow);
    const QFont bold = themeFont(TextStyle::bodyMedium, QFont::Bold);
    m_model = new TableCellsModel(std::move(headers), std::move(rows), std::move(numeric), data.totalRow.has_value(),
                                  bold, this);

    auto *card = new Card(this);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(1, 1, 1, 1);
    m_table = new QTableView(card);
    m_table->setObjectName(QStringLiteral("dataTable"));
    // The row limits are set before the rows arrive: set afterwards, they
    // resize every row one by one, which takes quadratic time.
    m_table->verticalHeader()->setMinimumSectionSize(minimumRowHeight);
    m_table->verticalHeader()->setMaximumSectionSize(maximumRowHeight);
    m_table->verticalHeader()->setDefaultSectionSize(minimumRowHeight);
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
    header->setFont(bold);
    m_table->setFont(themeFont(TextStyle::bodyMedium));
    m_table->ensurePolished();
    // A report can hold tens of thousands of rows: each column is as wide
    // as its header or its widest cell, found without measuring them all.
    for (int column = 0; column < columns; ++column) {
        int width = header->sectionSizeHint(column);
        const int widest = m_model->widestRow(column, m_table->font(), bold);
        if (widest >= 0)
            width = std::max(width, m_table->sizeHintForIndex(m_model->index(widest, column)).width());
        width += 2 * cellPadding;
        m_table->setColumnWidth(column, width);
        m_contentWidth += width;
    }
    // Texts never wrap, so every row is as high as the first and the last
    // (the bold total) ask for.
    QHeaderView *rowHeader = m_table->verticalHeader();
    const int lastRow = m_model->rowCount() - 1;
    int wanted = 0;
    for (int column = 0; column < columns; ++column) {
        wanted = std::max({wanted, m_table->sizeHintForIndex(m_model->index(0, column)).height(),
                           m_table->sizeHintForIndex(m_model->index(lastRow, column)).height()});
    }
    const int rowHeight = std::clamp(wanted, minimumRowHeight, maximumRowHeight);
    rowHeader->setSectionResizeMode(QHeaderView::Fixed);
    rowHeader->setDefaultSectionSize(rowHeight);
    cardLayout->addWidget(m_table);
    layout->addWidget(card);
    applyTheme();
    fitHeight();
}

void DataTableView::fitHeight()
{
    if (!m_table)
        return;
    int height = m_table->horizontalHeader()->height() + m_table->verticalHeader()->length();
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
