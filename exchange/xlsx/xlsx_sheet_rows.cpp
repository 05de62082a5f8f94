// The rows of a worksheet part, read in one pass over its bytes. A large
// sheet is most of a workbook; a document tree of it would take several
// times its text, so the cells are taken as the tags go by. The pass checks
// what a conforming parser would (tags nest and close, attributes are
// quoted, one root element) and matches elements by local name.
#include "exchange/xlsx/xlsx_reader.h"

#include "core/text.h"
#include "exchange/import/import_error.h"

#include <cstring>
#include <algorithm>

namespace kestrum {

namespace {

// More cells than this across the kept rows (each row counted up to its
// last cell) are refused: a sheet of sparse cells far to the right would
// otherwise make a few bytes of XML into megabytes of empty cells.
constexpr qint64 sheetCellLimit = 16'777'216;

struct MalformedXml {};

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isNameEnd(char c)
{
    return isSpace(c) || c == '/' || c == '>' || c == '=' || c == '<' || c == '\0';
}

// Appends the text with its references decoded and its line ends made LF.
// An unknown reference stays as it is, as the tree parser leaves it.
void appendText(const char *from, const char *to, QByteArray &out)
{
    const char *run = from;
    for (const char *p = from; p < to; ++p) {
        if (*p == '\r') {
            out.append(run, p - run);
            out.append('\n');
            if (p + 1 < to && p[1] == '\n')
                ++p;
            run = p + 1;
        } else if (*p == '&') {
            const char *semicolon = static_cast<const char *>(std::memchr(p, ';', std::min<qsizetype>(to - p, 12)));
            if (!semicolon)
                continue;
            const QByteArrayView name(p + 1, semicolon - p - 1);
            char single = 0;
            if (name == "lt")
                single = '<';
            else if (name == "gt")
                single = '>';
            else if (name == "amp")
                single = '&';
            else if (name == "quot")
                single = '"';
            else if (name == "apos")
                single = '\'';
            if (single) {
                out.append(run, p - run);
                out.append(single);
                p = semicolon;
                run = p + 1;
                continue;
            }
            if (name.size() >= 2 && name[0] == '#') {
                bool ok = false;
                const uint code = (name[1] == 'x') ? QByteArray(name.sliced(2).data(), name.size() - 2).toUInt(&ok, 16)
                                                   : QByteArray(name.sliced(1).data(), name.size() - 1).toUInt(&ok, 10);
                if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
                    out.append(run, p - run);
                    const char32_t character = code;
                    out.append(QString::fromUcs4(&character, 1).toUtf8());
                    p = semicolon;
                    run = p + 1;
                }
            }
        }
    }
    out.append(run, to - run);
}

enum class CellType { other, sharedString, inlineString, boolean, error };

CellType cellTypeOf(QByteArrayView type)
{
    if (type == "s")
        return CellType::sharedString;
    if (type == "inlineStr")
        return CellType::inlineString;
    if (type == "b")
        return CellType::boolean;
    if (type == "e")
        return CellType::error;
    return CellType::other;
}

// The whole number of a shared-string index: digits with the program's
// white space around them, or nothing. Plain ASCII is read here; anything
// else goes the long way.
std::optional<qint64> sharedIndexOf(const QByteArray &text)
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

class SheetScanner {
public:
    SheetScanner(const QByteArray &xml, const QStringList &shared, const QSet<int> &dateStyles, bool date1904)
        : m_p(xml.constData()), m_end(xml.constData() + xml.size()), m_shared(shared), m_dateStyles(dateStyles),
          m_date1904(date1904)
    {
    }

    ImportRows run()
    {
        if (m_end - m_p >= 3 && std::memcmp(m_p, "\xEF\xBB\xBF", 3) == 0)
            m_p += 3;
        while (m_p < m_end) {
            if (*m_p != '<') {
                const char *next = static_cast<const char *>(std::memchr(m_p, '<', m_end - m_p));
                if (!next)
                    next = m_end;
                text(m_p, next);
                m_p = next;
                continue;
            }
            markup();
        }
        if (!m_stack.empty() || !m_sawRoot)
            throw MalformedXml();
        return std::move(m_rows);
    }

private:
    struct Open {
        QByteArrayView name;
        int role; // what closing it ends
    };
    enum Role { none, row, cell, value, inlineText };

