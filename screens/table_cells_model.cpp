/*
 * Serves a fixed grid of strings to a Qt view and works out alignment and fonts on request. The
 * headers set the column count and the row vector the row count; each row needs a string for every
 * header, since text() indexes without a check. The contents do not change after construction, so
 * no change signals are sent. For sizing a column, widestRow() first estimates the cells cheaply
 * and then measures a few finalists exactly.
 */
#include "screens/table_cells_model.h"

#include <QFontMetricsF>
#include <QHash>

#include <algorithm>
#include <array>

namespace kestrum {

namespace {

// How many of the widest-looking cells of a column are shaped exactly.
constexpr int shapedCandidates = 8;

// Sums the advances of Latin-1 characters from a table; a text with other
// characters (Arabic, CJK) is shaped whole, once per distinct text.
class WidthEstimate {
public:
    explicit WidthEstimate(const QFont &font) : m_metrics(font)
    {
        for (int c = 0; c < 256; ++c)
            m_advance[size_t(c)] = m_metrics.horizontalAdvance(QChar(c));
    }

    // Adding single advances ignores kerning, so the sum can differ from the drawn width: two
    // letters of 7 give 14 even if the pair is drawn 13 wide. It serves for ranking only.
    double operator()(const QString &text)
    {
        double width = 0;
        for (const QChar c : text) {
            // One such character drops the partial sum. An é (U+00E9) still uses the table, while
            // a € (U+20AC) sends the whole text to shaping.
            if (c.unicode() > 0xFF)
                return shaped(text);
            width += m_advance[c.unicode()];
        }
        return width;
    }

    // The cache holds widths for this object's one font, so another font needs another
    // WidthEstimate.
    double shaped(const QString &text)
    {
        auto found = m_shaped.constFind(text);
        if (found != m_shaped.cend())
            return *found;
        const double width = m_metrics.horizontalAdvance(text);
        m_shaped.insert(text, width);
        return width;
    }

private:
    QFontMetricsF m_metrics;
    std::array<double, 256> m_advance{};
    QHash<QString, double> m_shaped;
};

} // namespace

TableCellsModel::TableCellsModel(QStringList headers, std::vector<QStringList> rows, std::vector<bool> endAligned,
                                 bool boldLastRow, QFont boldFont, QObject *parent)
    : QAbstractTableModel(parent), m_headers(std::move(headers)), m_rows(std::move(rows)),
      m_endAligned(std::move(endAligned)), m_boldLastRow(boldLastRow), m_boldFont(std::move(boldFont))
{
}

// A valid parent is a cell, and cells in a table have no children, hence 0.
int TableCellsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TableCellsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_headers.size());
}

// A column beyond the flags counts as start-aligned: with two flags, column 2 gets AlignLeft.
Qt::Alignment TableCellsModel::alignment(int column) const
{
    // AlignRight follows the layout direction, so numbers sit at the end in
    // right-to-left languages too.
    const bool end = column >= 0 && size_t(column) < m_endAligned.size() && m_endAligned[size_t(column)];
    return (end ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
}

QVariant TableCellsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return text(index.row(), index.column());
    case Qt::TextAlignmentRole:
        return int(alignment(index.column()));
    case Qt::FontRole:
        if (m_boldLastRow && index.row() == rowCount() - 1)
            return m_boldFont;
        // An empty variant leaves the view's own font in place.
        return {};
    default:
        return {};
    }
}

QVariant TableCellsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return m_headers.at(section);
    case Qt::TextAlignmentRole:
        return int(alignment(section));
    case Qt::FontRole:
        return m_boldFont;
    default:
        return {};
    }
}

Qt::ItemFlags TableCellsModel::flags(const QModelIndex &index) const
{
    // Enabled only: cells can be neither selected nor edited.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

// Returns -1 when there are no rows. The column must be a valid one, as text() does not check it.
int TableCellsModel::widestRow(int column, const QFont &font, const QFont &lastRowFont) const
{
    if (m_rows.empty())
        return -1;
    WidthEstimate regular(font);
    std::vector<std::pair<double, int>> estimates;
    estimates.reserve(m_rows.size());
    const int last = int(m_rows.size()) - 1;
    for (int row = 0; row <= last; ++row) {
        // The bold last row is drawn in another font, so its estimate would not compare with the
        // others; it is measured separately at the end.
        if (m_boldLastRow && row == last)
            continue;
        estimates.emplace_back(regular(text(row, column)), row);
    }
    // With three estimates this keeps 3, so the partial sort never reaches past the end.
    const size_t kept = std::min(estimates.size(), size_t(shapedCandidates));
    std::partial_sort(estimates.begin(), estimates.begin() + qsizetype(kept), estimates.end(),
                      [](const auto &a, const auto &b) { return a.first > b.first; });
    int widest = -1;
    double widestWidth = -1;
    for (size_t i = 0; i < kept; ++i) {
        const double width = regular.shaped(text(estimates[i].second, column));
        // Estimates of 52 and 51 may shape to 50 and 51, and then the second row wins. Starting at
        // -1 lets even an empty text, 0 wide, be chosen.
        if (width > widestWidth) {
            widestWidth = width;
            widest = estimates[i].second;
        }
    }
    // When the bold row is the only one, no finalists exist and it wins against -1. On a tie the
    // earlier winner stays.
    if (m_boldLastRow) {
        const double width = QFontMetricsF(lastRowFont).horizontalAdvance(text(last, column));
        if (width > widestWidth)
            widest = last;
    }
    return widest;
}

} // namespace kestrum
