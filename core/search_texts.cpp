#include "core/search_texts.h"

#include "core/record_store.h"
#include "core/text.h"
#include "core/translations.h"

#include <QElapsedTimer>
#include <QHash>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <bit>
#include <optional>
#include <type_traits>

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

// One character of a Latin-1 or UTF-16 view as a UTF-16 unit.
char16_t unitOf(char latin1)
{
    return char16_t(uchar(latin1));
}

char16_t unitOf(QChar character)
{
    return character.unicode();
}

// Mixes a hash's bits so that the low ones, which pick a slot, depend on
// all of them.
quint64 mixed(quint64 bits)
{
    bits ^= bits >> 33;
    bits *= 0xff51afd7ed558ccdULL;
    bits ^= bits >> 33;
    bits *= 0xc4ceb9fe1a85ec53ULL;
    bits ^= bits >> 33;
    return bits;
}

// A hash of a value's kind and content: a text by its characters, whether
// they are kept as Latin-1 or as UTF-16; a number by its bits, so that 0.0
// and -0.0 stay apart. Nothing for the kinds whose texts are not kept.
std::optional<quint64> contentHash(const Value &value)
{
    switch (value.kind()) {
    case Value::Kind::Bool:
        return mixed(value.toBool() ? 1 : 2);
    case Value::Kind::Integer:
        return mixed(quint64(value.toInteger()) ^ 0x9e3779b97f4a7c15ULL);
    case Value::Kind::Double:
        return mixed(std::bit_cast<quint64>(value.toDouble()));
    case Value::Kind::Text:
        return value.textView().visit([](auto view) -> std::optional<quint64> {
            if constexpr (std::is_same_v<decltype(view), QUtf8StringView>) {
                return std::nullopt;
            } else {
                quint64 hash = 0xcbf29ce484222325ULL;
                for (const auto character : view)
                    hash = (hash ^ quint64(unitOf(character))) * 0x100000001b3ULL;
                return mixed(hash);
            }
        });
    case Value::Kind::None:
    case Value::Kind::Date:
    case Value::Kind::List:
    case Value::Kind::Map:
        break;
    }
    return std::nullopt;
}

bool sameContent(const Value &a, const Value &b)
{
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case Value::Kind::Bool:
        return a.toBool() == b.toBool();
    case Value::Kind::Integer:
        return a.toInteger() == b.toInteger();
    case Value::Kind::Double:
        return std::bit_cast<quint64>(a.toDouble()) == std::bit_cast<quint64>(b.toDouble());
    case Value::Kind::Text:
        // Kept alike (as a text that fits Latin-1 always is), the bytes tell.
        return a.textView().visit([&b](auto left) {
            return b.textView().visit([left](auto right) {
                if constexpr (std::is_same_v<decltype(left), decltype(right)>)
                    return left.size() == right.size()
                        && std::memcmp(left.data(), right.data(), size_t(left.size()) * sizeof(*left.data())) == 0;
                else
                    return QAnyStringView::equal(left, right);
            });
        });
    case Value::Kind::None:
    case Value::Kind::Date:
    case Value::Kind::List:
    case Value::Kind::Map:
        break;
    }
    return false;
}

// The lower-cased display texts of one field by stored value: thousands of
// records share a customer, a date or a price, and each value's text is
// made once. A value is found by its content, never by where its
// characters are kept: a text read out of a value is a new string each
// time, whose address a later one may take.
class ValueTexts {
public:
    const QString *find(const Value &value, quint64 hash) const
    {
        if (m_slots.empty())
            return nullptr;
        const size_t mask = m_slots.size() - 1;
        for (size_t slot = size_t(hash) & mask;; slot = (slot + 1) & mask) {
            const quint32 held = m_slots[slot];
            if (held == 0)
                return nullptr;
            const Entry &entry = m_entries[held - 1];
            if (entry.hash == hash && sameContent(entry.value, value))
                return &entry.text;
        }
    }

    const QString &add(const Value &value, quint64 hash, QString text)
    {
        if (2 * (m_entries.size() + 1) > m_slots.size()) {
            m_slots.assign(std::max<size_t>(64, 2 * m_slots.size()), 0);
            for (size_t index = 0; index < m_entries.size(); ++index)
                place(index);
        }
        m_entries.push_back({hash, value, std::move(text)});
        place(m_entries.size() - 1);
        return m_entries.back().text;
    }

private:
    struct Entry {
        quint64 hash;
        Value value;
        QString text;
    };

