#include "sync/pull_page_reader.h"

#include "core/json/value_builder.h"
#include "core/json/whole_document.h"

#include <simdjson.h>

#include <cstring>

namespace kestrum {

namespace {

namespace od = simdjson::ondemand;
using json::opensObject;
using json::readDocument;
using json::ValueBuilder;

// The nesting at which the members of the answer, the elements of its
// "items" and their members stand, counted as a reader building the whole
// answer counts it.
static_assert(PullPageReader::roomBehind >= qsizetype(simdjson::SIMDJSON_PADDING));

constexpr int answerMemberDepth = 0;
constexpr int itemDepth = 1;
constexpr int itemMemberDepth = 2;

// A string's text: where it stands when it has no escapes, otherwise
// unescaped by the parser.
bool readText(od::value &source, std::string_view &text)
{
    return ValueBuilder::plainString(source, text) || !source.get_string().get(text);
}

// Hands each member of the object to onMember(name, value), which tells
// whether to go on; false when a member is not valid JSON or onMember
// stops.
template<typename OnMember>
bool forEachMember(od::object &object, OnMember &&onMember)
{
    for (auto element : object) {
        od::field field;
        std::string_view name;
        if (std::move(element).get(field) || !ValueBuilder::memberName(field, name))
            return false;
        od::value value = field.value();
        if (!onMember(name, value))
            return false;
    }
    return true;
}

// Whether a string's JSON token holds a \u escape, which the parser may
// turn into bytes that are not UTF-8 (a lone surrogate).
bool hasUnicodeEscape(std::string_view token)
{
    for (size_t at = token.find('\\'); at != std::string_view::npos; at = token.find('\\', at + 2)) {
        if (at + 1 < token.size() && token[at + 1] == 'u')
            return true;
    }
    return false;
}

// The text of a JSON string from just after its opening quote, its simple
// escapes undone, into out; the place after its closing quote, or nothing
// when it holds anything else (a \u escape, a control character) or does
// not end. What it accepts is valid JSON that any reader reads the same.
const char *scanText(const char *at, const char *end, QByteArray &out)
{
    // Never longer than the rest of the text: written straight into the
    // buffer, then cut to its length.
    out.resize(end - at);
    char *to = out.data();
    while (at < end) {
        const char c = *at;
        if (c != '"' && c != '\\' && quint8(c) >= 0x20) {
            *to++ = c;
            ++at;
            continue;
        }
        if (c == '"') {
            out.truncate(to - out.constData());
            return at + 1;
        }
        if (c != '\\' || end - at < 2)
            return nullptr;
        switch (at[1]) {
        case '"': *to++ = '"'; break;
        case '\\': *to++ = '\\'; break;
        case '/': *to++ = '/'; break;
        case 'b': *to++ = '\b'; break;
        case 'f': *to++ = '\f'; break;
        case 'n': *to++ = '\n'; break;
        case 'r': *to++ = '\r'; break;
        case 't': *to++ = '\t'; break;
        default: return nullptr;
        }
        at += 2;
    }
    return nullptr;
}

// Whether the text at `at` starts with the literal; moves past it when so.
bool skipLiteral(const char *&at, const char *end, std::string_view literal)
{
    if (size_t(end - at) < literal.size() || std::memcmp(at, literal.data(), literal.size()) != 0)
        return false;
    at += literal.size();
    return true;
}

} // namespace

struct PullPageReader::Parts {
    od::parser answerParser;
    od::parser plaintextParser;
    ValueBuilder builder;
    // A plaintext copied with the room the parser reads past its end.
    QByteArray padded;
    QByteArray keyText;

    // The plaintext exactly as this program writes it, {"key":"..",
    // "json":".." or null} without white space, read in one pass. Its bytes
    // must be UTF-8, as a parser requires: a document that is not is left
    // to the parser, which refuses it, instead of passing on text nobody
    // can read back the same.
    bool readWrittenPlaintext(const QByteArray &utf8, QString &key, QByteArray &json, bool &jsonIsNull)
    {
        if (!simdjson::validate_utf8(utf8.constData(), size_t(utf8.size())))
            return false;
        const char *at = utf8.constData();
        const char *end = at + utf8.size();
        if (!skipLiteral(at, end, "{\"key\":\"") || !(at = scanText(at, end, keyText))
            || !skipLiteral(at, end, ",\"json\":"))
            return false;
        if (skipLiteral(at, end, "null}")) {
            jsonIsNull = true;
            json.resize(0);
        } else if (skipLiteral(at, end, "\"") && (at = scanText(at, end, json)) && skipLiteral(at, end, "}")) {
            jsonIsNull = false;
        } else {
            return false;
        }
        if (at != end)
            return false;
        key = textFromUtf8(keyText.constData(), keyText.size());
        return true;
    }

    // Reads a value the page does not use, as a tree of the answer would:
    // it must be valid all the same.
    bool skip(od::value source, int depth)
    {
        od::json_type type;
        if (source.type().get(type))
            return false;
        if (type == od::json_type::string) {
            std::string_view text;
            return readText(source, text);
        }
        Value dropped;
        return builder.nestedValue(source, depth, dropped);
    }

