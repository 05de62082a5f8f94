#include "exchange/import/import_reader.h"

#include "core/text.h"
#include "exchange/import/import_error.h"
#include "exchange/import/match_key.h"

#include <QHash>

namespace kestrum {

namespace {

const QString tooManyRows = QStringLiteral("The file has more than 200000 rows.");

bool rowHasText(const QStringList &row)
{
    for (const QString &field : row) {
        if (!isBlank(field))
            return true;
    }
    return false;
}

// Runs of the program's white space become one space.
QString collapseSpaces(const QString &text)
{
    QString out;
    out.reserve(text.size());
    bool inSpace = false;
    for (const QChar c : text) {
        if (isProgramSpace(c.unicode())) {
            if (!inSpace)
                out.append(QLatin1Char(' '));
            inSpace = true;
        } else {
            out.append(c);
            inSpace = false;
        }
    }
    return out;
}

} // namespace

QString ImportReader::detectDelimiter(const QString &text)
{
    // The sample is the first 8 physical lines; a CR before each LF belongs
    // to the line break and never counts, so only the end point matters.
    qsizetype end = 0;
    int lines = 0;
    const qsizetype size = text.size();
    while (end < size) {
        if (text.at(end) == QLatin1Char('\n') && ++lines == 8)
            break;
        ++end;
    }

    int commas = 0, semicolons = 0, tabs = 0;
    bool inQuotes = false;
    const QChar *data = text.constData();
    for (qsizetype i = 0; i < end; ++i) {
        const char16_t c = data[i].unicode();
        if (c == u'"') {
            if (i + 1 < end && data[i + 1].unicode() == u'"') {
                ++i;
                continue;
            }
            inQuotes = !inQuotes;
        } else if (!inQuotes) {
            if (c == u',')
                ++commas;
            else if (c == u';')
                ++semicolons;
            else if (c == u'\t')
                ++tabs;
        }
    }
    if (semicolons > commas && semicolons >= tabs)
        return QStringLiteral(";");
    if (tabs > commas && tabs > semicolons)
        return QStringLiteral("\t");
    return QStringLiteral(",");
}

ImportRows ImportReader::parseCsv(const QString &text)
{
    const char16_t delimiter = detectDelimiter(text).at(0).unicode();
    const QChar *data = text.constData();
    const qsizetype size = text.size();

    ImportRows rows;
    QStringList row;
    // A field is the text collected so far (only once a quote was met) plus
    // the plain run that started at segmentStart: most fields are one run
    // and are cut out of the text in one copy.
    QString collected;
    bool usesCollected = false;
    qsizetype segmentStart = 0;
    bool inQuotes = false;

    const auto endField = [&](qsizetype at) {
        QString field;
        if (usesCollected) {
            collected.append(data + segmentStart, at - segmentStart);
            field = std::move(collected);
            collected = QString();
            usesCollected = false;
        } else {
            field = QString(data + segmentStart, at - segmentStart);
        }
        row.append(std::move(field));
    };
    const auto endRow = [&](qsizetype at) {
        endField(at);
        QString &last = row.last();
        if (last.endsWith(QLatin1Char('\r')))
            last.chop(1);
        if (rowHasText(row)) {
            if (qsizetype(rows.size()) > importRowLimit)
                throw ImportError(tooManyRows);
            rows.push_back(std::move(row));
        }
        row = QStringList();
        row.reserve(rows.empty() ? 8 : rows.front().size());
    };

    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = data[i].unicode();
        if (inQuotes) {
            if (c != u'"')
                continue;
            if (i + 1 < size && data[i + 1].unicode() == u'"') {
                // The pair stands for one quote: keep the first, skip the second.
                collected.append(data + segmentStart, i + 1 - segmentStart);
                ++i;
                segmentStart = i + 1;
            } else {
                collected.append(data + segmentStart, i - segmentStart);
                segmentStart = i + 1;
                inQuotes = false;
            }
        } else if (c == u'"') {
            collected.append(data + segmentStart, i - segmentStart);
            usesCollected = true;
            segmentStart = i + 1;
            inQuotes = true;
        } else if (c == delimiter) {
            endField(i);
            segmentStart = i + 1;
        } else if (c == u'\n') {
            endRow(i);
            segmentStart = i + 1;
        }
    }
    endRow(size);
    return rows;
}

QString ImportReader::normaliseHeaderKey(const QString &cell, qsizetype index)
{
    const QString key = normaliseMatchKey(trimmed(collapseSpaces(cell)));
    if (key.isEmpty())
        return QStringLiteral("column") + QString::number(index + 1);
    if (key == QLatin1String("prototype") || key == QLatin1String("constructor"))
        return QStringLiteral("column_") + QString::number(index + 1);
    return key;
}

QStringList ImportReader::headerKeys(const QStringList &trimmedCells)
{
    QStringList keys;
    keys.reserve(trimmedCells.size());
    QHash<QString, int> seen;
    for (qsizetype i = 0; i < trimmedCells.size(); ++i) {
        const QString key = normaliseHeaderKey(trimmedCells.at(i), i);
        const int count = ++seen[key];
        keys.append(count == 1 ? key : key + QLatin1Char('_') + QString::number(count));
    }
    return keys;
}

ImportTable ImportReader::buildTable(ImportRows rows)
{
    if (rows.size() < 2)
        throw ImportError(QStringLiteral("The file needs a header row and at least one data row."));

    QStringList headerCells;
    headerCells.reserve(rows.front().size());
    for (const QString &cell : rows.front())
        headerCells.append(trimmed(cell));

    ImportTable table;
    table.headers = headerKeys(headerCells);
    const qsizetype width = table.headers.size();

    // Two columns may share a key only through a "_2" suffix that happens
    // to match another header; the first column of a key wins.
    auto columns = std::make_shared<QHash<QString, int>>();
    columns->reserve(width);
    for (qsizetype k = width - 1; k >= 0; --k)
        columns->insert(table.headers.at(k), int(k));

    table.rows.reserve(rows.size() - 1);
    for (size_t r = 1; r < rows.size(); ++r) {
        QStringList &fields = rows[r];
        if (!rowHasText(fields))
            continue;
        // The raw row becomes the values: trimmed in place and cut or padded
        // to the header's width, so a large file is not copied row by row.
        QStringList values = std::move(fields);
        values.resize(width);
        for (QString &cell : values) {
            QString trimmedCell = trimmed(cell);
            if (trimmedCell.size() != cell.size())
                cell = std::move(trimmedCell);
        }
        table.rows.push_back(ImportRow{columns, std::move(values)});
    }
    return table;
}

} // namespace kestrum
