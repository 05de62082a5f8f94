// The two ways the record editor opens: for one record of a table (saved
// through the store) and as a generic form whose values go back to the
// caller; and the process-wide record form hook that the domain calls.
#pragma once

#include "core/definition/field_definition.h"
#include "core/record.h"
#include "core/value.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace kestrum {

class RecordEditor;
class RecordStore;

// Creates or edits the record (a new record from RecordStore::newRecord or
// a copy of a stored one) in the editor pushed over the context's screen.
// True when it was saved, false when the page closed without saving.
QCoro::Task<bool> openRecordEditor(QWidget *context, RecordStore &store, Record record);

// The editor page for the record; whether it is new was decided before.
RecordEditor *buildRecordEditorPage(RecordStore &store, std::shared_ptr<Record> record, bool isNew);

// Writes the entered values into the record (other keys of the record stay)
// and saves it; throws the store's StoreError.
QCoro::Task<> saveEditedRecord(RecordStore &store, std::shared_ptr<Record> record, ValueMap entered);

// A form of the given fields over the context's screen; the entered values,
// or nothing when it was closed without saving. Writes nothing itself; a
// given save runs before the form closes, and when it throws the form
// stays open with its message and what was typed.
QCoro::Task<std::optional<ValueMap>> showRecordForm(QWidget *context, RecordStore &store, QString title,
                                                    std::vector<FieldDefinition> fields,
                                                    QString buttonLabel = QStringLiteral("Save"),
                                                    ValueMap values = {},
                                                    std::function<QCoro::Task<>(ValueMap)> save = {});

// The form page; a valid submission that the save (if any) has stored puts
// the entered values into the slot.
RecordEditor *buildRecordFormPage(RecordStore &store, const QString &title,
                                  std::vector<FieldDefinition> fields, const QString &buttonLabel,
                                  ValueMap values, std::shared_ptr<std::optional<ValueMap>> resultSlot,
                                  std::function<QCoro::Task<>(ValueMap)> save = {});

// Makes recordFormHook() open showRecordForm. The entry point calls it once
// at start-up.
void installRecordFormHook();

} // namespace kestrum
