#include "exchange/xlsx/xlsx_reader.h"

#include "core/text.h"
#include "exchange/import/import_error.h"
#include "exchange/xlsx/xlsx_archive.h"

#include <QDate>

#include <cmath>
#include <cstring>

namespace kestrum {

namespace {

const QString workbookPath = QStringLiteral("xl/workbook.xml");
const QString relationshipsPath = QStringLiteral("xl/_rels/workbook.xml.rels");
const QString defaultSheetPath = QStringLiteral("xl/worksheets/sheet1.xml");

void collectText(const pugi::xml_node &node, QByteArray &out)
{
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        const pugi::xml_node_type type = child.type();
        if (type == pugi::node_pcdata || type == pugi::node_cdata)
            out.append(child.value());
        else if (type == pugi::node_element)
            collectText(child, out);
    }
}

void collectElements(const pugi::xml_node &node, const char *localName, std::vector<pugi::xml_node> &out)
{
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        if (std::strcmp(XlsxReader::localName(child), localName) == 0)
            out.push_back(child);
        collectElements(child, localName, out);
    }
}

pugi::xml_node firstElementNamed(const pugi::xml_node &node, const char *localName)
{
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        if (std::strcmp(XlsxReader::localName(child), localName) == 0)
            return child;
        if (pugi::xml_node found = firstElementNamed(child, localName))
            return found;
    }
    return {};
}

bool containsDeclaration(const QByteArray &bytes)
{
    // Both markers are ASCII, so searching the bytes finds exactly what a
    // search of the decoded text would.
    const qsizetype size = bytes.size();
    const char *data = bytes.constData();
    for (qsizetype at = 0; at + 1 < size; ++at) {
        at = bytes.indexOf("<!", at);
        if (at < 0)
            return false;
        const auto startsWith = [&](const char *word) {
            const qsizetype n = qsizetype(std::strlen(word));
            if (at + n > size)
                return false;
            for (qsizetype i = 0; i < n; ++i) {
                const char c = data[at + i];
                if ((c >= 'A' && c <= 'Z' ? char(c + 32) : c) != word[i])
                    return false;
            }
            return true;
        };
        if (startsWith("<!doctype") || startsWith("<!entity"))
            return true;
    }
    return false;
}

} // namespace

bool isValidUtf8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const auto *end = p + bytes.size();
    while (p < end) {
        // Eight ASCII bytes at a time.
        if (end - p >= 8) {
            quint64 word;
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                p += 8;
                continue;
            }
        }
        const uchar c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int length;
        char32_t code;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        if (end - p < length)
            return false;
        for (int i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (p[i] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF))
            || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        p += length;
    }
    return true;
}

const char *XlsxReader::localName(const pugi::xml_node &element)
{
    const char *name = element.name();
    const char *colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

QString XlsxReader::textOf(const pugi::xml_node &node)
{
    QByteArray text;
    collectText(node, text);
    return QString::fromUtf8(text);
}

std::vector<pugi::xml_node> XlsxReader::elementsNamed(const pugi::xml_node &node, const char *localName)
{
    std::vector<pugi::xml_node> found;
    collectElements(node, localName, found);
    return found;
}

QString XlsxReader::normaliseZipPath(const QString &path)
{
    QStringList kept;
    for (const QString &part : path.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (!kept.isEmpty())
                kept.removeLast();
            continue;
        }
        kept.append(part);
    }
    return kept.join(QLatin1Char('/'));
}

QString XlsxReader::resolveSheetTarget(const QString &target)
{
    return normaliseZipPath(target.startsWith(QLatin1Char('/')) ? target : QStringLiteral("xl/") + target);
}

QString XlsxReader::relationshipIdOf(const pugi::xml_node &element)
{
    for (pugi::xml_attribute attribute = element.first_attribute(); attribute; attribute = attribute.next_attribute()) {
        const char *name = attribute.name();
        const size_t length = std::strlen(name);
        if (std::strcmp(name, "id") == 0 || (length >= 3 && std::strcmp(name + length - 3, ":id") == 0))
            return QString::fromUtf8(attribute.value());
    }
    return QString();
}

qint64 XlsxReader::columnIndexOf(const QString &reference)
{
    qint64 number = 0;
    qsizetype letters = 0;
    for (const QChar c : reference) {
        const char16_t u = c.unicode();
        int digit;
        if (u >= u'A' && u <= u'Z')
            digit = u - u'A' + 1;
        else if (u >= u'a' && u <= u'z')
            digit = u - u'a' + 1;
        else
            break;
        ++letters;
        if (number <= 1'048'576)
            number = number * 26 + digit;
    }
    if (letters == 0)
        return -1;
    if (number > 1'048'576)
        return 1'048'576;
    return number - 1;
}

