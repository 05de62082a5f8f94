#include "screens/search_texts.h"

#include "core/record_store.h"
#include "core/text.h"
#include "core/translations.h"

#include <QElapsedTimer>
#include <QHash>
#include <QTimer>

#include <algorithm>
#include <bit>
#include <type_traits>
#include <unordered_map>

namespace kestrum {

namespace {

// Ends every text of a record; no text typed into a search field holds it.
constexpr QChar textEnd(u'\0');

// Records made into texts between two looks at the clock.
constexpr size_t recordsPerStep = 256;

// Field types whose display text is made from the stored value alone (and
// the settings, the language and, for a reference, the record it names,
// none of which change while the texts are kept).
bool textFollowsValueAlone(FieldType type)
{
    switch (type) {
    case FieldType::number:
    case FieldType::money:
    case FieldType::percent:
    case FieldType::date:
    case FieldType::choice:
    case FieldType::ref:
    case FieldType::toggle:
        return true;
    case FieldType::text:
    case FieldType::multiline:
    case FieldType::phone:
    case FieldType::email:
        return false;
    }
    return false;
}

// The table and every table whose record titles its texts show, through
// references, in a fixed order.
QStringList dependencyTables(const AppDefinition &definition, const TableDefinition &table)
{
    QStringList keys{table.key};
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const TableDefinition *shown = definition.findTable(keys[i]);
        if (!shown)
            continue;
        for (const FieldDefinition &field : shown->fields) {
            if (field.type == FieldType::ref && field.refTable && !keys.contains(*field.refTable))
                keys.append(*field.refTable);
        }
    }
    return keys;
}

// Appends the field's display text when it is the stored text itself (a
// text, phone or e-mail field holding a text that is not empty), read in
// place instead of copied into a string of its own; false, appending
// nothing, for any other field or value.
bool appendStoredText(QString &out, const Record &record, const FieldDefinition &field)
{
    if (textFollowsValueAlone(field.type) || field.key == QLatin1String("number"))
        return false;
    const Value *stored = record.values.find(field.key);
    if (!stored || !stored->isText())
        return false;
    const QAnyStringView text = stored->textView();
    if (text.isEmpty())
        return false;
    text.visit([&out](auto view) {
        if constexpr (std::is_same_v<decltype(view), QUtf8StringView>)
            out.append(QString::fromUtf8(view.data(), view.size()));
        else
            out.append(view);
    });
    return true;
}

} // namespace

std::vector<uint32_t> TableSearchTexts::matching(QStringView needle) const
{
    // One sweep over the whole buffer: a hit is in one text of one record,
    // since the needle holds no text end; the search goes on after that
    // record.
    std::vector<uint32_t> found;
    const QStringView all(text);
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = all.indexOf(needle, from);
        if (at < 0)
            break;
        const auto index = size_t(std::upper_bound(ends.begin(), ends.end(), at) - ends.begin());
        found.push_back(uint32_t(index));
        from = ends[index];
    }
    return found;
}

std::vector<uint32_t> TableSearchTexts::matching(QStringView needle, const std::vector<uint32_t> &among) const
{
    std::vector<uint32_t> found;
    for (const uint32_t index : among) {
        if (textsOf(index).contains(needle))
            found.push_back(index);
    }
    return found;
}

// The texts of one table being made, and the last ones made.
struct SearchTexts::Making {
    const TableDefinition *table = nullptr;
    // The field that titles the table's records, when it is one of its
    // own fields.
    const FieldDefinition *titleField = nullptr;
    QStringList dependencies;
    std::shared_ptr<const TableSearchTexts> done;

    bool active = false;
    std::shared_ptr<TableSearchTexts> next;
    size_t cursor = 0;
    // Earlier texts of the same table whose records' texts still hold: only
    // the table's own records changed. A record kept from then is the same
    // object, and its texts are copied.
    std::shared_ptr<const TableSearchTexts> reuse;
    size_t reuseCursor = 0;
    QHash<const Record *, uint32_t> reuseIndex;
    // Texts not yet lower-cased: made for a run of records, then lower-cased
    // together into the buffer.
    QString raw;
    std::vector<qsizetype> rawEnds;

    // Per field, the display text of each stored value met, for the field
    // types whose text follows the value alone: thousands of records share
    // a customer, a date or a price. A text value is first found by the
    // address of its characters (records loaded together share them), then
    // by its content; numbers by kind and bits.
    struct FieldTexts {
        std::unordered_map<const void *, std::pair<qsizetype, QString>> byAddress;
        QHash<QString, QString> byContent;
        std::unordered_map<quint64, QString> byNumber[3];
    };
    std::vector<FieldTexts> fieldTexts;

    void stop()
    {
        active = false;
        next.reset();
        reuse.reset();
        reuseIndex.clear();
        raw = QString();
        rawEnds.clear();
        fieldTexts.clear();
    }
};

