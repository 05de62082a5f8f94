// How much of an answer Qt's network thread may hold before it is taken.
#pragma once

#include <QtGlobal>

class QNetworkReply;

namespace kestrum {

// Bounds the reply's read buffer from the very first byte of the answer.
// Without a bound, Qt's network thread reads a fast sender's answer in one
// loop that never returns to its event loop, so neither a later bound nor
// an abort reaches it, and every byte piles up in memory. The bound only
// takes hold once the request has started on that thread: it is set again
// from the caller's event loop, which runs after that start, and once more
// when the answer's head has arrived.
void boundReadBuffer(QNetworkReply *reply, qint64 bytes);

} // namespace kestrum
