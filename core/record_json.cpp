#include "core/record_json.h"

#include "core/json/json_writer.h"
#include "core/record.h"

namespace kestrum {

void appendRecordJson(QByteArray &out, const Record &record)
{
    out.append("{\"id\":", 6);
    appendJson(out, Value(record.id));
    for (const auto &[key, value] : record.values) {
        if (key == QLatin1String("id"))
            continue; // the record's own id is the one written
        out.append(',');
        appendJson(out, Value(key));
        out.append(':');
        appendJson(out, value);
    }
    out.append('}');
}

} // namespace kestrum