    void place(size_t index)
    {
        const size_t mask = m_slots.size() - 1;
        size_t slot = size_t(m_entries[index].hash) & mask;
        while (m_slots[slot] != 0)
            slot = (slot + 1) & mask;
        m_slots[slot] = quint32(index + 1);
    }

    std::vector<Entry> m_entries;
    std::vector<quint32> m_slots; // an entry's index + 1 by hash, 0 free
};

// Whether the display text of the key's field is the stored text itself
// whenever that is a text that is not empty: the record's number, whatever
// its type, and a field whose type shows its text as it is (the type of
// the first field with the key, which the store reads it by).
bool textIsStored(const TableDefinition &table, const QString &key)
{
    const FieldDefinition *field = table.field(key);
    return key == QLatin1String("number") || !field || !textFollowsValueAlone(field->type);
}

// The value under the key, looked for first where the last record held
// it: the records of a table mostly hold their members in one order, and
// those one document loaded share their names. The position is kept for
// the next record, and the key shares the characters of the name found,
// so that the next record's name of the same characters compares at once.
const Value *findValue(const ValueMap &values, QString &key, int &position)
{
    if (position < values.size()) {
        const auto member = values.begin() + position;
        const QString &name = (*member).first;
        if (name.constData() == key.constData() && name.size() == key.size())
            return &(*member).second;
        if (name == key) {
            key = name;
            return &(*member).second;
        }
    }
    const Value *found = values.find(key);
    if (found) {
        position = int(found - &(*values.begin()).second);
        key = (*(values.begin() + position)).first;
    }
    return found;
}

// Writes the texts of a table, hundreds of thousands of short pieces,
// through a pointer into room made ahead: QString::append checks and grows
// the string on each. The text is cut to what was written at the end.
class TextsWriter {
public:
    explicit TextsWriter(QString &text) : m_text(text), m_size(text.size())
    {
        m_data = reinterpret_cast<char16_t *>(m_text.data());
    }
    ~TextsWriter() { m_text.resize(m_size); }
    TextsWriter(const TextsWriter &) = delete;
    TextsWriter &operator=(const TextsWriter &) = delete;

    qsizetype size() const { return m_size; }
    // Room for count more characters; advance() then counts those written.
    char16_t *room(qsizetype count)
    {
        if (m_size + count > m_text.size()) {
            m_text.resize(std::max(m_size + count, m_text.size() + m_text.size() / 2 + 4096));
            m_data = reinterpret_cast<char16_t *>(m_text.data());
        }
        return m_data + m_size;
    }
    void advance(qsizetype count) { m_size += count; }
    // Makes room for the characters all the texts are expected to take at
    // once, instead of growing and moving them step by step.
    void expect(qsizetype total) { room(total - m_size); }
    void append(QStringView text)
    {
        std::memcpy(room(text.size()), text.utf16(), size_t(text.size()) * sizeof(char16_t));
        m_size += text.size();
    }
    void append(QChar character)
    {
        *room(1) = character.unicode();
        ++m_size;
    }

private:
    QString &m_text;
    char16_t *m_data = nullptr;
    qsizetype m_size = 0;
};

// Writes the text lower-cased as lowerCased does: ASCII here, character
// by character, and a text with any other character through lowerCased.
void appendLowerCased(TextsWriter &out, QAnyStringView text)
{
    const bool done = text.visit([&out](auto view) {
        if constexpr (std::is_same_v<decltype(view), QUtf8StringView>) {
            return false;
        } else {
            char16_t *write = out.room(view.size());
            for (const auto character : view) {
                const char16_t unit = unitOf(character);
                if (unit >= 0x80)
                    return false;
                *write++ = unit >= u'A' && unit <= u'Z' ? char16_t(unit + (u'a' - u'A')) : unit;
            }
            out.advance(view.size());
            return true;
        }
    });
    if (!done)
        out.append(lowerCased(text.toString()));
}

