// The open and save dialogs of the backup buttons, over the shared dialog
// binding: pick one file and read it whole, or save bytes under a proposed
// name.
#pragma once

#include "exchange/files/file_dialogs.h"

namespace kestrum {

// Opens the dialog for one file, filtered to the extensions (without the
// dot; any file when there are none), and reads it. Nothing when cancelled.
// Fails with FileError "The file is larger than 15 MB." when the size the
// file system reports is over pickedFileLimit.
QCoro::Task<std::optional<PickedFile>> pickFile(QStringList extensions);

// The same with another limit, checked on the reported size and again on
// the bytes read; the failure's message, "The file is larger than {n} MB.",
// names the limit.
QCoro::Task<std::optional<PickedFile>> pickFile(QStringList extensions, qint64 limit);

// Opens the save dialog proposing the name and writes the bytes to the
// chosen path, whole or not at all. False when cancelled; a failed write
// throws FileError "Could not save {name}.".
QCoro::Task<bool> saveFileAs(QString suggestedName, QByteArray bytes);

} // namespace kestrum
