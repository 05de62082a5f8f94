// The HTTP layer of sync: one POST of a JSON object to the sync service,
// the response object back, every failure as a SyncError.
#pragma once

#include "core/value.h"

#include <QNetworkAccessManager>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

namespace kestrum {

class SyncApiClient {
public:
    static constexpr int defaultTimeoutMs = 30'000;

    // The base address must already be accepted (https, or http to a
    // loopback host); nothing means none is set, and every post fails
    // before anything is sent.
    explicit SyncApiClient(std::optional<QUrl> baseAddress, int timeoutMs = defaultTimeoutMs);

    const std::optional<QUrl> &baseAddress() const { return m_baseAddress; }

    // POSTs the compact JSON of the body to the path below the base
    // address. The whole exchange has the time-out. A status of 400 or more
    // throws SyncError with the service's "error" text or "Sync failed
    // (<status>)."; no answer at all throws "No connection. Sync will try
    // again later.". A body that is not a JSON object reads as empty.
    QCoro::Task<ValueMap> post(QString path, ValueMap body);
    // The same for a body already written as compact JSON in UTF-8 (a push
    // of many items, assembled without a tree of values).
    QCoro::Task<ValueMap> postJson(QString path, QByteArray json);

private:
    QNetworkAccessManager m_http; // one per service, kept for its life
    std::optional<QUrl> m_baseAddress;
    int m_timeoutMs;
};

} // namespace kestrum
