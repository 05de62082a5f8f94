#include "exchange/csv/csv_writer.h"

#include "core/text.h"

#include <charconv>
#include <cmath>

namespace kestrum {

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool startsLikeFormula(QChar first)
{
    return first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t'
        || first == u'\r';
}

bool needsQuotes(const QString &text)
{
    for (const QChar c : text) {
        if (c == u'"' || c == u',' || c == u'\r' || c == u'\n')
            return true;
    }
    return false;
}

} // namespace

void CsvWriter::appendText(QString &out, const QString &text)
{
    if (text.isEmpty())
        return;
    const bool guarded = startsLikeFormula(text.front()) && !CsvWriter::readsAsNumber(text);
    if (!needsQuotes(text)) {
        if (guarded)
            out.append(QLatin1Char('\''));
        out.append(text);
        return;
    }
    out.append(QLatin1Char('"'));
    if (guarded)
        out.append(QLatin1Char('\''));
    for (const QChar c : text) {
        if (c == u'"')
            out.append(QLatin1Char('"'));
        out.append(c);
    }
    out.append(QLatin1Char('"'));
}

namespace {

void appendLine(QString &out, const ValueList &cells)
{
    bool first = true;
    for (const Value &cell : cells) {
        if (!first)
            out.append(QLatin1Char(','));
        first = false;
        CsvWriter::appendCell(out, cell);
    }
    out.append(QLatin1Char('\n'));
}

} // namespace

bool CsvWriter::readsAsNumber(const QString &text)
{
    const QString body = trimmed(text);
    qsizetype at = 0;
    const qsizetype end = body.size();
    if (at < end && (body[at] == u'+' || body[at] == u'-'))
        ++at;
    const QStringView rest = QStringView(body).mid(at);
    if (rest == u"Infinity" || rest == u"NaN")
        return true;

    qsizetype digits = 0;
    while (at < end && isAsciiDigit(body[at])) {
        ++at;
        ++digits;
    }
    if (at < end && body[at] == u'.') {
        ++at;
        while (at < end && isAsciiDigit(body[at])) {
            ++at;
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    if (at < end && (body[at] == u'e' || body[at] == u'E')) {
        ++at;
        if (at < end && (body[at] == u'+' || body[at] == u'-'))
            ++at;
        qsizetype exponentDigits = 0;
        while (at < end && isAsciiDigit(body[at])) {
            ++at;
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            return false;
    }
    return at == end;
}

void CsvWriter::appendCell(QString &out, const Value &value)
{
    if (value.isNone())
        return;
    if (value.isNumber()) {
        // A number has no sensible field when it is infinite or not one.
        // Written in place: an export writes tens of thousands of them.
        char digits[shortestDoubleChars];
        int length = 0;
        if (value.isDouble()) {
            if (!std::isfinite(value.toDouble()))
                return;
            length = writeShortestDouble(value.toDouble(), digits);
        } else {
            length = int(std::to_chars(digits, digits + sizeof digits, value.toInteger()).ptr - digits);
        }
        out.append(QLatin1StringView(digits, length));
        return;
    }
    if (value.isText()) {
        appendText(out, value.text());
        return;
    }
    appendText(out, value.textForm());
}

QString CsvWriter::escapeCell(const Value &value)
{
    QString out;
    appendCell(out, value);
    return out;
}

QString csvText(const QStringList &headers, const std::vector<ValueList> &rows)
{
    QString out;
    // A rough guess that spares most regrowing for large tables.
    out.reserve(qsizetype(rows.size() + 1) * qsizetype(headers.size()) * 12 + 16);
    out.append(QChar(0xFEFF));
    ValueList headerCells;
    headerCells.reserve(size_t(headers.size()));
    for (const QString &header : headers)
        headerCells.emplace_back(header);
    appendLine(out, headerCells);
    for (const ValueList &row : rows)
        appendLine(out, row);
    return out;
}

} // namespace kestrum