    bool readItem(od::value source, Item &item)
    {
        od::json_type type;
        if (source.type().get(type))
            return false;
        if (type != od::json_type::object)
            return skip(source, itemDepth);
        od::object object;
        if (source.get_object().get(object))
            return false;
        item.isObject = true;
        return forEachMember(object, [this, &item](std::string_view name, od::value &value) {
            if (name == "del") {
                Value deleted;
                if (!builder.nestedValue(value, itemMemberDepth, deleted))
                    return false;
                item.deleted = deleted.toBool();
                return true;
            }
            if (name != "blob")
                return skip(value, itemMemberDepth);
            od::json_type type;
            if (value.type().get(type))
                return false;
            if (type == od::json_type::string) {
                item.blobIsText = true;
                item.blobForm.clear();
                return readText(value, item.blobUtf8);
            }
            Value blob;
            if (!builder.nestedValue(value, itemMemberDepth, blob))
                return false;
            item.blobIsText = false;
            item.blobUtf8 = {};
            item.blobForm = blob.textForm();
            return true;
        });
    }
};

PullPageReader::PullPageReader() : m_parts(std::make_unique<Parts>()) {}

PullPageReader::~PullPageReader() = default;

bool PullPageReader::read(QByteArray utf8)
{
    m_items.clear();
    m_verifier.reset();
    m_seq.reset();
    m_more.reset();
    m_text = std::move(utf8);
    if (!opensObject(m_text))
        return false;
    // The items' texts point into the answer: it gets the parser's room
    // here when it has none, instead of being copied aside for the time of
    // the read.
    if (m_text.capacity() < m_text.size() + roomBehind)
        m_text.reserve(m_text.size() + roomBehind);
    bool itemsIsList = false;
    const bool valid = readDocument(m_parts->answerParser, m_text, [this, &itemsIsList](od::document &document) {
        od::object answer;
        if (document.get_object().get(answer))
            return false;
        return forEachMember(answer, [this, &itemsIsList](std::string_view name, od::value &value) {
            std::optional<Value> *kept = name == "verifier" ? &m_verifier
                                         : name == "seq"    ? &m_seq
                                         : name == "more"   ? &m_more
                                                            : nullptr;
            if (kept) {
                Value member;
                if (!m_parts->builder.nestedValue(value, answerMemberDepth, member))
                    return false;
                *kept = std::move(member);
                return true;
            }
            if (name != "items")
                return m_parts->skip(value, answerMemberDepth);
            // A repeated "items" counts by its last value.
            m_items.clear();
            od::json_type type;
            if (value.type().get(type))
                return false;
            itemsIsList = type == od::json_type::array;
            if (!itemsIsList)
                return m_parts->skip(value, answerMemberDepth);
            od::array items;
            if (value.get_array().get(items))
                return false;
            for (auto entry : items) {
                od::value source;
                if (entry.get(source))
                    return false;
                Item &item = m_items.emplace_back();
                if (!m_parts->readItem(source, item))
                    return false;
            }
            return true;
        });
    });
    if (!valid || !itemsIsList) {
        m_items.clear();
        return false;
    }
    return true;
}

bool PullPageReader::readDocumentPlaintext(const QByteArray &utf8, QString &key, QByteArray &json, bool &jsonIsNull)
{
    if (m_parts->readWrittenPlaintext(utf8, key, json, jsonIsNull))
        return true;
    if (!opensObject(utf8))
        return false;
    const QByteArray *text = &utf8;
    if (utf8.capacity() < utf8.size() + qsizetype(simdjson::SIMDJSON_PADDING)) {
        QByteArray &padded = m_parts->padded;
        padded.resize(0); // keeps its room, unlike clear()
        padded.reserve(utf8.size() + qsizetype(simdjson::SIMDJSON_PADDING));
        padded.append(utf8);
        text = &padded;
    }
    return readDocument(m_parts->plaintextParser, *text, [&](od::document &document) {
        od::object object;
        if (document.get_object().get(object))
            return false;
        std::string_view keyText;
        std::string_view jsonText;
        bool sawKey = false;
        bool sawJson = false;
        bool jsonIsText = false;
        const bool shaped = forEachMember(object, [&](std::string_view name, od::value &value) {
            od::json_type type;
            if (value.type().get(type))
                return false;
            const bool isKey = name == "key";
            if (!isKey && name != "json")
                return false;
            if (type == od::json_type::null && !isKey) {
                bool isNull = false;
                if (value.is_null().get(isNull) || !isNull)
                    return false;
                jsonIsText = false;
                sawJson = true;
                return true;
            }
            std::string_view member;
            if (type != od::json_type::string || hasUnicodeEscape(value.raw_json_token()) || !readText(value, member))
                return false;
            if (isKey) {
                keyText = member;
                sawKey = true;
            } else {
                jsonText = member;
                jsonIsText = true;
                sawJson = true;
            }
            return true;
        });
        if (!shaped || !sawKey || !sawJson)
            return false;
        key = textFromUtf8(keyText.data(), qsizetype(keyText.size()));
        jsonIsNull = !jsonIsText;
        json.resize(0); // keeps its room, unlike clear()
        if (jsonIsText)
            json.append(jsonText.data(), qsizetype(jsonText.size()));
        return true;
    });
}

} // namespace kestrum
