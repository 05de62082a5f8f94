// The workbook-wide parts that every cell may need: shared strings and the
// styles whose number format shows a date.
#include "exchange/xlsx/xlsx_archive.h"

#include "exchange/xlsx/xlsx_reader.h"


#include <cstring>

namespace kestrum {

namespace {

const QString sharedStringsPath = QStringLiteral("xl/sharedStrings.xml");
const QString stylesPath = QStringLiteral("xl/styles.xml");

// Built-in number formats 14-22, 27-36, 45-47 and 50-58 show dates or times.
bool isBuiltInDateFormat(int id)
{
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

std::optional<int> wholeNumber(const char *text)
{
    bool ok = false;
    const int value = QByteArray(text).trimmed().toInt(&ok);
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

// The texts of the "t" elements below the node, leaving out phonetic runs
// (the furigana reading of a Japanese name is not part of the name).
void appendTextNodes(const pugi::xml_node &node, QByteArray &out)
{
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        const pugi::xml_node_type type = child.type();
        if (type == pugi::node_pcdata || type == pugi::node_cdata)
            out.append(child.value());
        else if (type == pugi::node_element)
            appendTextNodes(child, out);
    }
}

void collectStringText(const pugi::xml_node &node, QByteArray &out)
{
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        const char *name = XlsxReader::localName(child);
        if (std::strcmp(name, "rPh") == 0)
            continue;
        if (std::strcmp(name, "t") == 0) {
            appendTextNodes(child, out);
            continue;
        }
        collectStringText(child, out);
    }
}

// Every "si" element in document order, each read once with what lies
// below it.
void collectStrings(const pugi::xml_node &node, QByteArray &text, QStringList &strings)
{
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        if (std::strcmp(XlsxReader::localName(child), "si") == 0) {
            text.resize(0);
            collectStringText(child, text);
            strings.append(QString::fromUtf8(text));
        }
        collectStrings(child, text, strings);
    }
}

} // namespace

QStringList XlsxArchive::sharedStrings()
{
    std::optional<QByteArray> bytes = entryBytes(sharedStringsPath);
    if (!bytes)
        return {};
    const auto document = XlsxReader::parsePart(*bytes, QStringLiteral("shared strings"));
    bytes.reset();
    QStringList strings;
    QByteArray text;
    collectStrings(*document, text, strings);
    return strings;
}

QSet<int> XlsxArchive::dateStyleIndexes()
{
    const std::optional<QByteArray> bytes = entryBytes(stylesPath);
    if (!bytes)
        return {};
    const auto document = XlsxReader::parsePart(*bytes, QStringLiteral("styles"));

    QSet<int> customDateFormats;
    for (const pugi::xml_node &format : XlsxReader::elementsNamed(*document, "numFmt")) {
        const std::optional<int> id = wholeNumber(format.attribute("numFmtId").value());
        if (!id)
            continue;
        if (isDateFormatCode(QString::fromUtf8(format.attribute("formatCode").value())))
            customDateFormats.insert(*id);
    }

    QSet<int> dateStyles;
    const std::vector<pugi::xml_node> cellFormats = XlsxReader::elementsNamed(*document, "cellXfs");
    if (cellFormats.empty())
        return dateStyles;
    const std::vector<pugi::xml_node> styles = XlsxReader::elementsNamed(cellFormats.front(), "xf");
    for (size_t index = 0; index < styles.size(); ++index) {
        const std::optional<int> id = wholeNumber(styles[index].attribute("numFmtId").value());
        if (id && (isBuiltInDateFormat(*id) || customDateFormats.contains(*id)))
            dateStyles.insert(int(index));
    }
    return dateStyles;
}

} // namespace kestrum