QString XlsxReader::serialToIsoDate(const QString &text, bool date1904)
{
    bool ok = false;
    const double value = trimmed(text).toDouble(&ok);
    if (!ok || !std::isfinite(value) || std::fabs(value) > 2'958'466)
        return text;
    const QDate base = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    const double milliseconds = std::round(value * 86'400'000.0); // halves away from zero
    const qint64 days = qint64(std::floor(milliseconds / 86'400'000.0));
    const QDate date = base.addDays(days);
    // QDate counts 1 BC as year -1; the text counts it as year 0.
    const int year = date.year() < 0 ? date.year() + 1 : date.year();
    QString out = QString::number(year);
    out += QLatin1Char('-');
    out += QStringLiteral("%1").arg(date.month(), 2, 10, QLatin1Char('0'));
    out += QLatin1Char('-');
    out += QStringLiteral("%1").arg(date.day(), 2, 10, QLatin1Char('0'));
    return out;
}

std::unique_ptr<pugi::xml_document> XlsxReader::parseXmlText(const QString &text, const QString &partName)
{
    QByteArray utf8 = (text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text).toUtf8();
    auto document = std::make_unique<pugi::xml_document>();
    // White space is text in XML: a shared string of one space stays one.
    const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata;
    const pugi::xml_parse_result result
        = document->load_buffer(utf8.constData(), size_t(utf8.size()), options, pugi::encoding_utf8);
    if (!result)
        throw ImportError(QStringLiteral("The XLSX file contains invalid ") + partName + QLatin1Char('.'));
    return document;
}

std::unique_ptr<pugi::xml_document> XlsxReader::parsePart(const QByteArray &bytes, const QString &partName)
{
    if (containsDeclaration(bytes))
        throw ImportError(QStringLiteral("The XLSX file contains unsupported XML declarations."));
    if (!isValidUtf8(bytes))
        return parseXmlText(QString::fromUtf8(bytes), partName);
    // Valid UTF-8 decodes to itself: the parser takes the bytes as they are
    // (less a byte-order mark), without a round trip through UTF-16.
    const qsizetype skip = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    auto document = std::make_unique<pugi::xml_document>();
    const pugi::xml_parse_result result = document->load_buffer(
        bytes.constData() + skip, size_t(bytes.size() - skip), pugi::parse_default | pugi::parse_ws_pcdata,
        pugi::encoding_utf8);
    if (!result)
        throw ImportError(QStringLiteral("The XLSX file contains invalid ") + partName + QLatin1Char('.'));
    return document;
}

ImportRows XlsxReader::readFirstWorksheet(const QByteArray &bytes)
{
    XlsxArchive archive = XlsxArchive::readCentralDirectory(bytes);
    const auto workbook = parsePart(archive.requiredEntry(workbookPath), QStringLiteral("workbook metadata"));

    const pugi::xml_node sheet = firstElementNamed(*workbook, "sheet");
    if (!sheet)
        throw ImportError(QStringLiteral("No worksheet was found in this XLSX file."));
    const QString relationshipId = relationshipIdOf(sheet);

    QString sheetPath = defaultSheetPath;
    if (!relationshipId.isEmpty() && archive.contains(relationshipsPath)) {
        const auto relationships
            = parsePart(archive.requiredEntry(relationshipsPath), QStringLiteral("workbook relationships"));
        const QByteArray wanted = relationshipId.toUtf8();
        for (const pugi::xml_node &relationship : elementsNamed(*relationships, "Relationship")) {
            if (std::strcmp(relationship.attribute("Id").value(), wanted.constData()) != 0)
                continue;
            const char *target = relationship.attribute("Target").value();
            if (*target)
                sheetPath = resolveSheetTarget(QString::fromUtf8(target));
            break;
        }
    }

    bool date1904 = false;
    if (const pugi::xml_node properties = firstElementNamed(*workbook, "workbookPr")) {
        const QString flag = lowerCased(QString::fromUtf8(properties.attribute("date1904").value()));
        date1904 = flag == QLatin1String("1") || flag == QLatin1String("true");
    }

    const QStringList shared = archive.sharedStrings();
    const QSet<int> dateStyles = archive.dateStyleIndexes();
    const QByteArray worksheet = archive.requiredEntry(sheetPath);
    if (containsDeclaration(worksheet))
        throw ImportError(QStringLiteral("The XLSX file contains unsupported XML declarations."));
    return readSheetRows(worksheet, shared, dateStyles, date1904);
}

ImportTable XlsxReader::read(const QByteArray &bytes)
{
    ImportRows rows = readFirstWorksheet(bytes);
    if (qsizetype(rows.size()) > importRowLimit)
        throw ImportError(QStringLiteral("The file has more than 200000 rows."));
    return ImportReader::buildTable(std::move(rows));
}

} // namespace kestrum
