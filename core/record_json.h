// A record in its stored JSON form, written straight onto a buffer: the
// one writer of record objects for the table documents and for backups.
#pragma once

#include <QByteArray>

namespace kestrum {

struct Record;

// Appends the record as a compact JSON object: "id" first (the record's
// own id), then every value in order, each in its stored form.
void appendRecordJson(QByteArray &out, const Record &record);

} // namespace kestrum
