// Reads a page of a sync pull straight from the answer's bytes, and the
// plaintexts of its blobs, without building a tree of values for either: a
// device joining a large shop reads tens of thousands of items.
#pragma once

#include "core/value.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace kestrum {

class PullPageReader {
public:
    // One element of the page's "items", as the pull uses it.
    struct Item {
        // False when the element is not an object (nothing else is set).
        bool isObject = false;
        // Its last "del" member is true.
        bool deleted = false;
        // Its last "blob" member is a text: blobUtf8 holds it (valid
        // UTF-8, unescaped). Otherwise blobForm holds the text form of
        // whatever stands there (empty when there is none).
        bool blobIsText = false;
        std::string_view blobUtf8;
        QString blobForm;
    };

    // The room an answer's buffer should have beyond its bytes: the parser
    // reads a little past the end, and with this room it reads the answer
    // where it lies instead of a copy.
    static constexpr qsizetype roomBehind = 64;

    PullPageReader();
    ~PullPageReader();
    PullPageReader(const PullPageReader &) = delete;
    PullPageReader &operator=(const PullPageReader &) = delete;

    // Reads an answer in UTF-8: whether it is one valid JSON object whose
    // "items" member is a list, as a tree of it would tell (a repeated
    // member counts by its last value, nesting is bounded the same way).
    // What a read found stays until the next read.
    bool read(QByteArray utf8);

    const std::vector<Item> &items() const { return m_items; }
    // The answer's members of these names (the last one when repeated), or
    // nothing when it has none.
    const std::optional<Value> &verifier() const { return m_verifier; }
    const std::optional<Value> &seq() const { return m_seq; }
    const std::optional<Value> &more() const { return m_more; }

    // The plaintext of a document's blob when it is an object of texts
    // named "key" and "json" (json may also be null) and nothing else: the
    // key, and the json text's exact UTF-8 bytes (empty and jsonIsNull set
    // for null). False for any other text, valid or not, and for texts with
    // \u escapes: those are left to a reader that builds their values.
    bool readDocumentPlaintext(const QByteArray &utf8, QString &key, QByteArray &json, bool &jsonIsNull);

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
    QByteArray m_text; // the answer the items' texts point into
    std::vector<Item> m_items;
    std::optional<Value> m_verifier;
    std::optional<Value> m_seq;
    std::optional<Value> m_more;
};

} // namespace kestrum
