// One pass over an XML part as its bytes arrive, without a document tree:
// the workbook's parts can expand to hundreds of megabytes, and a tree of
// them costs many times their text. The bytes are read as UTF-8 whatever
// the declaration says; the pass refuses what a conforming XML 1.0 parser
// with namespaces refuses and hands elements and decoded text to a handler,
// in time proportional to the bytes of each construct.
#pragma once

#include "exchange/xlsx/xml_byte_source.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstring>
#include <exception>
#include <optional>
#include <vector>

namespace kestrum {

// The part is not well-formed XML.
class MalformedXml : public std::exception {
public:
    const char *what() const noexcept override { return "malformed XML"; }
};

// One start tag as the handler sees it; valid only during the call.
class XmlStartTag {
public:
    // The first attributes as read; the rest are found again from where
    // their names start, so a tag of millions of attributes costs a few
    // bytes per attribute.
    struct Attribute {
        QByteArrayView name;
        QByteArrayView raw;
        bool plain = true; // no reference or white space to rewrite
    };
    static constexpr qsizetype keptAttributes = 8;

    QByteArrayView name;      // as written, with any prefix
    QByteArrayView localName; // without the prefix
    int depth = 0;            // the root element is at 0

    qsizetype attributeCount() const { return m_count; }
    QByteArrayView attributeName(qsizetype index) const
    {
        return index < keptAttributes ? m_kept[index].name : farAttributeName(index);
    }
    // The value of an attribute, references decoded and white space
    // normalised; scratch holds it when it had to be rewritten.
    QByteArrayView attributeValue(qsizetype index, QByteArray &scratch) const
    {
        return index < keptAttributes && m_kept[index].plain ? m_kept[index].raw : rewrittenValue(index, scratch);
    }
    // The value of the attribute of that exact qualified name, or nothing.
    std::optional<QByteArrayView> value(QByteArrayView qualifiedName, QByteArray &scratch) const;

private:
    friend class XmlScanner;
    Attribute attribute(qsizetype index) const;
    QByteArrayView farAttributeName(qsizetype index) const;
    QByteArrayView rewrittenValue(qsizetype index, QByteArray &scratch) const;

    const char *m_start = nullptr; // the tag's '<'
    const char *m_end = nullptr;   // just after its '>'
    qsizetype m_count = 0;
    const Attribute *m_kept = nullptr;
    // Where each attribute's name starts, from the tag's '<', past the
    // kept ones.
    const std::vector<quint32> *m_attributeStarts = nullptr;
};

// Whether the name is exactly the word; inline, since tags are compared
// by name millions of times in a large sheet.
template<qsizetype N>
inline bool isNamed(QByteArrayView name, const char (&word)[N])
{
    return name.size() == N - 1 && std::memcmp(name.data(), word, N - 1) == 0;
}

class XmlHandler {
public:
    virtual ~XmlHandler() = default;
    virtual void startElement(const XmlStartTag &tag) = 0;
    virtual void endElement(int depth) = 0;
    // Character data (text and CDATA), decoded, in pieces; called only
    // while wantsText is set.
    virtual void text(QByteArrayView) {}
    bool wantsText = false;
};

// Reads the whole part, each ill-formed UTF-8 sequence read as U+FFFD
// (see Utf8RepairingSource). Throws MalformedXml, ImportError for a
// document type or entity declaration anywhere in the bytes (which wins
// over any other fault of the part), and whatever the source or the
// handler throw. Elements are told by their local name; a prefix must be
// bound by a namespace declaration in scope.
void scanXml(XmlByteSource &source, XmlHandler &handler);

// Elements nested deeper than this are refused: no spreadsheet program
// comes near it, and the open elements would otherwise cost memory.
inline constexpr int xmlDepthLimit = 1024;

} // namespace kestrum
