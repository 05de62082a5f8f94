// The two process-wide entries through which the domain reaches the
// screens and the printer without depending on them. The launcher installs
// the real ones (core/process_entries.h); tests install fakes.
#pragma once

#include "core/definition/field_definition.h"
#include "core/definition/print_document.h"
#include "core/value.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace kestrum {

class RecordStore;

struct RecordFormRequest {
    QPointer<QObject> context;
    RecordStore *store = nullptr;
    QString title;
    std::vector<FieldDefinition> fields;
    QString buttonLabel = QStringLiteral("Save");
    ValueMap values;
    // What Save does with the entered values before the form closes. When
    // it throws, the form stays open with its message and the values as
    // typed, for another try. Without it, the values are only handed back.
    std::function<QCoro::Task<>(ValueMap)> save;
};

// Opens the generic record form; the entered values, or nothing when the
// form was closed without saving.
using RecordFormHook = std::function<QCoro::Task<std::optional<ValueMap>>(RecordFormRequest)>;
RecordFormHook &recordFormHook();

// Prints one document through the system print dialog.
using PrintHook = std::function<QCoro::Task<>(RecordStore &, PrintDocument)>;
PrintHook &printHook();

} // namespace kestrum
