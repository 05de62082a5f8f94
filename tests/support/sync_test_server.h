// The tests' own sync service (sync_test_service.py) on 127.0.0.1 at a
// random port, started and stopped with this object, with its fault
// switches and its log of requests.
#pragma once

#include "core/value.h"

#include <QProcess>
#include <QString>
#include <QUrl>

namespace kestrum {

class SyncTestServer {
public:
    SyncTestServer();
    ~SyncTestServer();

    bool isRunning() const { return m_port > 0; }
    QUrl address() const;

    // The next request fails with the status (and, when given, this JSON
    // body or this raw text).
    void failNext(int status, const Value &body = Value(), const QString &path = QString());
    // The next request to the path is answered with the status and the
    // text, in the encoding (a Python codec name) and under the content
    // type given.
    void answerNextWith(const QString &path, int status, const QString &text, const QString &encoding,
                        const QString &contentType);
    // The next answer comes after the delay.
    void delayNext(double seconds);
    void nonJsonNext();
    // The next answer to the path is a 200 whose chunked body does not end;
    // the log entry's "sent" counts what went out before the client hung up.
    void endlessNext(const QString &path);
    // The next answer to the path declares this many bytes and sends a few.
    void overlongNext(const QString &path, qint64 length);
    // Pull pages say "more" with the cursor left as it was ("stuck") or
    // moved by one ("creeping"); an empty mode ends it.
    void setPullPages(const QString &mode);
    // Pushes of these item keys are refused from now on.
    void refuse(const QStringList &itemKeys);
    void setPageSize(int size);
    void setLogBodies(bool on);
    void clearLog();
    // Every request since the last clear: "path", "body" (or "items", the
    // number of pushed items, without bodies).
    ValueList log();
    // The paths of the requests, in order.
    QStringList paths();
    // The shared copy of an identity: "ready", "seq", "verifier", "items".
    ValueMap sharedCopy(const QString &identity);
    void setVerifier(const QString &identity, const QString &verifier);
    void setSequence(const QString &identity, qint64 seq);
    // The next push finds the sequence moved on by this much, as when
    // another device pushed in between.
    void bumpBeforeNextPush(qint64 by);
    // Puts an item into the shared copy as another device would.
    void inject(const QString &identity, const QString &itemKey, const QString &blob, bool deleted = false);

private:
    ValueMap command(const ValueMap &request);

    QProcess m_process;
    int m_port = 0;
};

} // namespace kestrum
