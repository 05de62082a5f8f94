// A small HTTP/1.1 server on 127.0.0.1 for tests: each request is answered
// by a handler the test sets; it can also keep silent or send without end.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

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
    // Sends a body that never ends.
    bool endless = false;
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

private:
    void serve(QTcpSocket *socket);

    QTcpServer *m_server;
    QHash<QTcpSocket *, QByteArray> m_pending;
};

} // namespace kestrum