    void text(const char *from, const char *to)
    {
        if (m_stack.empty()) {
            for (const char *p = from; p < to; ++p) {
                if (!isSpace(*p))
                    throw MalformedXml(); // text outside the root element
            }
            return;
        }
        if (m_valueDepth >= 0)
            appendText(from, to, m_value);
        if (m_inlineDepth >= 0)
            appendText(from, to, m_inline);
    }

    const char *find(const char *what)
    {
        const qsizetype n = qsizetype(std::strlen(what));
        const QByteArrayView rest(m_p, m_end - m_p);
        const qsizetype at = rest.indexOf(QByteArrayView(what, n));
        if (at < 0)
            throw MalformedXml();
        return m_p + at;
    }

    void markup()
    {
        const qsizetype left = m_end - m_p;
        if (left >= 2 && m_p[1] == '?') {
            m_p = find("?>") + 2;
        } else if (left >= 4 && std::memcmp(m_p, "<!--", 4) == 0) {
            m_p += 4;
            m_p = find("-->") + 3;
        } else if (left >= 9 && std::memcmp(m_p, "<![CDATA[", 9) == 0) {
            if (m_stack.empty())
                throw MalformedXml();
            m_p += 9;
            const char *close = find("]]>");
            if (m_valueDepth >= 0)
                m_value.append(m_p, close - m_p);
            if (m_inlineDepth >= 0)
                m_inline.append(m_p, close - m_p);
            m_p = close + 3;
        } else if (left >= 2 && m_p[1] == '!') {
            throw MalformedXml(); // declarations were refused before
        } else if (left >= 2 && m_p[1] == '/') {
            endTag();
        } else {
            startTag();
        }
    }

    QByteArrayView name()
    {
        const char *start = m_p;
        while (m_p < m_end && !isNameEnd(*m_p))
            ++m_p;
        if (m_p == start)
            throw MalformedXml();
        return QByteArrayView(start, m_p - start);
    }

    void skipSpace()
    {
        while (m_p < m_end && isSpace(*m_p))
            ++m_p;
    }

    static QByteArrayView local(QByteArrayView name)
    {
        const qsizetype colon = name.lastIndexOf(':');
        return colon < 0 ? name : name.sliced(colon + 1);
    }

    void startTag()
    {
        ++m_p; // '<'
        const QByteArrayView tag = name();
        const QByteArrayView localTag = local(tag);
        if (m_stack.empty() && m_sawRoot)
            throw MalformedXml(); // a second root element
        m_sawRoot = true;

        const bool opensCell = m_rowDepth >= 0 && m_cellDepth < 0 && localTag == "c";
        QByteArrayView reference, type, style;
        bool hasReference = false, hasStyle = false;
        for (;;) {
            skipSpace();
            if (m_p >= m_end)
                throw MalformedXml();
            if (*m_p == '>' || *m_p == '/')
                break;
            const QByteArrayView attribute = name();
            skipSpace();
            if (m_p >= m_end || *m_p != '=')
                throw MalformedXml();
            ++m_p;
            skipSpace();
            if (m_p >= m_end || (*m_p != '"' && *m_p != '\''))
                throw MalformedXml();
            const char quote = *m_p++;
            const char *start = m_p;
            const char *close = static_cast<const char *>(std::memchr(m_p, quote, m_end - m_p));
            if (!close || std::memchr(start, '<', close - start))
                throw MalformedXml();
            m_p = close + 1;
            if (m_p < m_end && !isSpace(*m_p) && *m_p != '>' && *m_p != '/')
                throw MalformedXml();
            if (opensCell) {
                const QByteArrayView value(start, close - start);
                if (attribute == "r") {
                    reference = value;
                    hasReference = true;
                } else if (attribute == "t") {
                    type = value;
                } else if (attribute == "s") {
                    style = value;
                    hasStyle = true;
                }
            }
        }
        bool empty = false;
        if (*m_p == '/') {
            ++m_p;
            if (m_p >= m_end || *m_p != '>')
                throw MalformedXml();
            empty = true;
        }
        ++m_p; // '>'

        int role = none;
        if (m_rowDepth < 0 && localTag == "row") {
            role = row;
            startRow();
        } else if (opensCell) {
            role = cell;
            startCell(hasReference ? std::optional(reference) : std::nullopt, type,
                      hasStyle ? std::optional(style) : std::nullopt);
        } else if (m_cellDepth >= 0 && m_valueDepth < 0 && !m_sawValue && localTag == "v") {
            role = value;
            m_sawValue = true;
        } else if (m_cellDepth >= 0 && m_inlineDepth < 0 && localTag == "t") {
            role = inlineText;
        }

        if (empty) {
            finish(role);
            return;
        }
        const int depth = int(m_stack.size());
        switch (role) {
        case row: m_rowDepth = depth; break;
        case cell: m_cellDepth = depth; break;
        case value: m_valueDepth = depth; break;
        case inlineText: m_inlineDepth = depth; break;
        default: break;
        }
        m_stack.push_back({tag, role});
    }

