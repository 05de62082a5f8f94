// A record in its stored JSON form, written straight onto a buffer: the
// one writer of record objects for the table documents and for backups.
#pragma once

#include <QByteArray>

#include <memory>
#include <vector>

namespace kestrum {

struct Record;

// Appends the record as a compact JSON object: "id" first (the record's
// own id), then every value in order, each in its stored form.
void appendRecordJson(QByteArray &out, const Record &record);

// Appends the records from index from up to (not including) to as elements
// of one JSON array: a comma before each but the list's first, so that a
// long list can be written in several calls.
void appendRecordsJson(QByteArray &out, const std::vector<std::shared_ptr<Record>> &records, size_t from, size_t to);

// Appends the whole list as a compact JSON array: a table document, or a
// table of a backup.
void appendTableJson(QByteArray &out, const std::vector<std::shared_ptr<Record>> &records);

} // namespace kestrum
