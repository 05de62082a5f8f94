// The application library's entry point, called once by the program.
#pragma once

namespace kestrum {

// Builds the definition, the store and the root window, starts loading
// without waiting and shows the window; false when no window could be made.
bool launchApplication();

} // namespace kestrum

// The name the program looks the entry point up by (host/host_loader.h and
// the Windows program's engine); it stays as it is whatever the function
// behind it is called.
extern "C" bool kestrum_app_main();