    void endTag()
    {
        m_p += 2; // "</"
        const QByteArrayView tag = name();
        skipSpace();
        if (m_p >= m_end || *m_p != '>')
            throw MalformedXml();
        ++m_p;
        if (m_stack.empty() || m_stack.back().name != tag)
            throw MalformedXml();
        const int role = m_stack.back().role;
        m_stack.pop_back();
        switch (role) {
        case row: m_rowDepth = -1; break;
        case cell: m_cellDepth = -1; break;
        case value: m_valueDepth = -1; break;
        case inlineText: m_inlineDepth = -1; break;
        default: break;
        }
        finish(role);
    }

    void finish(int role)
    {
        if (role == cell)
            endCell();
        else if (role == row)
            endRow();
    }

    void startRow()
    {
        m_cells.clear();
        m_column = -1;
        m_highest = -1;
    }

    void startCell(std::optional<QByteArrayView> reference, QByteArrayView type, std::optional<QByteArrayView> style)
    {
        qint64 column = m_column + 1;
        if (reference) {
            QByteArray decoded;
            appendText(reference->begin(), reference->end(), decoded);
            const qint64 referenced = XlsxReader::columnIndexOf(QString::fromUtf8(decoded));
            if (referenced >= 0)
                column = referenced;
        }
        m_column = column;
        m_type = cellTypeOf(type);
        m_style.reset();
        if (style) {
            bool ok = false;
            const int index = QByteArray(style->data(), style->size()).trimmed().toInt(&ok);
            if (ok)
                m_style = index;
        }
        m_value.resize(0); // keeps the buffers for the next cell
        m_inline.resize(0);
        m_sawValue = false;
    }

    void endCell()
    {
        if (m_column >= xlsxColumnLimit)
            return; // beyond XFD: ignored, though it moved the column on
        QString text;
        switch (m_type) {
        case CellType::inlineString:
            text = QString::fromUtf8(m_inline);
            break;
        case CellType::sharedString: {
            const std::optional<qint64> index = sharedIndexOf(m_value);
            if (index && *index >= 0 && *index < m_shared.size())
                text = m_shared.at(*index);
            break;
        }
        case CellType::boolean:
            text = m_value == "1" ? m_true : m_false;
            break;
        case CellType::error:
            break; // errors read as empty cells
        case CellType::other:
            text = QString::fromUtf8(m_value);
            if (!text.isEmpty() && m_style && m_dateStyles.contains(*m_style))
                text = XlsxReader::serialToIsoDate(text, m_date1904);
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

    const char *m_p;
    const char *m_end;
    const QStringList &m_shared;
    const QSet<int> &m_dateStyles;
    const bool m_date1904;

    std::vector<Open> m_stack;
    bool m_sawRoot = false;
    int m_rowDepth = -1, m_cellDepth = -1, m_valueDepth = -1, m_inlineDepth = -1;

    // The row's cells by column, kept in column order; sheets write them in
    // order, so a cell is nearly always appended.
    std::vector<std::pair<qint64, QString>> m_cells;
    qint64 m_column = -1;
    qint64 m_highest = -1;
    CellType m_type = CellType::other;
    std::optional<int> m_style;
    QByteArray m_value;
    QByteArray m_inline;
    bool m_sawValue = false;
    const QString m_true = QStringLiteral("TRUE");
    const QString m_false = QStringLiteral("FALSE");

    ImportRows m_rows;
    qint64 m_cellCount = 0;
};

} // namespace

ImportRows XlsxReader::readSheetRows(const QByteArray &worksheetXml, const QStringList &sharedStrings,
                                     const QSet<int> &dateStyles, bool date1904)
{
    try {
        return SheetScanner(worksheetXml, sharedStrings, dateStyles, date1904).run();
    } catch (const MalformedXml &) {
        throw ImportError(QStringLiteral("The XLSX file contains invalid first worksheet."));
    }
}

} // namespace kestrum
