/*
 * Appends JSON to the caller's buffer without clearing it; a table is the full record range in
 * brackets.
 */
#include "core/record_json.h"

#include "core/json/json_writer.h"
#include "core/record.h"

namespace kestrum {

void appendRecordJson(QByteArray &out, const Record &record)
{
    out.append("{\"id\":", 6);
    appendJsonText(out, record.id);
    for (const auto &[key, value] : record.values) {
        if (key == QLatin1String("id"))
            continue; // the record's own id is the one written
        // The id is already written, so each further member takes a leading comma.
        out.append(',');
        appendJsonText(out, key);
        out.append(':');
        appendJson(out, value);
    }
    out.append('}');
}

void appendRecordsJson(QByteArray &out, const std::vector<RecordPtr> &records, size_t from, size_t to)
{
    for (size_t r = from; r < to; ++r) {
        // Tests the list index, not from: a slice starting at 256 begins with the comma that
        // separates it from record 255.
        if (r > 0)
            out.append(',');
        appendRecordJson(out, *records[r]);
    }
}

void appendTableJson(QByteArray &out, const std::vector<RecordPtr> &records)
{
    out.append('[');
    appendRecordsJson(out, records, 0, records.size());
    out.append(']');
}

} // namespace kestrum
