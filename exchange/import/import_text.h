// The text of an imported text file: UTF-8 (with or without its byte-order
// mark), UTF-16 little-endian after FF FE, or a Windows spreadsheet's
// single-byte text when the bytes are not valid UTF-8.
#pragma once

#include <QByteArray>
#include <QString>

namespace kestrum {

// Never fails: bytes that are not valid UTF-8 are read as Windows-1252,
// whose five undefined bytes keep their Latin-1 meaning.
QString decodeImportText(const QByteArray &bytes);

} // namespace kestrum
