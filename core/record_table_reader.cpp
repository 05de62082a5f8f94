#include "core/record_table_reader.h"

#include <algorithm>
#include <cstring>

namespace kestrum {

RecordPtr recordOfElement(const QString &tableKey, std::optional<Value> &id, ValueMap &members)
{
    static const QString nullId = QStringLiteral("null");
    auto record = std::make_shared<Record>();
    record->table = tableKey;
    record->id = id && !id->isNone() ? id->textForm() : nullId;
    record->values = std::move(members);
    return record;
}

RecordTableReader::RecordTableReader(QString tableKey)
    : m_tableKey(std::move(tableKey)),
      m_reader([this](std::optional<Value> &id, ValueMap &members) {
          m_table->put(recordOfElement(m_tableKey, id, members));
      })
{
}

void RecordTableReader::begin(qint64 size)
{
    m_documentSize = size;
    m_reader.expectSize(size_t(size));
}

char *RecordTableReader::space(qsizetype size)
{
    return m_reader.space(size_t(size));
}

bool RecordTableReader::take(qsizetype count)
{
    if (!m_reader.take(size_t(count)))
        return false;
    if (!m_reserved && m_reader.elementsRead() > 0)
        reserveForDocument();
    return true;
}

bool RecordTableReader::finish()
{
    m_finished = m_reader.finish();
    return m_finished;
}

// The number of records is not known before the end; the first elements
// read tell how many bytes a record takes, which sizes the table once for
// the whole document (with a little room to spare) instead of growing it
// step by step.
void RecordTableReader::reserveForDocument()
{
    m_reserved = true;
    const double perElement = double(m_reader.bytesRead()) / double(m_reader.elementsRead());
    if (m_documentSize <= 0 || perElement <= 0)
        return;
    const double expected = double(m_documentSize) / perElement * 1.05 + 16;
    m_table->reserve(int(std::min(expected, double(maxDocumentBytes / 2))));
}

} // namespace kestrum