SearchTexts &SearchTexts::of(RecordStore &store)
{
    if (auto *kept = store.findChild<SearchTexts *>(QString(), Qt::FindDirectChildrenOnly))
        return *kept;
    return *new SearchTexts(store);
}

SearchTexts::SearchTexts(RecordStore &store)
    : QObject(&store), m_store(store)
{
    m_timer = new QTimer(this);
    m_timer->setInterval(0);
    connect(m_timer, &QTimer::timeout, this, &SearchTexts::makeSlice);
}

SearchTexts::~SearchTexts() = default;

SearchTextsKey SearchTexts::keyOf(const TableDefinition &table)
{
    Making &making = makingOf(table);
    SearchTextsKey key;
    RecordDatabase &data = m_store.database();
    key.revisions.reserve(size_t(making.dependencies.size()));
    for (const QString &dependency : making.dependencies)
        key.revisions.push_back(data.table(dependency).revision());
    key.settings = data.settings;
    key.language = Translations::instance().currentLanguage();
    return key;
}

SearchTexts::Making &SearchTexts::makingOf(const TableDefinition &table)
{
    for (const auto &making : m_tables) {
        if (making->table == &table)
            return *making;
    }
    auto making = std::make_unique<Making>();
    making->table = &table;
    making->dependencies = dependencyTables(m_store.appDefinition(), table);
    if (table.titleFieldKey)
        making->titleField = table.field(*table.titleFieldKey);
    m_tables.push_back(std::move(making));
    return *m_tables.back();
}

void SearchTexts::prepare(const TableDefinition &table)
{
    Making &making = makingOf(table);
    const SearchTextsKey key = keyOf(table);
    if (making.done && making.done->key == key)
        return;
    if (making.active && making.next->key == key)
        return;
    making.stop();
    making.active = true;
    making.next = std::make_shared<TableSearchTexts>();
    making.next->key = key;
    making.next->records = m_store.database().records(table.key);
    making.next->ends.reserve(making.next->records.size());
    making.cursor = 0;
    // Only the table's own records changed: texts of records kept from the
    // last time are copied instead of made again.
    if (making.done && !making.done->key.revisions.empty() && making.done->key.settings == key.settings
        && making.done->key.language == key.language
        && std::equal(making.done->key.revisions.begin() + 1, making.done->key.revisions.end(),
                      key.revisions.begin() + 1, key.revisions.end())) {
        making.reuse = making.done;
        making.reuseCursor = 0;
        making.next->text.reserve(making.done->text.size() + 64);
    }
    making.fieldTexts.resize(table.fields.size());
    if (!m_timer->isActive())
        m_timer->start();
}

void SearchTexts::prepareAll()
{
    for (const TableDefinition &table : m_store.appDefinition().tables)
        prepare(table);
}

void SearchTexts::prepareFirst(const TableDefinition &table)
{
    prepare(table);
    const auto found = std::find_if(m_tables.begin(), m_tables.end(),
                                    [&table](const auto &making) { return making->table == &table; });
    std::rotate(m_tables.begin(), found, found + 1);
}

bool SearchTexts::isMaking(const TableDefinition &table) const
{
    for (const auto &making : m_tables) {
        if (making->table == &table)
            return making->active;
    }
    return false;
}

std::shared_ptr<const TableSearchTexts> SearchTexts::current(const TableDefinition &table)
{
    prepare(table);
    Making &making = makingOf(table);
    if (making.active)
        makeSome(making, -1);
    return making.done;
}

