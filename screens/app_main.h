// The application library's entry point, called once by the program.
#pragma once

namespace kestrum {

// Builds the definition, the store and the root window, starts loading
// without waiting and shows the window; false when no window could be made.
bool main();

} // namespace kestrum

extern "C" bool kestrum_app_main();
