// Reading the first worksheet of an XLSX workbook into rows of cell texts,
// which then become an ImportTable exactly as a CSV file's rows do.
#pragma once

#include "exchange/import/import_reader.h"
#include "exchange/import/import_table.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace kestrum {

class DateStyles;
class SharedStrings;
class XmlByteSource;
class XmlHandler;
class XmlStartTag;

struct XlsxReader {
    // The table of the first worksheet; throws ImportError.
    static ImportTable read(const QByteArray &bytes);
    static ImportRows readFirstWorksheet(const QByteArray &bytes);
    // The kept rows of a worksheet part, read as its bytes arrive. Throws
    // ImportError for XML that is not well formed, and past the row limit.
    static ImportRows readSheetRows(XmlByteSource &worksheet, const SharedStrings &sharedStrings,
                                    const DateStyles &dateStyles, bool date1904);
    // One pass of the handler over a part; XML that is not well formed
    // throws ImportError naming the part.
    static void scanPart(XmlByteSource &part, XmlHandler &handler, const QString &partName);

    // Date serial of a date-styled cell as yyyy-MM-dd; other texts as they
    // are.
    static QString serialToIsoDate(const QString &text, bool date1904);
    // The same for a serial written as a plain number in ASCII, read
    // straight from the part's bytes; nothing for any other text, which
    // then takes the way above.
    static std::optional<QString> plainSerialToIsoDate(QByteArrayView serial, bool date1904);
    // Column from 0 of a cell reference such as "BC12"; -1 without letters.
    static qint64 columnIndexOf(const QString &reference);
    static QString resolveSheetTarget(const QString &target);
    // The value of the element's first attribute named "id" with or
    // without a prefix; "" without one.
    static QString relationshipIdOf(const XmlStartTag &element);
    // The archive's stored form of a path (XlsxArchive::normalisePath).
    static QString normaliseZipPath(const QString &path);
};

// Columns A to XFD.
inline constexpr qint64 xlsxColumnLimit = 16'384;

} // namespace kestrum
