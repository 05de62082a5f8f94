// The peer test files (CSV and XLSX cases from other readers' suites) kept
// beside the source tree in ../shared/corpus. Tests that read them skip
// with a message when the folder is absent. KESTRUM_CORPUS_DIR names
// another folder.
#pragma once

#include <QString>

namespace kestrum {

// The corpus folder, or "" when it is not there.
QString corpusFolder();

} // namespace kestrum
