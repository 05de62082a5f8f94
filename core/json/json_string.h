// A JSON string written straight from UTF-8 bytes, byte for byte as the
// store's JSON writer writes the same text: for texts that are already
// UTF-8 (a document's content inside a sync blob) and would otherwise be
// decoded only to be encoded again.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace kestrum {

// Appends the quoted, escaped JSON string of the UTF-8 text: the same bytes
// as appendJson of the text decoded with QString::fromUtf8. Bytes that are
// not valid UTF-8 take that general road, so they too come out the same.
void appendJsonString(QByteArray &out, QByteArrayView utf8);

} // namespace kestrum
