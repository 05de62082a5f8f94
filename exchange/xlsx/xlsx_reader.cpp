/*
 * Turns the bytes of a workbook into the rows of its first sheet, and those into an import table.
 * read() calls readFirstWorksheet, which scans the workbook part for the sheet's relationship id
 * and the date system, follows that id to the sheet's path, loads shared strings and date styles,
 * and only then streams the sheet through readSheetRows. The serial and column functions serve the
 * cells of that last pass. Bad XML and refused memory leave here as ImportError.
 */
#include "exchange/xlsx/xlsx_reader.h"

#include "core/text.h"
#include "exchange/import/import_error.h"
#include "exchange/xlsx/xlsx_archive.h"
#include "exchange/xlsx/xml_stream.h"

#include <QDate>

#include <charconv>
#include <cmath>
#include <optional>
#include <cstring>

namespace kestrum {

namespace {

const QString workbookPath = QStringLiteral("xl/workbook.xml");
const QString relationshipsPath = QStringLiteral("xl/_rels/workbook.xml.rels");
const QString defaultSheetPath = QStringLiteral("xl/worksheets/sheet1.xml");

// Static text, so the bad_alloc handlers need no memory to build it.
const QString tooLarge = QStringLiteral("This XLSX file is too large to open safely.");

// The first "sheet" element names the sheet to read through its
// relationship id; the first "workbookPr" says which date system counts.
class WorkbookHandler : public XmlHandler {
public:
    void startElement(const XmlStartTag &tag) override
    {
        // The flags keep the first element of each kind even if its attributes are missing, so a
        // later sheet with an id does not stand in for a first one without.
        if (!sawSheet && isNamed(tag.localName, "sheet")) {
            sawSheet = true;
            relationshipId = XlsxReader::relationshipIdOf(tag);
        } else if (!sawProperties && isNamed(tag.localName, "workbookPr")) {
            sawProperties = true;
            const QString flag
                = lowerCased(QString::fromUtf8(tag.value("date1904", m_scratch).value_or(QByteArrayView())));
            date1904 = flag == QLatin1String("1") || flag == QLatin1String("true");
        }
    }
    void endElement(int) override {}

    bool sawSheet = false;
    QString relationshipId;
    bool sawProperties = false;
    bool date1904 = false;

private:
    QByteArray m_scratch;
};

// The target of the first relationship with the wanted id.
class RelationshipsHandler : public XmlHandler {
public:
    explicit RelationshipsHandler(const QString &id) : m_id(id.toUtf8()) {}

    void startElement(const XmlStartTag &tag) override
    {
        // A missing Id is an empty optional and never equals the wanted one. The scratch array is
        // free for Target again once this comparison is done.
        if (found || !isNamed(tag.localName, "Relationship") || tag.value("Id", m_scratch) != QByteArrayView(m_id))
            return;
        found = true;
        target = QString::fromUtf8(tag.value("Target", m_scratch).value_or(QByteArrayView()));
    }
    void endElement(int) override {}

    bool found = false;
    QString target;

private:
    QByteArray m_id;
    QByteArray m_scratch;
};

} // namespace

QString XlsxReader::normaliseZipPath(const QString &path)
{
    return XlsxArchive::normalisePath(path);
}

QString XlsxReader::resolveSheetTarget(const QString &target)
{
    // "worksheets/sheet2.xml" becomes "xl/worksheets/sheet2.xml", "/xl/a.xml" loses its slash, and
    // "../a.xml" becomes "a.xml".
    return normaliseZipPath(target.startsWith(QLatin1Char('/')) ? target : QStringLiteral("xl/") + target);
}

QString XlsxReader::relationshipIdOf(const XmlStartTag &element)
{
    QByteArray scratch;
    for (qsizetype i = 0; i < element.attributeCount(); ++i) {
        const QByteArrayView name = element.attributeName(i);
        if (isNamed(name, "id") || name.endsWith(":id"))
            return QString::fromUtf8(element.attributeValue(i, scratch));
    }
    return QString();
}

qint64 XlsxReader::columnIndexOf(const QString &reference)
{
    // Letters are digits 1 to 26 in base 26: for "BC12" B gives 2, C gives 2 * 26 + 3 = 55, and
    // the result is 54.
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
        // Growth stops past this bound, so a long run of letters cannot overflow, and the capped
        // result still lies beyond xlsxColumnLimit.
        if (number <= 1'048'576)
            number = number * 26 + digit;
    }
    if (letters == 0)
        return -1;
    if (number > 1'048'576)
        return 1'048'576;
    return number - 1;
}

