// Builds a table from its document's bytes as they are read, piece by
// piece, holding neither the whole file nor a parse of it.
#pragma once

#include "core/file_store.h"
#include "core/json/record_array_reader.h"
#include "core/record_table.h"

#include <QString>

#include <memory>

namespace kestrum {

// The record that an element of a table document holds, as the reader
// makes it: its "id" member apart (the text "null" when it has none or a
// null one), its other members as the values.
RecordPtr recordOfElement(const QString &tableKey, std::optional<Value> &id, ValueMap &members);

// Reads the records of a table document as readRecordTable describes them.
class RecordTableReader : public DocumentSink {
public:
    explicit RecordTableReader(QString tableKey);

    void begin(qint64 size) override;
    char *space(qsizetype size) override;
    bool take(qsizetype count) override;
    bool finish() override;

    // The table once finish() found the document valid; nothing otherwise.
    std::shared_ptr<RecordTable> table() const { return m_finished ? m_table : nullptr; }

private:
    void reserveForDocument();

    QString m_tableKey;
    std::shared_ptr<RecordTable> m_table = std::make_shared<RecordTable>();
    RecordArrayReader m_reader;
    qint64 m_documentSize = 0;
    bool m_reserved = false;
    bool m_finished = false;
};

} // namespace kestrum
