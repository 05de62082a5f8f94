// Where the program's "data" folder (the library and its assets) lies.
#pragma once

#include <QDir>

namespace kestrum {

// KESTRUM_DATA_DIR when set; else the "data" folder beside the program;
// else the data folder of the build tree (tests and benchmarks).
QDir dataDirectory();
// A file under data/assets, such as "packages/tolvern_core/fonts/x.ttf".
QString assetPath(const QString &relative);

} // namespace kestrum
