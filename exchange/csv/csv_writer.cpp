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

// Below 2^53 every whole number is a double of its own.
constexpr double exactWholeLimit = 9007199254740992.0;

bool startsLikeFormula(QChar first)
{
    return first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t'
        || first == u'\r';
}

template <typename View>
bool needsQuotes(View text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = QChar(text[i]).unicode();
        if (c == u'"' || c == u',' || c == u'\r' || c == u'\n')
            return true;
    }
    return false;
}

// Written from the characters as they are kept (Latin-1 or UTF-16), so
// that an export of a large table makes no string per cell.
template <typename View>
void appendTextOf(CsvText &out, View text)
{
    const bool guarded = startsLikeFormula(QChar(text.front())) && !CsvWriter::readsAsNumber(text.toString());
    // Room for the text, its quotes and the apostrophe at once.
    out.reserve(text.size() + 3);
    if (!needsQuotes(text)) {
        if (guarded)
            out.put(u'\'');
        out.put(text);
        return;
    }
    out.put(u'"');
    if (guarded)
        out.put(u'\'');
    // Each inner quote doubled: the text goes out in runs that end on one.
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (QChar(text[i]) == u'"') {
            out.put(text.sliced(from, i + 1 - from));
            out.put(u'"');
            from = i + 1;
        }
    }
    out.put(text.sliced(from));
    out.put(u'"');
}

} // namespace

void CsvWriter::appendText(QString &out, QAnyStringView text)
{
    CsvText written(out);
    appendText(written, text);
}

void CsvWriter::appendCell(QString &out, const Value &value)
{
    CsvText written(out);
    appendCell(written, value);
}

void CsvWriter::appendText(CsvText &out, QAnyStringView text)
{
    if (text.isEmpty())
        return;
    text.visit([&out](auto view) {
        if constexpr (std::is_same_v<decltype(view), QUtf8StringView>) {
            const QString utf16 = view.toString();
            appendTextOf(out, QStringView(utf16));
        } else {
            appendTextOf(out, view);
        }
    });
}

namespace {

void appendLine(CsvText &out, const ValueList &cells)
{
    bool first = true;
    for (const Value &cell : cells) {
        if (!first)
            out.put(u',');
        first = false;
        CsvWriter::appendCell(out, cell);
    }
    out.put(u'\n');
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

void CsvWriter::appendCell(CsvText &out, const Value &value)
{
    if (value.isNone())
        return;
    if (value.isNumber()) {
        // A number has no sensible field when it is infinite or not one.
        // Written in place: an export writes tens of thousands of them.
        char digits[shortestDoubleChars];
        int length = 0;
        if (value.isDouble()) {
            const double number = value.toDouble();
            if (!std::isfinite(number))
                return;
            if (number != 0 && std::fabs(number) < exactWholeLimit && number == std::trunc(number)) {
                // A whole amount, most of a shop's: its shortest text is its
                // digits and ".0", written without the general layout.
                length = int(std::to_chars(digits, digits + sizeof digits, qint64(number)).ptr - digits);
                digits[length++] = '.';
                digits[length++] = '0';
            } else {
                length = writeShortestDouble(number, digits);
            }
        } else {
            length = int(std::to_chars(digits, digits + sizeof digits, value.toInteger()).ptr - digits);
        }
        out.put(QLatin1StringView(digits, length));
        return;
    }
    if (value.isText()) {
        appendText(out, value.textView());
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
    {
        CsvText written(out);
        written.put(u'\uFEFF');
        ValueList headerCells;
        headerCells.reserve(size_t(headers.size()));
        for (const QString &header : headers)
            headerCells.emplace_back(header);
        appendLine(written, headerCells);
        for (const ValueList &row : rows)
            appendLine(written, row);
    }
    return out;
}

} // namespace kestrum
