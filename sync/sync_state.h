// The sync state document (the shared copy's cursor, the digests of the
// documents last in step with it, how the last run went) and the secure
// storage of the sync keys that go with it.
#pragma once

#include "core/value.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QThreadPool>

#include <utility>

namespace kestrum {

// The secure-storage key of the two sync keys (kept together with the
// verifier of the shared copy they open).
inline const QString syncKeysStorageKey = QStringLiteral("kx.sync.keys.v1");

// The state document and its members.
extern const QString stateDocument;
extern const QString onMember;
extern const QString verifierMember;
extern const QString cursorMember;
extern const QString shadowMember;
extern const QString adoptMember;
extern const QString joinedMember;
extern const QString lastMember;
extern const QString errorMember;
// Added by this version: per document key, the digests of the versions that
// runs applied from the shared copy while the documents' files may still
// hold an older one (null for a deletion). Older versions keep it as it is.
extern const QString pulledMember;

// The cursor as a whole number (0 when absent or not whole).
qint64 wholeNumber(const Value &value, bool *ok = nullptr);

// A large shop's digests are gone through in slices of this many, with the
// event loop let in between to draw and take input.
inline constexpr int sliceSize = 4096;
QCoro::Task<> yieldToEventLoop();

// Frees what a run over a large shop leaves behind (a key per document) on
// a worker: freeing hundreds of thousands of them held the window for a
// tenth of a second.
template<typename... Held>
void freeOnWorker(Held... held)
{
    QThreadPool::globalInstance()->start([... held = std::move(held)]() mutable { ((held = Held()), ...); });
}

} // namespace kestrum
