/*
 * Looks up tables and fields by key with linear searches that return the first match, picks a
 * record's title key, and names field types.
 */
#include "core/definition/app_definition.h"

namespace kestrum {

QString toString(FieldType type)
{
    // Indexed by the enum's value, so the order must match FieldType: date is 5 and gives
    // "FieldType.date".
    static const char *const names[] = {"text",   "multiline", "number", "money", "percent", "date",
                                        "choice", "ref",       "phone",  "email", "toggle"};
    return QStringLiteral("FieldType.") + QLatin1String(names[int(type)]);
}

const FieldDefinition *TableDefinition::field(const QString &fieldKey) const
{
    for (const FieldDefinition &candidate : fields) {
        if (candidate.key == fieldKey)
            return &candidate;
    }
    return nullptr;
}

QString TableDefinition::titleKey() const
{
    if (titleFieldKey)
        return *titleFieldKey;
    // This key need not be among fields, so field() may return null for it.
    if (numberPrefix)
        return QStringLiteral("number");
    // front() on an empty vector is undefined, hence the check.
    return fields.empty() ? QString() : fields.front().key;
}

const TableDefinition *AppDefinition::findTable(const QString &tableKey) const
{
    for (const TableDefinition &candidate : tables) {
        if (candidate.key == tableKey)
            return &candidate;
    }
    return nullptr;
}

const TableDefinition &AppDefinition::table(const QString &tableKey) const
{
    // The reference points into tables and lasts only as long as that vector's elements stay put.
    if (const TableDefinition *found = findTable(tableKey))
        return *found;
    throw std::out_of_range("no table " + tableKey.toStdString());
}

} // namespace kestrum
