// Run by scripts/fuzz-json-reader.py, never by CTest: reads store documents
// from standard input, each as "<length>\n<bytes>", reads each one as a
// table document piece by piece (pieces of a random size) and whole, and
// prints one line per document: "invalid", or "ok" and then every object
// element of the array as its id and members in a plain form the script
// compares with Python's own JSON reader. "whole-differs" flags a document
// that the whole-text reader reads otherwise than the piecewise one.
#include "core/json/json_reader.h"
#include "core/json/record_array_reader.h"

#include <QRandomGenerator>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

using namespace kestrum;

namespace {

void describe(std::string &out, const Value &value);

void describeMembers(std::string &out, const ValueMap &members)
{
    out += '{';
    bool first = true;
    for (const auto &[key, item] : members) {
        if (!first)
            out += ',';
        first = false;
        describe(out, Value(key));
        out += ':';
        describe(out, item);
    }
    out += '}';
}

// None "N", true "T", false "F", a whole number "i" and its digits, a
// double "d" and its 16 hex digits of bits, a text "s" and its UTF-16 units
// in hex (4 digits each) between quotes, lists and maps in brackets.
void describe(std::string &out, const Value &value)
{
    char buffer[32];
    switch (value.kind()) {
    case Value::Kind::None: out += 'N'; return;
    case Value::Kind::Bool: out += value.toBool() ? 'T' : 'F'; return;
    case Value::Kind::Integer:
        std::snprintf(buffer, sizeof buffer, "i%lld", static_cast<long long>(value.toInteger()));
        out += buffer;
        return;
    case Value::Kind::Double: {
        const double number = value.toDouble();
        quint64 bits;
        std::memcpy(&bits, &number, sizeof bits);
        std::snprintf(buffer, sizeof buffer, "d%016llx", static_cast<unsigned long long>(bits));
        out += buffer;
        return;
    }
    case Value::Kind::Text:
    case Value::Kind::Date: {
        const QString text = value.textForm();
        out += "s\"";
        for (const QChar c : text) {
            std::snprintf(buffer, sizeof buffer, "%04x", unsigned(c.unicode()));
            out += buffer;
        }
        out += '"';
        return;
    }
    case Value::Kind::List: {
        out += '[';
        bool first = true;
        for (const Value &item : value.list()) {
            if (!first)
                out += ',';
            first = false;
            describe(out, item);
        }
        out += ']';
        return;
    }
    case Value::Kind::Map: describeMembers(out, value.map()); return;
    }
}

void describeRecord(std::string &out, const std::optional<Value> &id, const ValueMap &members)
{
    out += ' ';
    if (id)
        describe(out, *id);
    else
        out += '-';
    describeMembers(out, members);
}

} // namespace

int main()
{
    std::ios::sync_with_stdio(false);
    QRandomGenerator random(20261217);
    std::string lengthLine;
    while (std::getline(std::cin, lengthLine)) {
        const size_t length = std::stoul(lengthLine);
        QByteArray bytes(qsizetype(length), Qt::Uninitialized);
        std::cin.read(bytes.data(), std::streamsize(length));

        std::string pieces;
        RecordArrayReader reader([&pieces](std::optional<Value> &id, ValueMap &members) {
            describeRecord(pieces, id, members);
        });
        reader.expectSize(length);
        const size_t pieceSize = random.bounded(4) == 0 ? 65536 : 1 + random.bounded(200);
        bool ok = true;
        for (size_t at = 0; at < length && ok; at += pieceSize) {
            const size_t count = std::min(pieceSize, length - at);
            std::memcpy(reader.space(count), bytes.constData() + at, count);
            ok = reader.take(count);
        }
        ok = ok && reader.finish();

        std::string whole;
        const std::optional<Value> parsed = parseJson(bytes);
        const bool wholeOk = parsed && parsed->isList();
        if (wholeOk) {
            for (const Value &element : parsed->list()) {
                if (!element.isMap())
                    continue;
                ValueMap members = element.map();
                std::optional<Value> id;
                if (const Value *found = members.find(QStringLiteral("id"))) {
                    id = *found;
                    members.remove(QStringLiteral("id"));
                }
                describeRecord(whole, id, members);
            }
        }
        if (ok != wholeOk || (ok && whole != pieces))
            std::cout << "whole-differs ";
        if (ok)
            std::cout << "ok" << pieces << '\n';
        else
            std::cout << "invalid\n";
    }
    return 0;
}
