// Small ZIP archives made in tests: stored or deflated entries, with the
// fields a damaged or hostile archive would lie about set by hand.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace kestrum {

struct ZipEntry {
    QString name;
    QByteArray content;
    bool deflate = true;
    quint16 flags = 0;
    std::optional<quint16> method;           // written instead of 0 or 8
    std::optional<quint32> declaredSize;     // uncompressed size in the directory
    std::optional<QByteArray> compressed;    // data written instead of the content's
};

struct ZipBuilder {
    std::vector<ZipEntry> entries;
    QByteArray comment;
    // Entries counted in the end record instead of the real number.
    std::optional<quint16> declaredCount;

    ZipBuilder &add(const QString &name, const QByteArray &content, bool deflate = true);
    QByteArray build() const;
};

// Raw DEFLATE of the bytes (no zlib wrapper), at the best compression;
// not final leaves the last block unmarked, as if more were to follow.
QByteArray rawDeflate(const QByteArray &bytes, bool final = true);
// Raw DEFLATE of count copies of one byte, made without holding them: a
// small stream that inflates to a large entry.
QByteArray deflatedRun(qint64 count, char byte = '\0');

// A workbook of the given parts plus a content-types part; the names are
// archive paths such as "xl/workbook.xml".
QByteArray buildWorkbook(const std::vector<std::pair<QString, QByteArray>> &parts);

// A workbook whose first sheet holds the rows given as sheetData XML, with
// shared strings and styles when given.
QByteArray simpleWorkbook(const QByteArray &sheetData, const QByteArray &sharedStrings = {},
                          const QByteArray &styles = {}, bool date1904 = false);

} // namespace kestrum
