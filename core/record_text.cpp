// How a record and its values read on screen: field texts by field type
// and the title that names a record.
#include "core/record_store.h"

#include "core/format_value.h"
#include "core/money_format.h"
#include "core/text.h"
#include "core/translations.h"

#include <cmath>

namespace kestrum {

namespace {

// A title can come from a ref field whose record is titled by a ref field
// again; records that refer to each other in a ring would otherwise recurse
// until the stack runs out. Real definitions go one or two levels deep.
constexpr int maxTitleDepth = 8;
thread_local int titleDepth = 0;

struct TitleDepthGuard {
    TitleDepthGuard() { ++titleDepth; }
    ~TitleDepthGuard() { --titleDepth; }
    TitleDepthGuard(const TitleDepthGuard &) = delete;
    TitleDepthGuard &operator=(const TitleDepthGuard &) = delete;
};

bool isYearLabel(const QString &label)
{
    return lowerCased(label).contains(QLatin1String("year"));
}

} // namespace

QString RecordStore::fieldText(const Record &record, const QString &key)
{
    const QString numberKey = QStringLiteral("number");
    if (key == numberKey)
        return recordText(record, numberKey);

    const TableDefinition *table = m_definition.findTable(record.table);
    const FieldDefinition *field = table ? table->field(key) : nullptr;
    if (!field) {
        const Value *stored = record.values.find(key);
        return stored ? stored->textForm() : QString();
    }
    return fieldText(record, *field);
}

QString RecordStore::fieldText(const Record &record, const FieldDefinition &field)
{
    const QString &key = field.key;
    if (key == QLatin1String("number"))
        return recordText(record, key);
    const Value *stored = record.values.find(key);
    if (!stored)
        return QString();
    const Value &value = *stored;
    // Only a text has an empty text form; the text form of a number is
    // made only where it is shown, since lists format every field.
    if (value.isNone() || (value.isText() && value.text().isEmpty()))
        return QString();

    switch (field.type) {
    case FieldType::number: {
        const double number = record.numberValue(key);
        // A year reads as 2020, not 2,019.60.
        if (isYearLabel(field.label) && number >= 1900 && number <= 2200)
            return QString::number(qint64(std::round(number)));
        return formatValue(MoneyFormat::fromStore(*this), Value(number), false);
    }
    case FieldType::money:
        return MoneyFormat::fromStore(*this).money(record.numberValue(key));
    case FieldType::percent:
        return formatValue(MoneyFormat::fromStore(*this), Value(record.numberValue(key)), false)
            + QLatin1Char('%');
    case FieldType::date:
    {
        const std::optional<QDate> date = parseStoredCalendarDate(value);
        return date ? MoneyFormat::fromStore(*this).date(*date) : QString();
    }
    case FieldType::choice:
        return kestrum::tr(value.textForm());
    case FieldType::ref: {
        if (!field.refTable || titleDepth >= maxTitleDepth)
            return QString();
        const RecordPtr target = m_database.get(*field.refTable, value.textForm());
        if (!target)
            return QString();
        const TitleDepthGuard guard;
        return recordTitle(target.get());
    }
    case FieldType::toggle:
        return value.toBool() ? kestrum::tr(QStringLiteral("Yes")) : kestrum::tr(QStringLiteral("No"));
    case FieldType::text:
    case FieldType::multiline:
    case FieldType::phone:
    case FieldType::email:
        break;
    }
    return value.textForm();
}

QString RecordStore::recordTitle(const Record *record)
{
    if (!record)
        return QString();
    const TableDefinition *table = m_definition.findTable(record->table);
    const QString titleKey = table ? table->titleKey() : QString();
    const QString title = titleKey.isEmpty() ? QString() : fieldText(*record, titleKey);
    // Not translated: it stands where a name would.
    return title.isEmpty() ? QStringLiteral("(untitled)") : title;
}

} // namespace kestrum
