// The open dialog for import files: CSV, TSV, text or XLSX, at most 15 MiB.
#pragma once

#include "exchange/files/file_dialogs.h"

namespace kestrum {

// The picked file, or nothing when the user cancels. Throws FileError "The
// file is larger than 15 MB." when the file system reports a larger size.
QCoro::Task<std::optional<PickedFile>> pickImportFile();

} // namespace kestrum
