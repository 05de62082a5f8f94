// What the system reports about this process in /proc/self/status (memory
// in use, its peak): the start-up timing prints it, and the benchmarks that
// time the program read the same figures the same way.
#pragma once

#include <QtGlobal>

namespace kestrum {

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); 0 where there is none.
qint64 processStatusKilobytes(const char *field);

} // namespace kestrum
