// The lower-cased texts that a record list searches (each record's title
// and the display text of every field), made once per table into one flat
// buffer and kept for as long as nothing they are made from changes: the
// table's records, the tables its references show titles of, the settings
// and the language. One set per store, shared by every list screen.
#pragma once

#include "core/definition/table_definition.h"
#include "core/record.h"
#include "core/value.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QTimer;

namespace kestrum {

class RecordStore;

// What one table's texts were made from.
struct SearchTextsKey {
    std::vector<quint64> revisions; // the table and the tables it shows titles of
    ValueMap settings;
    QString language;
    bool operator==(const SearchTextsKey &other) const
    {
        return revisions == other.revisions && settings == other.settings && language == other.language;
    }
};

// The texts of one table: for each record in table order, its lower-cased
// title and field texts, each followed by U+0000.
struct TableSearchTexts {
    SearchTextsKey key;
    std::vector<RecordPtr> records;
    QString text;
    std::vector<qsizetype> ends; // where each record's texts end

    QStringView textsOf(size_t index) const
    {
        const qsizetype start = index == 0 ? 0 : ends[index - 1];
        return QStringView(text).mid(start, ends[index] - start);
    }
    // The positions (in table order) of the records one of whose texts
    // holds the lower-cased needle: among all records, or among those
    // given (ascending). The needle holds no U+0000.
    std::vector<uint32_t> matching(QStringView needle) const;
    std::vector<uint32_t> matching(QStringView needle, const std::vector<uint32_t> &among) const;
};

class SearchTexts : public QObject {
    Q_OBJECT
public:
    // The texts kept for the store, made on first use.
    static SearchTexts &of(RecordStore &store);

    explicit SearchTexts(RecordStore &store);
    ~SearchTexts() override;

    // Makes the texts of the table (or of every table of the definition)
    // that are missing or out of date, in short slices while the UI is idle.
    void prepare(const TableDefinition &table);
    void prepareAll();
    // The same, with this table's texts made before any other's: a list
    // being shown wants its own first.
    void prepareFirst(const TableDefinition &table);
    bool isMaking(const TableDefinition &table) const;

    // The table's texts as the store is now, made at once for what is
    // missing. Valid until the next change of the store.
    std::shared_ptr<const TableSearchTexts> current(const TableDefinition &table);

    // Whether the lower-cased needle occurs in the record's lower-cased title
    // or in the lower-cased display text of one of its fields, worked out
    // from the record alone.
    static bool recordMatches(RecordStore &store, const TableDefinition &table, const Record &record,
                              const QString &needle);

private:
    struct Making;

    SearchTextsKey keyOf(const TableDefinition &table);
    Making &makingOf(const TableDefinition &table);
    // Makes texts until done or until the time in milliseconds (negative:
    // no limit) has passed; true when done.
    bool makeSome(Making &making, qint64 budgetMs);
    void makeSlice();

    RecordStore &m_store;
    std::vector<std::unique_ptr<Making>> m_tables;
    QTimer *m_timer = nullptr;
};

} // namespace kestrum
