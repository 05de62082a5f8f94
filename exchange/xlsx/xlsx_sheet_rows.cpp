// The rows of a worksheet part, read in one pass as its bytes are decoded.
// A large sheet is most of a workbook; neither its text nor a tree of it
// is kept, only the cells as the tags go by. Elements are matched by local
// name.
#include "exchange/xlsx/xlsx_reader.h"

#include "core/text.h"
#include "core/translations.h"
#include "exchange/import/import_error.h"
#include "exchange/xlsx/xlsx_archive.h"
#include "exchange/xlsx/xml_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace kestrum {

namespace {

// More cells than this across the kept rows (each row counted up to its
// last cell) are refused: a sheet of sparse cells far to the right would
// otherwise make a few bytes of XML into megabytes of empty cells.
constexpr qint64 sheetCellLimit = 16'777'216;

enum class CellType { other, sharedString, inlineString, boolean, error };

CellType cellTypeOf(QByteArrayView type)
{
    if (isNamed(type, "s"))
        return CellType::sharedString;
    if (isNamed(type, "inlineStr"))
        return CellType::inlineString;
    if (isNamed(type, "b"))
        return CellType::boolean;
    if (isNamed(type, "e"))
        return CellType::error;
    return CellType::other;
}

// The whole number of a shared-string index: digits with the program's
// white space around them, or nothing. Plain ASCII is read here; anything
// else goes the long way.
std::optional<qint64> sharedIndexOf(QByteArrayView text)
{
    qint64 value = 0;
    int digits = 0;
    bool trailing = false;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            bool ok = false;
            const qint64 slow = trimmed(QString::fromUtf8(text)).toLongLong(&ok);
            return ok ? std::optional<qint64>(slow) : std::nullopt;
        }
        if (c >= '0' && c <= '9') {
            if (trailing || digits >= 18)
                return std::nullopt;
            value = value * 10 + (c - '0');
            ++digits;
        } else if (isProgramSpace(u)) {
            if (digits > 0)
                trailing = true;
        } else {
            // Signs and other forms are rare; let the number reader decide.
            bool ok = false;
            const qint64 slow = trimmed(QString::fromUtf8(text)).toLongLong(&ok);
            return ok ? std::optional<qint64>(slow) : std::nullopt;
        }
    }
    return digits > 0 ? std::optional<qint64>(value) : std::nullopt;
}

// A cell's text as it arrives: emptied for every cell without giving its
// room back, and grown with realloc, which moves a huge value's pages
// instead of copying them.
class CellText {
public:
    CellText() = default;
    CellText(const CellText &) = delete;
    CellText &operator=(const CellText &) = delete;
    ~CellText() { std::free(m_data); }

    void clear() { m_size = 0; }
    void append(QByteArrayView piece)
    {
        if (piece.isEmpty())
            return;
        if (m_size + piece.size() > m_capacity)
            grow(m_size + piece.size());
        std::memcpy(m_data + m_size, piece.data(), size_t(piece.size()));
        m_size += piece.size();
    }
    QByteArrayView view() const { return QByteArrayView(m_data, m_size); }

private:
    void grow(qsizetype needed)
    {
        const qsizetype capacity = std::max(needed, m_capacity + m_capacity / 2 + 64);
        char *data = static_cast<char *>(std::realloc(m_data, size_t(capacity)));
        if (!data)
            throw std::bad_alloc();
        m_data = data;
        m_capacity = capacity;
    }

    char *m_data = nullptr;
    qsizetype m_size = 0;
    qsizetype m_capacity = 0;
};

class SheetHandler : public XmlHandler {
public:
    SheetHandler(const SharedStrings &shared, const DateStyles &dateStyles, bool date1904)
        : m_shared(shared), m_dateStyles(dateStyles), m_date1904(date1904)
    {
    }

    ImportRows takeRows() { return std::move(m_rows); }

    void startElement(const XmlStartTag &tag) override
    {
        const QByteArrayView name = tag.localName;
        if (m_rowDepth < 0) {
            if (isNamed(name, "row")) {
                m_rowDepth = tag.depth;
                startRow();
            }
        } else if (m_cellDepth < 0) {
            if (isNamed(name, "c")) {
                m_cellDepth = tag.depth;
                startCell(tag);
            }
        } else if (m_valueDepth < 0 && !m_sawValue && isNamed(name, "v")) {
            m_valueDepth = tag.depth;
            m_sawValue = true;
        } else if (m_inlineDepth < 0 && isNamed(name, "t")) {
            m_inlineDepth = tag.depth;
        }
        wantsText = m_valueDepth >= 0 || m_inlineDepth >= 0;
    }