// Enters the titles of the records of the table that a reference field
// names, where those titles are stored texts, under the ids that name them.
void knowTitles(RecordStore &store, ValueTexts &known, const TableDefinition &target, size_t referringRecords)
{
    // Looked up from the records that name them, the titles are found one
    // by one in the table's index, each a few reads far apart in memory;
    // read in one pass over the table they cost a fraction of that each,
    // which pays once the records that refer are a quarter as many.
    const RecordTable &titled = store.database().table(target.key);
    if (referringRecords * 4 < size_t(titled.size()))
        return;
    QString titleKey = target.titleKey();
    int position = 0;
    for (const RecordPtr &record : titled.all()) {
        // What a reference stores: the record's id, as a text.
        const Value id(record->id);
        const std::optional<quint64> hash = contentHash(id);
        if (!hash)
            continue;
        const Value *title = findValue(record->values, titleKey, position);
        known.add(id, *hash,
                        title && title->isText() && !title->textView().isEmpty() ? lowerCased(title->text())
                                                                                   : lowerCased(store.recordTitle(record.get())));
    }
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
    // The key whose text titles the records, and whether that text is the
    // stored text itself (a text field's or the record's number) whenever
    // it is one and not empty.
    QString titleKey;
    bool titleIsStored = false;
    int titlePosition = 0; // where the last record held it
    // Per field of the table: its key, whether its display text is the
    // stored text itself whenever that is a text, and otherwise the texts
    // of the values met so far (a field whose text follows its value alone).
    struct FieldTexts {
        QString key;
        bool isStored = false;
        ValueTexts known;
        int position = 0; // where the last record held it
        // For a reference, the table it names when that table's titles
        // are stored texts.
        const TableDefinition *titledTable = nullptr;
    };
    std::vector<FieldTexts> fields;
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

    void stop()
    {
        active = false;
        next.reset();
        reuse.reset();
        reuseIndex.clear();
        for (FieldTexts &field : fields) {
            field.known = ValueTexts();
            field.position = 0;
        }
        titlePosition = 0;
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
    making->titleKey = table.titleKey();
    making->titleIsStored = !making->titleKey.isEmpty() && textIsStored(table, making->titleKey);
    for (const FieldDefinition &field : table.fields) {
        Making::FieldTexts texts{field.key, textIsStored(table, field.key), {}, 0, nullptr};
        // A reference shows the title of the record it names; where that
        // title is a stored text, all of them can be read in one pass.
        const FieldDefinition *shown = table.field(field.key);
        if (!texts.isStored && shown->type == FieldType::ref && shown->refTable) {
            const TableDefinition *target = m_store.appDefinition().findTable(*shown->refTable);
            if (target && !target->titleKey().isEmpty() && textIsStored(*target, target->titleKey()))
                texts.titledTable = target;
        }
        making->fields.push_back(std::move(texts));
    }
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
    TextsWriter out(next.text);

    // The stored text, lower-cased, when it is a text that is not empty.
    const auto appendStoredText = [&out](const Value *stored) {
        if (!stored || !stored->isText() || stored->textView().isEmpty())
            return false;
        appendLowerCased(out, stored->textView());
        return true;
    };

    const auto appendFieldText = [&](const Record &record, Making::FieldTexts &field) {
        const Value *stored = findValue(record.values, field.key, field.position);
        // Absent, none and an empty text read as nothing in every field.
        if (!stored || stored->isNone() || (stored->isText() && stored->textView().isEmpty()))
            return;
        if (field.isStored && appendStoredText(stored))
            return;
        const std::optional<quint64> hash = field.isStored ? std::nullopt : contentHash(*stored);
        if (!hash) {
            out.append(lowerCased(m_store.fieldText(record, field.key)));
            return;
        }
        if (const QString *known = field.known.find(*stored, *hash)) {
            out.append(*known);
            return;
        }
        out.append(field.known.add(*stored, *hash, lowerCased(m_store.fieldText(record, field.key))));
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

    if (making.cursor == 0 && !making.reuse) {
        for (Making::FieldTexts &field : making.fields) {
            if (field.titledTable)
                knowTitles(m_store, field.known, *field.titledTable, next.records.size());
        }
    }

    while (making.cursor < next.records.size()) {
        if (making.cursor == recordsPerStep && !making.reuse)
            out.expect(qsizetype(double(out.size()) * double(next.records.size()) / double(making.cursor) * 1.05));
        const size_t stepEnd = std::min(next.records.size(), making.cursor + recordsPerStep);
        for (; making.cursor < stepEnd; ++making.cursor) {
            const Record &record = *next.records[making.cursor];
            if (making.reuse) {
                if (const std::optional<uint32_t> kept = reusedIndex(&record)) {
                    out.append(making.reuse->textsOf(*kept));
                    next.ends.push_back(out.size());
                    continue;
                }
            }
            if (!(making.titleIsStored && appendStoredText(findValue(record.values, making.titleKey, making.titlePosition))))
                out.append(lowerCased(m_store.recordTitle(&record)));
            out.append(textEnd);
            for (Making::FieldTexts &field : making.fields) {
                appendFieldText(record, field);
                out.append(textEnd);
            }
            next.ends.push_back(out.size());
        }
        if (budgetMs >= 0 && clock.elapsed() >= budgetMs)
            return false;
    }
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
