// Named moments of the start-up (the load's steps, the first screens), for
// the start-up timing the program prints when asked. Marking costs one
// check while nobody listens.
#pragma once

#include <QString>

namespace kestrum {

// Called on the thread that marks; the detail names what the step worked on
// (a table), empty otherwise.
using StartUpMarkListener = void (*)(const char *step, const QString &detail);

// Installs the one listener, or none (null).
void setStartUpMarkListener(StartUpMarkListener listener);
void markStartUp(const char *step, const QString &detail = QString());

} // namespace kestrum
