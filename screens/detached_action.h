// Actions that a button or menu entry starts without waiting for them
// (print, export, import, backup): their failure must still reach the user.
#pragma once

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>

class QWidget;

namespace kestrum {

// Runs the task to its end without anyone awaiting it. When it fails, its
// message shows in a snack bar over the host, if the host still exists.
// The host is taken now, before anything is awaited.
void startDetached(QWidget *host, QCoro::Task<> task);

} // namespace kestrum
