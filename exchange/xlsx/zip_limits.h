// The hard limits that keep a damaged or hostile workbook from exhausting
// memory. They sit well above what spreadsheet programs write for files
// under the 15 MiB pick limit: LibreOffice packs 100,000 rows of 8 columns
// into 4.4 MB whose worksheet part unpacks to 44.5 MB.
#pragma once

#include <QtGlobal>

namespace kestrum {

// Bytes searched from the end for the end-of-central-directory record:
// the longest archive comment plus the record itself.
inline constexpr qint64 zipEndRecordWindow = 65'535 + 22;
inline constexpr qint64 zipEntryCountLimit = 4096;
// Declared and decoded size of one entry.
inline constexpr qint64 zipEntrySizeLimit = 268'435'456;
// Sum of the declared sizes, and of all bytes one archive hands out.
inline constexpr qint64 zipArchiveSizeLimit = 536'870'912;

} // namespace kestrum