namespace {

// The number of a plain ASCII serial through the exact library reader; a
// text that is not plain ASCII, or that it does not take whole, goes to
// QString's reader, which has the last word.
std::optional<double> serialOf(const QString &text)
{
    char ascii[64];
    const qsizetype size = text.size();
    if (size > 0 && size < qsizetype(sizeof ascii)) {
        const QChar *data = text.constData();
        qsizetype i = 0;
        for (; i < size && data[i].unicode() < 0x80 && !isProgramSpace(data[i].unicode()); ++i)
            ascii[i] = char(data[i].unicode());
        if (i == size) {
            double value = 0;
            const auto [end, error] = std::from_chars(ascii, ascii + size, value);
            if (error == std::errc() && end == ascii + size)
                return value;
        }
    }
    bool ok = false;
    const double value = trimmed(text).toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

// The calendar date of a serial within the range, as year-month-day.
QString isoDateOf(double serial, bool date1904)
{
    // With this base serial 61 is 1 March 1900, as in Excel, and 45292 is 2024-01-01; in the 1904
    // system 43830 is that same day.
    const QDate base = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    // Rounding to milliseconds first keeps 45291.9999999999 from falling a day short. floor,
    // unlike truncation, puts -0.5 on the day before the base.
    const double milliseconds = std::round(serial * 86'400'000.0); // halves away from zero
    const qint64 days = qint64(std::floor(milliseconds / 86'400'000.0));
    int year = 0, month = 0, day = 0;
    base.addDays(days).getDate(&year, &month, &day);
    // QDate counts 1 BC as year -1; the text counts it as year 0.
    if (year < 0)
        ++year;
    QString out = QString::number(year);
    const char16_t monthAndDay[] = {u'-', char16_t(u'0' + month / 10), char16_t(u'0' + month % 10),
                                    u'-', char16_t(u'0' + day / 10),   char16_t(u'0' + day % 10)};
    out.append(QStringView(monthAndDay, 6));
    return out;
}

bool isDateSerial(double value)
{
    // isoDateOf relies on this: NaN or a huge value would not fit its cast to qint64. from_chars
    // reads "nan" and "inf" as numbers, so they do get this far.
    return std::isfinite(value) && std::fabs(value) <= 2'958'466;
}

} // namespace

QString XlsxReader::serialToIsoDate(const QString &text, bool date1904)
{
    const std::optional<double> value = serialOf(text);
    return value && isDateSerial(*value) ? isoDateOf(*value, date1904) : text;
}

std::optional<QString> XlsxReader::plainSerialToIsoDate(QByteArrayView serial, bool date1904)
{
    double value = 0;
    const char *end = serial.data() + serial.size();
    const auto [stop, error] = std::from_chars(serial.data(), end, value);
    // A number must fill the whole view: "45292.75" gives a date, "45292 " with its trailing space
    // gives nothing.
    if (serial.isEmpty() || error != std::errc() || stop != end)
        return std::nullopt;
    return isDateSerial(value) ? isoDateOf(value, date1904) : QString::fromLatin1(serial);
}

void XlsxReader::scanPart(XmlByteSource &part, XmlHandler &handler, const QString &partName)
{
    try {
        // An ImportError from the part's stream or from the handler is not caught here and keeps
        // its own message.
        scanXml(part, handler);
    } catch (const MalformedXml &) {
        throw ImportError(QStringLiteral("The XLSX file contains invalid ") + partName + QLatin1Char('.'));
    }
}

ImportRows XlsxReader::readFirstWorksheet(const QByteArray &bytes)
{
    // Every part is read as it is decoded and kept compactly, so memory
    // stays within a small multiple of the largest part; should the system
    // still refuse, that is a file too large, not a damaged one.
    try {
        // Declared before the streams so that it is destroyed after them; they refer to its bytes.
        XlsxArchive archive = XlsxArchive::readCentralDirectory(bytes);
        const std::unique_ptr<XmlByteSource> workbookPart = archive.openEntry(workbookPath);
        if (!workbookPart)
            throw ImportError(QStringLiteral("The XLSX file is missing ") + workbookPath + QLatin1Char('.'));
        WorkbookHandler workbook;
        scanPart(*workbookPart, workbook, QStringLiteral("workbook metadata"));
        if (!workbook.sawSheet)
            throw ImportError(QStringLiteral("No worksheet was found in this XLSX file."));

        // This path stays when the sheet has no id, the relationships part is absent, or no target
        // is found for the id.
        QString sheetPath = defaultSheetPath;
        if (!workbook.relationshipId.isEmpty()) {
            if (const std::unique_ptr<XmlByteSource> part = archive.openEntry(relationshipsPath)) {
                RelationshipsHandler relationships(workbook.relationshipId);
                scanPart(*part, relationships, QStringLiteral("workbook relationships"));
                if (!relationships.target.isEmpty())
                    sheetPath = resolveSheetTarget(relationships.target);
            }
        }

        // Cells refer to both by index, so they are complete before the sheet is scanned, and they
        // must outlive the scan, which holds references.
        const SharedStrings shared = archive.sharedStrings();
        const DateStyles dateStyles = archive.dateStyleIndexes();
        const std::unique_ptr<XmlByteSource> worksheet = archive.openEntry(sheetPath);
        if (!worksheet)
            throw ImportError(QStringLiteral("The XLSX file is missing ") + sheetPath + QLatin1Char('.'));
        return readSheetRows(*worksheet, shared, dateStyles, workbook.date1904);
    } catch (const std::bad_alloc &) {
        throw ImportError(tooLarge);
    }
}

ImportTable XlsxReader::read(const QByteArray &bytes)
{
    ImportRows rows = readFirstWorksheet(bytes);
    if (qsizetype(rows.size()) > importRowLimit)
        throw ImportError(QStringLiteral("The file has more than 200000 rows."));
    // This second try covers building the table, which runs after readFirstWorksheet and its own
    // handler are done.
    try {
        return ImportReader::buildTable(std::move(rows));
    } catch (const std::bad_alloc &) {
        throw ImportError(tooLarge);
    }
}

} // namespace kestrum
