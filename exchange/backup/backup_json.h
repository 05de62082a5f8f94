// The backup file: the name that marks it as this program's, the file name
// it is saved under and its text, written in the store's own JSON forms so
// that a restore gives back exactly what the store held.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>

namespace kestrum {

struct AppDefinition;
class RecordStore;

// "tolvern-<product key>-backup", the "format" member of every backup.
QString backupFormat(const AppDefinition &definition);

// "<product key>-backup-<yyyy-MM-dd>.json" for the day.
QString backupFileName(const AppDefinition &definition, const QDate &day);

// The whole store as one compact JSON object, UTF-8: "format", "version"
// (1), "settings", "counters", then "tables" with one array per table of
// the definition, in definition order, each record with "id" first. Values
// keep their stored forms (a whole floating number keeps its ".0").
QByteArray backupJson(RecordStore &store);

} // namespace kestrum
