// The workbook-wide parts that every cell may need: shared strings and the
// styles whose number format shows a date.
#include "exchange/xlsx/xlsx_archive.h"

#include "core/translations.h"
#include "exchange/xlsx/xlsx_reader.h"
#include "exchange/xlsx/xml_stream.h"

#include <algorithm>
#include <climits>

namespace kestrum {

namespace {

const QString sharedStringsPath = QStringLiteral("xl/sharedStrings.xml");
const QString stylesPath = QStringLiteral("xl/styles.xml");

// Built-in number formats 14-22, 27-36, 45-47 and 50-58 show dates or times.
bool isBuiltInDateFormat(int id)
{
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

std::optional<int> wholeNumber(std::optional<QByteArrayView> text)
{
    if (!text)
        return std::nullopt;
    bool ok = false;
    const int value = QByteArray(text->data(), text->size()).trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// A format code shows a date or time when a letter y, m, d, h or s is left
// once quoted runs, escaped characters and bracketed sections ([Red],
// [$-409]) are taken out.
bool isDateFormatCode(const QString &code)
{
    QString rest;
    rest.reserve(code.size());
    bool inQuotes = false;
    bool inBrackets = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (inQuotes) {
            if (c == QLatin1Char('"'))
                inQuotes = false;
            continue;
        }
        if (c == QLatin1Char('"')) {
            // An unclosed quote is no run: it stays, as the text it is.
            if (code.indexOf(QLatin1Char('"'), i + 1) < 0) {
                rest.append(c);
                continue;
            }
            inQuotes = true;
            continue;
        }
        rest.append(c);
    }
    QString unescaped;
    unescaped.reserve(rest.size());
    for (qsizetype i = 0; i < rest.size(); ++i) {
        if (rest.at(i) == QLatin1Char('\\')) {
            ++i; // the backslash and the character after it
            continue;
        }
        unescaped.append(rest.at(i));
    }
    QString plain;
    plain.reserve(unescaped.size());
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped.at(i);
        if (!inBrackets && c == QLatin1Char('[') && unescaped.indexOf(QLatin1Char(']'), i + 1) >= 0) {
            inBrackets = true;
            continue;
        }
        if (inBrackets) {
            if (c == QLatin1Char(']'))
                inBrackets = false;
            continue;
        }
        plain.append(c);
    }
    for (const QChar c : plain) {
        switch (c.toLower().unicode()) {
        case u'y':
        case u'm':
        case u'd':
        case u'h':
        case u's':
            return true;
        default:
            break;
        }
    }
    return false;
}

// Every "si" element in document order is one string: the texts of the
// "t" elements below it, leaving out phonetic runs (the furigana reading
// of a Japanese name is not part of the name).
class SharedStringsHandler : public XmlHandler {
public:
    void startElement(const XmlStartTag &tag) override
    {
        const QByteArrayView name = tag.localName;
        if (m_itemDepth < 0) {
            if (isNamed(name, "si"))
                m_itemDepth = tag.depth;
        } else if (m_textDepth < 0 && m_phoneticDepth < 0) {
            if (isNamed(name, "rPh"))
                m_phoneticDepth = tag.depth;
            else if (isNamed(name, "t"))
                m_textDepth = tag.depth;
        }
        wantsText = m_textDepth >= 0;
    }

    void endElement(int depth) override
    {
        if (depth == m_textDepth) {
            m_textDepth = -1;
        } else if (depth == m_phoneticDepth) {
            m_phoneticDepth = -1;
        } else if (depth == m_itemDepth) {
            m_itemDepth = -1;
            strings.endString();
        }
        wantsText = m_textDepth >= 0;
    }

    void text(QByteArrayView piece) override { strings.append(piece); }

    SharedStrings strings;

private:
    int m_itemDepth = -1, m_textDepth = -1, m_phoneticDepth = -1;
};

// Custom number formats whose code shows a date, and the number format of
// each cell format of the first "cellXfs", by position. Kept as plain
// numbers: a hostile part may hold millions of either.
class StylesHandler : public XmlHandler {
public:
    void startElement(const XmlStartTag &tag) override
    {
        const QByteArrayView name = tag.localName;
        if (isNamed(name, "numFmt")) {
            if (const std::optional<int> id = wholeNumber(tag.value("numFmtId", m_scratch))) {
                const QByteArrayView code = tag.value("formatCode", m_scratch).value_or(QByteArrayView());
                if (isDateFormatCode(QString::fromUtf8(code)))
                    m_customDateFormats.push_back(*id);
            }
        }
        if (m_cellFormatsDepth < 0) {
            if (!m_sawCellFormats && isNamed(name, "cellXfs")) {
                m_sawCellFormats = true;
                m_cellFormatsDepth = tag.depth;
            }
        } else if (isNamed(name, "xf")) {
            m_cellFormats.push_back(wholeNumber(tag.value("numFmtId", m_scratch)).value_or(unreadable));
        }
    }

    void endElement(int depth) override
    {
        if (depth == m_cellFormatsDepth)
            m_cellFormatsDepth = -1;
    }

    DateStyles dateStyles()
    {
        std::sort(m_customDateFormats.begin(), m_customDateFormats.end());
        DateStyles styles;
        for (const int id : m_cellFormats) {
            styles.append(id != unreadable
                          && (isBuiltInDateFormat(id)
                              || std::binary_search(m_customDateFormats.begin(), m_customDateFormats.end(), id)));
        }
        return styles;
    }

private:
    static constexpr int unreadable = INT_MIN;
    std::vector<int> m_customDateFormats;
    std::vector<int> m_cellFormats;
    bool m_sawCellFormats = false;
    int m_cellFormatsDepth = -1;
    QByteArray m_scratch;
};

} // namespace

QByteArrayView SharedStrings::utf8At(qsizetype index) const
{
    const quint32 start = index == 0 ? 0 : m_ends[size_t(index - 1)];
    return QByteArrayView(m_text.constData() + start, m_ends[size_t(index)] - start);
}

bool XlsxArchive::scanOptionalPart(const QString &path, XmlHandler &handler, const QString &partName)
{
    const std::unique_ptr<XmlByteSource> part = openEntry(path);
    if (part)
        XlsxReader::scanPart(*part, handler, partName);
    return part != nullptr;
}

SharedStrings XlsxArchive::sharedStrings()
{
    SharedStringsHandler handler;
    scanOptionalPart(sharedStringsPath, handler, phraseForLater(QStringLiteral("shared strings")));
    return std::move(handler.strings);
}

DateStyles XlsxArchive::dateStyleIndexes()
{
    StylesHandler handler;
    return scanOptionalPart(stylesPath, handler, phraseForLater(QStringLiteral("styles"))) ? handler.dateStyles() : DateStyles();
}

} // namespace kestrum
