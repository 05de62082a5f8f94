// Reading the first worksheet of an XLSX workbook into rows of cell texts,
// which then become an ImportTable exactly as a CSV file's rows do.
#pragma once

#include "exchange/import/import_reader.h"
#include "exchange/import/import_table.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <pugixml.hpp>

#include <memory>
#include <vector>

namespace kestrum {

class XlsxArchive;

struct XlsxReader {
    // The table of the first worksheet; throws ImportError.
    static ImportTable read(const QByteArray &bytes);
    static ImportRows readFirstWorksheet(const QByteArray &bytes);
    // The kept rows of a worksheet part's XML, read in one pass over the
    // decoded bytes without building a document tree, so a large sheet
    // costs little more than its text. Throws ImportError for XML that is
    // not well formed, and past the row limit.
    static ImportRows readSheetRows(const QByteArray &worksheetXml, const QStringList &sharedStrings,
                                    const QSet<int> &dateStyles, bool date1904);

    // The parsed part; throws ImportError naming the part when it holds a
    // document type or entity declaration or is not well-formed XML.
    static std::unique_ptr<pugi::xml_document> parsePart(const QByteArray &bytes, const QString &partName);
    static std::unique_ptr<pugi::xml_document> parseXmlText(const QString &text, const QString &partName);

    // Date serial of a date-styled cell as yyyy-MM-dd; other texts as they
    // are.
    static QString serialToIsoDate(const QString &text, bool date1904);
    // Column from 0 of a cell reference such as "BC12"; -1 without letters.
    static qint64 columnIndexOf(const QString &reference);
    static QString resolveSheetTarget(const QString &target);
    static QString relationshipIdOf(const pugi::xml_node &element);
    static std::vector<pugi::xml_node> elementsNamed(const pugi::xml_node &node, const char *localName);
    // The stored form of an archive path: no leading "/", no empty or "."
    // parts, ".." taking back the part before it. Case and backslashes are
    // kept.
    static QString normaliseZipPath(const QString &path);

    // The local name of an element (without its namespace prefix).
    static const char *localName(const pugi::xml_node &element);
    // The text of the text and CDATA nodes below the node, in order.
    static QString textOf(const pugi::xml_node &node);
};

// Whether the bytes are well-formed UTF-8.
bool isValidUtf8(QByteArrayView bytes);

// Columns A to XFD.
inline constexpr qint64 xlsxColumnLimit = 16'384;

} // namespace kestrum
