// A field of a table: how its value is edited, stored, shown and imported.
#pragma once

#include "core/value.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kestrum {

enum class FieldType { text, multiline, number, money, percent, date, choice, ref, phone, email, toggle };

// "FieldType." followed by the value's name.
QString toString(FieldType type);

struct FieldDefinition {
    QString key;
    QString label;
    FieldType type = FieldType::text;
    bool required = false;
    QStringList choices;
    std::optional<QString> refTable;
    bool showInList = false;
    std::optional<QString> hint;
    // The value of a new record; the text "today" stands for today's date.
    std::optional<Value> defaultValue;
};

} // namespace kestrum