    void endElement(int depth) override
    {
        if (depth == m_inlineDepth) {
            m_inlineDepth = -1;
        } else if (depth == m_valueDepth) {
            m_valueDepth = -1;
        } else if (depth == m_cellDepth) {
            m_cellDepth = -1;
            endCell();
        } else if (depth == m_rowDepth) {
            m_rowDepth = -1;
            endRow();
        }
        wantsText = m_valueDepth >= 0 || m_inlineDepth >= 0;
    }

    void text(QByteArrayView piece) override
    {
        if (m_valueDepth >= 0)
            m_value.append(piece);
        if (m_inlineDepth >= 0)
            m_inline.append(piece);
    }

private:
    void startRow()
    {
        m_cells.clear();
        m_column = -1;
        m_highest = -1;
    }

    void startCell(const XmlStartTag &tag)
    {
        std::optional<QByteArrayView> reference, type, style;
        for (qsizetype i = 0; i < tag.attributeCount(); ++i) {
            const QByteArrayView name = tag.attributeName(i);
            if (isNamed(name, "r"))
                reference = tag.attributeValue(i, m_referenceScratch);
            else if (isNamed(name, "t"))
                type = tag.attributeValue(i, m_typeScratch);
            else if (isNamed(name, "s"))
                style = tag.attributeValue(i, m_styleScratch);
        }
        qint64 column = m_column + 1;
        if (reference) {
            const qint64 referenced = columnOf(*reference);
            if (referenced >= 0)
                column = referenced;
        }
        m_column = column;
        m_type = cellTypeOf(type.value_or(QByteArrayView()));
        m_style.reset();
        if (style)
            m_style = styleIndexOf(*style);
        m_value.clear();
        m_inline.clear();
        m_sawValue = false;
    }

    // Style indexes are short runs of digits nearly always; anything else
    // is read as the number reader reads it.
    static std::optional<int> styleIndexOf(QByteArrayView text)
    {
        if (!text.isEmpty() && text.size() <= 9
            && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            int value = 0;
            for (const char c : text)
                value = value * 10 + (c - '0');
            return value;
        }
        bool ok = false;
        const int index = QByteArray(text.data(), text.size()).trimmed().toInt(&ok);
        return ok ? std::optional<int>(index) : std::nullopt;
    }

    // Cell references are ASCII nearly always; anything else goes the
    // long way, through the text.
    static qint64 columnOf(QByteArrayView reference)
    {
        qint64 number = 0;
        qsizetype letters = 0;
        for (const char c : reference) {
            if (static_cast<unsigned char>(c) >= 0x80)
                return XlsxReader::columnIndexOf(QString::fromUtf8(reference));
            if ((c < 'A' || c > 'Z') && (c < 'a' || c > 'z'))
                break;
            ++letters;
            if (number <= 1'048'576)
                number = number * 26 + ((c & 0x1F));
        }
        if (letters == 0)
            return -1;
        return number > 1'048'576 ? 1'048'576 : number - 1;
    }

    // A shared string as a cell text. Lists and names repeat across a
    // sheet, so a few recent texts are kept to share one copy between
    // their cells.
    QString sharedText(qint64 index)
    {
        auto &slot = m_recentShared[size_t(index) % m_recentShared.size()];
        if (slot.first != index) {
            slot.first = index;
            slot.second = QString::fromUtf8(m_shared.utf8At(index));
        }
        return slot.second;
    }

    // Numbers and dates repeat down a column (counts, amounts, days), so
    // the texts of recent short values are kept to share one copy between
    // their cells, as shared strings are.
    QString valueText(QByteArrayView raw, bool dated)
    {
        if (raw.size() > qsizetype(sizeof(RecentValue::bytes)))
            return readValue(raw, dated);
        quint32 hash = dated ? 1u : 0u;
        for (const char c : raw)
            hash = (hash ^ static_cast<unsigned char>(c)) * 16'777'619u;
        RecentValue &slot = m_recentValues[hash % m_recentValues.size()];
        if (slot.size != raw.size() || slot.dated != dated || std::memcmp(slot.bytes, raw.data(), size_t(raw.size())) != 0) {
            slot.text = readValue(raw, dated);
            std::memcpy(slot.bytes, raw.data(), size_t(raw.size()));
            slot.size = raw.size();
            slot.dated = dated;
        }
        return slot.text;
    }

