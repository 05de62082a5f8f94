// The documents of the record store by name, shared by its load and its
// persist. Internal to the record store.
#pragma once

#include "core/record_database.h"
#include "core/value.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace kestrum::record_store_detail {

inline const QString settingsDocument = QStringLiteral("settings.json");
inline const QString countersDocument = QStringLiteral("counters.json");

QString tableDocument(const QString &tableKey);

std::optional<Value> parseBytes(const QByteArray &bytes);

// The document of a dirty-set name.
QString documentOf(const QString &name);

QByteArray countersJson(const RecordDatabase &database);

// What the document of a name holds now, to tell whether it changed.
QByteArray contentMark(RecordDatabase &database, const QString &name);

} // namespace kestrum::record_store_detail
