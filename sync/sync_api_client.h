// The HTTP layer of sync: one POST of a JSON object to the sync service,
// the response object back, every failure as a SyncError.
#pragma once

#include "core/file_store.h"
#include "core/value.h"

#include <QLatin1StringView>
#include <QList>
#include <QNetworkAccessManager>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace kestrum {

// The items one request carries at most: a push sends its documents in
// batches of this many, and the service's pull pages are of the same order.
inline constexpr int syncPageItems = 150;
// The most one document takes on the wire: its content, at most the largest
// document the store accepts, written as a JSON string inside the blob's
// plaintext (only quotes and backslashes grow, to two bytes), sealed (nonce
// and tag), in base64 (a third more), beside the item's other members.
inline constexpr qint64 largestWireItemBytes = (2 * maxDocumentBytes + 1024) / 3 * 4 + 1024;
// An ordinary record on the wire, with room to spare.
inline constexpr qint64 ordinaryWireItemBytes = 64 * 1024;
// The most bytes one answer of the sync service may have: a page that
// carries the largest document the store accepts beside a page's worth of
// ordinary records. Whatever a document may be, it can travel; an answer
// beyond this is cut off as it arrives and the run fails.
inline constexpr qint64 maxSyncAnswerBytes = largestWireItemBytes + syncPageItems * ordinaryWireItemBytes;

// A member that an answer must hold, and its kind, for the answer to count
// as one: a proxy or a captive portal answers with success statuses too.
struct ExpectedMember {
    QLatin1StringView name;
    Value::Kind kind;
};

class SyncApiClient {
public:
    static constexpr int defaultTimeoutMs = 30'000;

    // The base address must already be accepted (https, or http to a
    // loopback host); nothing means none is set, and every post fails
    // before anything is sent.
    explicit SyncApiClient(std::optional<QUrl> baseAddress, int timeoutMs = defaultTimeoutMs);

    const std::optional<QUrl> &baseAddress() const { return m_baseAddress; }

    // POSTs the compact JSON of the body to the path below the base
    // address. The whole exchange has the time-out, and the answer the size
    // bound, checked as its bytes arrive ("The sync service's answer is too
    // large."). A 2xx answer counts only when it is a JSON object holding
    // every expected member with its kind (no member expected: the status
    // alone counts); anything else throws "Sync failed (<status>).", as
    // does any other status below 400. From 400 on the service's "error"
    // text is thrown when it sends one. No answer at all throws "No
    // connection. Sync will try again later.".
    QCoro::Task<ValueMap> post(QString path, ValueMap body, QList<ExpectedMember> expected = {});
    // The same for a body already written as compact JSON in UTF-8 (a push
    // of many items, assembled without a tree of values).
    QCoro::Task<ValueMap> postJson(QString path, QByteArray json, QList<ExpectedMember> expected = {});
    // The same, with a 2xx answer handed as UTF-8 to read, which tells
    // whether it is the service's answer (as the expected members do
    // above): for an answer read straight from its bytes, without a tree of
    // values.
    QCoro::Task<> postJsonReading(QString path, QByteArray json, std::function<bool(QByteArray utf8)> read);

private:
    // An answer that arrived whole, with a status.
    struct Answer {
        int status = 0;
        QByteArray body;
        QByteArray contentType;
    };
    // The exchange of one post, bounded and timed as told above.
    QCoro::Task<Answer> exchange(QString path, QByteArray json);

    QNetworkAccessManager m_http; // one per service, kept for its life
    std::optional<QUrl> m_baseAddress;
    int m_timeoutMs;
};

} // namespace kestrum
