// The bytes of a part as well-formed UTF-8, piece by piece: a workbook part
// is read as UTF-8 whatever its declaration says, and what is not UTF-8 is
// replaced before the XML pass sees it.
#pragma once

#include "exchange/xlsx/xml_byte_source.h"

#include <QByteArray>

namespace kestrum {

// Wraps the source of a part. Each piece it hands out is well-formed UTF-8
// and ends at a character's end. Each maximal ill-formed subpart becomes
// one U+FFFD, the practice the Unicode Standard recommends (chapter 3,
// "U+FFFD Substitution of Maximal Subparts") and that Python's and ICU's
// decoders follow: "E2 82" before a "<" is one U+FFFD, "ED A0 80" (an
// encoded surrogate) three, "C0 80" two.
class Utf8RepairingSource : public XmlByteSource {
public:
    explicit Utf8RepairingSource(XmlByteSource &source) : m_source(source) {}

    // Room must be at least four bytes, the longest character.
    qsizetype read(char *into, qsizetype room) override;

    // Where the well-formed UTF-8 at p ends: the first byte of an
    // ill-formed sequence or of a character cut by end.
    static const char *wellFormedEnd(const char *p, const char *end);

private:
    qsizetype readRepairing(char *into, qsizetype room);
    bool readMoreRaw();

    XmlByteSource &m_source;
    bool m_sourceEnded = false;
    // Raw bytes read but not handed out yet, from the first one that was
    // not well formed.
    QByteArray m_pending;
    qsizetype m_pendingAt = 0;
};

} // namespace kestrum
