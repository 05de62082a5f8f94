/*
 * Collects the bytes of each connection until a whole request is there, passes it to the handler
 * and writes the answer back on the same socket. Sockets are served on the event loop of the
 * server's thread, while an endless answer moves to a writer thread that works on its own
 * descriptor. The two sides share only the atomic byte counter and the closing flag, which the
 * destructor sets before it joins the writers.
 */
#include "support/local_http_server.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrum {

LocalHttpServer::LocalHttpServer(QObject *parent) : QObject(parent), m_server(new QTcpServer(this))
{
    // Port 0 lets the system pick a free port, which address() reads back.
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        qFatal("the test server could not listen");
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::bytesWritten, this, [this](qint64 written) { bytesSent += written; });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QObject::destroyed, this, [this, socket] { m_pending.remove(socket); });
        }
    });
}

LocalHttpServer::~LocalHttpServer()
{
    m_closing = true;
    for (std::thread &writer : m_writers)
        writer.join();
}

QUrl LocalHttpServer::address() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server->serverPort()));
}

void LocalHttpServer::serve(QTcpSocket *socket)
{
    QByteArray &buffer = m_pending[socket];
    buffer += socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    // The bytes stay in the buffer, and the next readyRead adds to them.
    if (headerEnd < 0)
        return;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    qsizetype length = 0;
    for (const QByteArray &line : lines) {
        // 15 is the length of "content-length:", and the line is lowered first because header
        // names ignore case.
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    }
    // The 4 is the blank line's "\r\n\r\n". With the header end at 60 and a length of 10, the
    // request is whole at 74 bytes.
    if (buffer.size() < headerEnd + 4 + length)
        return;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    HttpRequest request{first.value(0), QString::fromUtf8(first.value(1)), buffer.mid(headerEnd + 4, length)};
    buffer.remove(0, headerEnd + 4 + length);
    ++requestCount;
    const HttpResponse response = handler ? handler(request) : HttpResponse{404, {}, "text/plain", false, false, {}};
    if (response.silent)
        return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " X\r\n";
    head += "Content-Type: " + response.contentType + "\r\n";
    for (const QByteArray &line : response.headers)
        head += line + "\r\n";
    if (response.endless) {
        socket->write(head + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
        socket->flush();
        // The writer gets a duplicate, so its descriptor stays valid when Qt closes the socket;
        // sendEndlessly closes it.
        const int descriptor = ::dup(int(socket->socketDescriptor()));
        m_writers.emplace_back([this, descriptor] { sendEndlessly(descriptor); });
        return;
    }
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    head += "Connection: keep-alive\r\n\r\n";
    socket->write(head + response.body);
}

void LocalHttpServer::sendEndlessly(int descriptor)
{
    const QByteArray piece(256 * 1024, '9');
    // A chunk is its size in hex, here 40000 for 262144 bytes, then the data, each ended by CRLF.
    const QByteArray chunk = QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    qint64 total = 0;
    qsizetype at = 0;
    while (!m_closing && total < qint64(1) << 30) {
        const ssize_t written = ::send(descriptor, chunk.constData() + at, size_t(chunk.size() - at),
                                       MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written > 0) {
            bytesSent += written;
            total += written;
            // A partial send goes on from where it stopped, which keeps the chunk framing whole;
            // after the chunk's last byte the position wraps to 0.
            at = (at + written) % chunk.size();
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A full send buffer is waited on for at most 50 ms, so the closing flag is soon seen
            // and join() can return.
            pollfd waiting{descriptor, POLLOUT, 0};
            ::poll(&waiting, 1, 50);
        } else {
            break; // the client hung up
        }
    }
    ::close(descriptor);
}

} // namespace kestrum
