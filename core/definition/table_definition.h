// A table of the definition with the values, sections, actions, documents
// and rules the generic screens call without knowing the domain.
#pragma once

#include "core/definition/field_definition.h"
#include "core/definition/print_document.h"
#include "core/definition/table_data.h"
#include "core/record.h"

#include <QColor>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace kestrum {

class MoneyFormat;
class RecordDatabase;
class RecordStore;

struct ComputedValue {
    QString label;
    std::function<Value(const Record &, RecordDatabase &)> compute;
    bool headline = false;
    bool money = false;
    std::function<std::optional<QColor>(const Record &, RecordDatabase &)> colour; // may be empty
};

struct RecordSection {
    QString title;
    std::function<TableData(const Record &, RecordDatabase &)> build;
};

// Handed to a record action for one run. The context is the page that runs
// it; it turns null when the page goes away.
struct ActionContext {
    QPointer<QObject> context;
    RecordStore *store = nullptr;
    RecordPtr record;
};

struct RecordAction {
    QString label;
    QString icon;
    std::function<QCoro::Task<>(ActionContext)> run;
    std::function<bool(const Record &, RecordDatabase &)> visibleWhen;
};

struct DocumentDefinition {
    QString title;
    std::function<PrintDocument(const Record &, RecordDatabase &)> build;
};

struct StatusChipInfo {
    QString label;
    QColor colour;
};

struct Reminder {
    QString phone;
    QString message;
};

struct TableDefinition {
    QString key;
    QString pluralLabel;
    QString singularLabel;
    QString icon;
    std::vector<FieldDefinition> fields;
    std::optional<QString> titleFieldKey;
    std::optional<QString> numberPrefix;
    std::vector<ComputedValue> computedValues;
    std::vector<RecordSection> sections;
    std::vector<RecordAction> actions;
    std::vector<DocumentDefinition> documents;
    std::function<std::optional<StatusChipInfo>(const Record &, RecordDatabase &)> statusChip; // may be empty
    std::optional<QString> parentFieldKey;
    bool newestFirst = false;
    std::function<std::optional<Reminder>(const Record &, RecordDatabase &, const MoneyFormat &)> reminder; // may be empty

    // The first field with the key, or null.
    const FieldDefinition *field(const QString &key) const;
    // The key of the field whose text is a record's title: the title field,
    // else the number of a numbered table, else the first field; "" when
    // there is none.
    QString titleKey() const;
};

} // namespace kestrum
