// A change of several documents made as one: their files are written
// beside them, a marker naming them is put in place, then each is moved
// into place; a change a crash interrupted is finished at the next start.
// Internal to the file store.
#pragma once

#include "core/durable_file.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace kestrum::file_store_detail {

// A file of a change: the document's file and its text.
struct ChangeFile {
    QString path;
    QByteArray bytes;
};

// Runs on a worker thread: writes the files as one change (see
// FileStore::writeTogether), with the marker at the given path, and gives
// each one's failure, if any.
std::vector<std::optional<WriteFailure>> writeChange(const QString &folder, const QString &marker,
                                                     const std::vector<ChangeFile> &files);

// Runs on a worker thread when the folder is first used: finishes a change
// that the process died in after its marker was written. The failure's
// message, or empty.
QString finishChange(const QString &folder, const QString &marker);

// Runs on a worker thread when the folder is first used, once the change a
// crash interrupted is finished: removes the temporary files left there.
void removeLeftoverTemporaries(const QString &folder);

} // namespace kestrum::file_store_detail
