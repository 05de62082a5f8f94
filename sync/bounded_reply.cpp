/*
 * Sets the same read limit on a reply at once, again from the event loop, and at each metadata
 * change.
 */
#include "sync/bounded_reply.h"

#include <QMetaObject>
#include <QNetworkReply>

namespace kestrum {

void boundReadBuffer(QNetworkReply *reply, qint64 bytes)
{
    const auto bound = [reply, bytes] { reply->setReadBufferSize(bytes); };
    bound();
    QMetaObject::invokeMethod(reply, bound, Qt::QueuedConnection);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, bound);
}

} // namespace kestrum