    QString readValue(QByteArrayView raw, bool dated) const
    {
        if (!dated)
            return QString::fromUtf8(raw);
        if (std::optional<QString> date = XlsxReader::plainSerialToIsoDate(raw, m_date1904))
            return std::move(*date);
        return XlsxReader::serialToIsoDate(QString::fromUtf8(raw), m_date1904);
    }

    void endCell()
    {
        if (m_column >= xlsxColumnLimit)
            return; // beyond XFD: ignored, though it moved the column on
        QString text;
        switch (m_type) {
        case CellType::inlineString:
            text = QString::fromUtf8(m_inline.view());
            break;
        case CellType::sharedString: {
            const std::optional<qint64> index = sharedIndexOf(m_value.view());
            if (index && *index >= 0 && *index < m_shared.size())
                text = sharedText(*index);
            break;
        }
        case CellType::boolean:
            text = isNamed(m_value.view(), "1") ? m_true : m_false;
            break;
        case CellType::error:
            break; // errors read as empty cells
        case CellType::other:
            text = valueText(m_value.view(),
                             !m_value.view().isEmpty() && m_style && m_dateStyles.contains(*m_style));
            break;
        }
        if (m_cells.empty() || m_cells.back().first < m_column) {
            m_cells.emplace_back(m_column, std::move(text));
        } else {
            const auto at = std::lower_bound(m_cells.begin(), m_cells.end(), m_column,
                                             [](const auto &cell, qint64 column) { return cell.first < column; });
            if (at != m_cells.end() && at->first == m_column)
                at->second = std::move(text); // a later cell at the same column replaces it
            else
                m_cells.emplace(at, m_column, std::move(text));
        }
        if (m_column > m_highest)
            m_highest = m_column;
    }

    void endRow()
    {
        bool any = false;
        for (const auto &[column, text] : m_cells) {
            if (!isBlank(text)) {
                any = true;
                break;
            }
        }
        if (!any)
            return;
        // Checked as rows arrive, so a sheet far over the limit stops early.
        if (qsizetype(m_rows.size()) >= importRowLimit)
            throw ImportError(QStringLiteral("The file has more than 200000 rows."));
        m_cellCount += m_highest + 1;
        if (m_cellCount > sheetCellLimit)
            throw ImportError(QStringLiteral("This XLSX file is too large to open safely."));
        QStringList fields;
        fields.reserve(m_highest + 1);
        for (auto &[column, text] : m_cells) {
            while (fields.size() < column)
                fields.append(QString());
            fields.append(std::move(text));
        }
        m_rows.push_back(std::move(fields));
    }

    const SharedStrings &m_shared;
    const DateStyles &m_dateStyles;
    const bool m_date1904;

    int m_rowDepth = -1, m_cellDepth = -1, m_valueDepth = -1, m_inlineDepth = -1;
    QByteArray m_referenceScratch, m_typeScratch, m_styleScratch;
    std::vector<std::pair<qint64, QString>> m_recentShared = std::vector<std::pair<qint64, QString>>(4096, {-1, {}});
    struct RecentValue {
        char bytes[22];
        qsizetype size = -1;
        bool dated = false;
        QString text;
    };
    std::vector<RecentValue> m_recentValues = std::vector<RecentValue>(4096);

    // The row's cells by column, kept in column order; sheets write them in
    // order, so a cell is nearly always appended.
    std::vector<std::pair<qint64, QString>> m_cells;
    qint64 m_column = -1;
    qint64 m_highest = -1;
    CellType m_type = CellType::other;
    std::optional<int> m_style;
    CellText m_value;
    CellText m_inline;
    bool m_sawValue = false;
    const QString m_true = QStringLiteral("TRUE");
    const QString m_false = QStringLiteral("FALSE");

    ImportRows m_rows;
    qint64 m_cellCount = 0;
};

} // namespace

ImportRows XlsxReader::readSheetRows(XmlByteSource &worksheet, const SharedStrings &sharedStrings,
                                     const DateStyles &dateStyles, bool date1904)
{
    SheetHandler sheet(sharedStrings, dateStyles, date1904);
    scanPart(worksheet, sheet, phraseForLater(QStringLiteral("first worksheet")));
    return sheet.takeRows();
}

} // namespace kestrum
