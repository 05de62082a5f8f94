// "Import from CSV or Excel" of a record list: pick a file, read it, turn
// its rows into records of the table and say in a snack bar how it went.
#pragma once

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

namespace kestrum {

class RecordStore;
struct TableDefinition;

// Shows every outcome itself and never throws. The context is the record
// list; the snack bar goes to its window, taken before anything is awaited,
// so the message arrives also when the user has moved on. The store and
// the table (part of the definition) outlive the action.
QCoro::Task<> importIntoTable(QPointer<QWidget> context, RecordStore &store, const TableDefinition &table);

// The text of the outcome: the count, then each distinct message once.
QString importReport(int created, const QString &pluralLabel, const QStringList &messages);

} // namespace kestrum
