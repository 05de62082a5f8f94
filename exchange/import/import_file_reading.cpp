// Which reader an import file goes to: a workbook (by its name or its ZIP
// signature) to the XLSX reader, an old binary workbook refused, anything
// else decoded as text and split as CSV.
#include "exchange/import/import_reader.h"

#include "core/text.h"
#include "exchange/files/file_dialogs.h"
#include "exchange/import/import_error.h"
#include "exchange/import/import_text.h"
#include "exchange/xlsx/xlsx_reader.h"

namespace kestrum {

namespace {

bool endsWith(const QString &lowerName, QLatin1StringView suffix)
{
    return lowerName.size() >= suffix.size() && lowerName.endsWith(suffix);
}

} // namespace

ImportTable ImportReader::read(const QByteArray &bytes, const QString &name)
{
    if (bytes.isEmpty())
        throw ImportError(QStringLiteral("The file is empty."));
    if (bytes.size() > pickedFileLimit)
        throw ImportError(QStringLiteral("The file is larger than 15 MB."));

    const QString lowerName = lowerCased(name);
    const bool looksLikeZip = bytes.size() >= 5 && bytes.at(0) == 'P' && bytes.at(1) == 'K';
    if (endsWith(lowerName, QLatin1StringView(".xlsx")) || endsWith(lowerName, QLatin1StringView(".xlsm"))
        || looksLikeZip)
        return XlsxReader::read(bytes);
    if (endsWith(lowerName, QLatin1StringView(".xls")))
        throw ImportError(QStringLiteral("Old .xls files are not supported. Save the file as .xlsx or .csv."));
    return buildTable(parseCsv(decodeImportText(bytes)));
}

} // namespace kestrum
