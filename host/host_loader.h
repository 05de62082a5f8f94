// Finds the application library in the "data" folder beside the program,
// loads it and calls its entry point.
#pragma once

#include <QString>

namespace kestrum::host {

enum class StartResult { Started, LibraryMissing, EntryMissing, WindowFailed };

// The entry point the library exports: builds the application's window and
// returns true when it is shown.
using EntryPoint = bool (*)();
inline constexpr const char *entryPointName = "kestrum_app_main";

QString applicationLibraryPath(const QString &programFolder);
StartResult startApplication(const QString &programFolder, QString *error);

} // namespace kestrum::host
