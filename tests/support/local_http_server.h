// A small HTTP/1.1 server on 127.0.0.1 for tests: each request is answered
// by a handler the test sets; it can also keep silent or send without end.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace kestrum {

struct HttpRequest {
    QByteArray method;
    QString path;
    QByteArray body;
};

struct HttpResponse {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "text/plain; charset=utf-8";
    // Never answers (the client's time-out must end the exchange).
    bool silent = false;
    // Sends a body that never ends, in chunks, from a thread of its own: as
    // fast as the client's side takes it, however busy the client's thread.
    bool endless = false;
    // More header lines ("Location: ..."), each without its line end.
    QList<QByteArray> headers = {};
};

class LocalHttpServer : public QObject {
    Q_OBJECT
public:
    explicit LocalHttpServer(QObject *parent = nullptr);
    ~LocalHttpServer() override;

    // The server's address, "http://127.0.0.1:<port>".
    QUrl address() const;
    std::function<HttpResponse(const HttpRequest &)> handler;
    int requestCount = 0;
    // Bytes handed to the clients' connections so far, heads included.
    std::atomic<qint64> bytesSent = 0;

private:
    void serve(QTcpSocket *socket);
    // Chunks to the connection until the client hangs up, 1 GiB went out or
    // the server closes.
    void sendEndlessly(int descriptor);

    QTcpServer *m_server;
    QHash<QTcpSocket *, QByteArray> m_pending;
    std::vector<std::thread> m_writers;
    std::atomic<bool> m_closing = false;
};

} // namespace kestrum