bool SearchTexts::makeSome(Making &making, qint64 budgetMs)
{
    QElapsedTimer clock;
    clock.start();
    TableSearchTexts &next = *making.next;
    const TableDefinition &table = *making.table;
    const size_t fieldCount = table.fields.size();

    const auto fieldText = [&](const Record &record, size_t fieldIndex) -> QString {
        const FieldDefinition &field = table.fields[fieldIndex];
        const Value *stored = record.values.find(field.key);
        // The record's number is read from the record itself, whatever its type.
        if (!stored || !textFollowsValueAlone(field.type) || field.key == QLatin1String("number"))
            return m_store.fieldText(record, field.key);
        Making::FieldTexts &known = making.fieldTexts[fieldIndex];
        int numberKind = -1;
        quint64 bits = 0;
        switch (stored->kind()) {
        case Value::Kind::Bool:
            numberKind = 0;
            bits = stored->toBool() ? 1 : 0;
            break;
        case Value::Kind::Integer:
            numberKind = 1;
            bits = quint64(stored->toInteger());
            break;
        case Value::Kind::Double:
            // By its bits, so 0.0 and -0.0 stay apart.
            numberKind = 2;
            bits = std::bit_cast<quint64>(stored->toDouble());
            break;
        case Value::Kind::Text: {
            const QString &value = stored->text();
            if (const auto found = known.byAddress.find(value.constData());
                found != known.byAddress.end() && found->second.first == value.size()) {
                // The same characters, so the same text: the records that
                // hold them live as long as the making.
                return found->second.second;
            }
            QString shown;
            if (const auto found = known.byContent.constFind(value); found != known.byContent.cend()) {
                shown = *found;
            } else {
                shown = m_store.fieldText(record, field.key);
                known.byContent.insert(value, shown);
            }
            if (!value.isEmpty())
                known.byAddress.insert_or_assign(value.constData(), std::pair(value.size(), shown));
            return shown;
        }
        case Value::Kind::None:
        case Value::Kind::Date:
        case Value::Kind::List:
        case Value::Kind::Map:
            return m_store.fieldText(record, field.key);
        }
        auto &numbers = known.byNumber[numberKind];
        if (const auto found = numbers.find(bits); found != numbers.end())
            return found->second;
        QString shown = m_store.fieldText(record, field.key);
        numbers.emplace(bits, shown);
        return shown;
    };

    // Lower-cases the texts made since the last flush into the buffer. Only
    // U+0130 lower-cases into more than one character; should one occur,
    // each record is lower-cased alone so that its end stays known.
    const auto flush = [&] {
        if (making.rawEnds.empty())
            return;
        const qsizetype base = next.text.size();
        const QString lowered = lowerCased(making.raw);
        if (lowered.size() == making.raw.size()) {
            next.text.append(lowered);
            for (const qsizetype end : making.rawEnds)
                next.ends.push_back(base + end);
        } else {
            qsizetype start = 0;
            for (const qsizetype end : making.rawEnds) {
                next.text.append(lowerCased(making.raw.mid(start, end - start)));
                next.ends.push_back(next.text.size());
                start = end;
            }
        }
        making.raw.resize(0);
        making.rawEnds.clear();
    };

    const auto reusedIndex = [&](const Record *record) -> std::optional<uint32_t> {
        const TableSearchTexts &reuse = *making.reuse;
        if (making.reuseCursor < reuse.records.size() && reuse.records[making.reuseCursor].get() == record)
            return uint32_t(making.reuseCursor++);
        if (making.reuseIndex.isEmpty()) {
            making.reuseIndex.reserve(qsizetype(reuse.records.size()));
            for (size_t i = 0; i < reuse.records.size(); ++i)
                making.reuseIndex.insert(reuse.records[i].get(), uint32_t(i));
        }
        const auto found = making.reuseIndex.constFind(record);
        if (found == making.reuseIndex.cend())
            return std::nullopt;
        making.reuseCursor = *found + 1;
        return *found;
    };

    while (making.cursor < next.records.size()) {
        const size_t stepEnd = std::min(next.records.size(), making.cursor + recordsPerStep);
        for (; making.cursor < stepEnd; ++making.cursor) {
            const Record &record = *next.records[making.cursor];
            if (making.reuse) {
                if (const std::optional<uint32_t> kept = reusedIndex(&record)) {
                    flush();
                    next.text.append(making.reuse->textsOf(*kept));
                    next.ends.push_back(next.text.size());
                    continue;
                }
            }
            if (!(making.titleField && appendStoredText(making.raw, record, *making.titleField)))
                making.raw.append(m_store.recordTitle(&record));
            making.raw.append(textEnd);
            for (size_t field = 0; field < fieldCount; ++field) {
                if (!appendStoredText(making.raw, record, table.fields[field]))
                    making.raw.append(fieldText(record, field));
                making.raw.append(textEnd);
            }
            making.rawEnds.push_back(making.raw.size());
        }
        flush();
        if (budgetMs >= 0 && clock.elapsed() >= budgetMs)
            return false;
    }
    flush();
    making.done = std::move(making.next);
    making.stop();
    return true;
}

void SearchTexts::makeSlice()
{
    // A few milliseconds of work per turn of the event loop, one table at a
    // time; a table whose texts went out of date meanwhile starts again.
    for (const auto &making : m_tables) {
        if (!making->active)
            continue;
        if (!(making->next->key == keyOf(*making->table))) {
            const TableDefinition &table = *making->table;
            making->stop();
            prepare(table);
        }
        makeSome(*making, 8);
        return;
    }
    m_timer->stop();
}

bool SearchTexts::recordMatches(RecordStore &store, const TableDefinition &table, const Record &record,
                                const QString &needle)
{
    if (lowerCased(store.recordTitle(&record)).contains(needle))
        return true;
    for (const FieldDefinition &field : table.fields) {
        if (lowerCased(store.fieldText(record, field.key)).contains(needle))
            return true;
    }
    return false;
}

} // namespace kestrum
