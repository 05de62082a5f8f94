#include "sync/sync_api_client.h"

#include "core/translations.h"

#include "core/json.h"
#include "sync/sync_error.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

namespace kestrum {

namespace {

// The service's own path below its host, when the setting names only the
// host.
QUrl withServicePath(QUrl url)
{
    QString path = url.path();
    if (path.isEmpty() || path == QLatin1String("/"))
        path = QStringLiteral("/api/sync/");
    else if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path);
    return url;
}

QByteArray charsetOf(const QByteArray &contentType)
{
    for (const QByteArray &part : contentType.split(';')) {
        const QByteArray trimmed = part.trimmed();
        if (trimmed.toLower().startsWith("charset=")) {
            QByteArray name = trimmed.mid(8).trimmed();
            if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"'))
                name = name.mid(1, name.size() - 2);
            return name;
        }
    }
    return {};
}

ValueMap decodeResponse(const QByteArray &body, const QByteArray &contentType)
{
    QByteArray utf8 = body;
    const QByteArray charset = charsetOf(contentType);
    if (!charset.isEmpty() && charset.toLower() != "utf-8" && charset.toLower() != "utf8") {
        QStringDecoder decoder(charset.constData());
        if (!decoder.isValid())
            return {};
        const QString text = decoder.decode(body);
        if (decoder.hasError())
            return {};
        utf8 = text.toUtf8();
    }
    const std::optional<Value> value = parseJson(utf8);
    if (!value || !value->isMap())
        return {};
    return value->map();
}

} // namespace

SyncApiClient::SyncApiClient(std::optional<QUrl> baseAddress, int timeoutMs)
    : m_timeoutMs(timeoutMs)
{
    if (baseAddress)
        m_baseAddress = withServicePath(*baseAddress);
    // Redirects would carry the shop's data to an address nobody checked.
    m_http.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

QCoro::Task<ValueMap> SyncApiClient::post(QString path, ValueMap body)
{
    co_return co_await postJson(std::move(path), writeJson(Value(std::move(body))));
}

QCoro::Task<ValueMap> SyncApiClient::postJson(QString path, QByteArray payload)
{
    if (!m_baseAddress)
        throw SyncError(QStringLiteral("Sync is not set up on this computer."));
    QNetworkRequest request(m_baseAddress->resolved(QUrl(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));

    QNetworkReply *reply = m_http.post(request, payload);
    QPointer<QNetworkReply> guard(reply);
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, reply, [guard] {
        if (guard)
            guard->abort();
    });
    timeout.start(m_timeoutMs);
    co_await qCoro(reply).waitForFinished();
    timeout.stop();
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(reply, [](QNetworkReply *r) { r->deleteLater(); });

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw SyncError(QStringLiteral("No connection. Sync will try again later."));
    const int code = status.toInt();
    const QByteArray responseBody = reply->readAll();
    if (reply->error() != QNetworkReply::NoError && code < 400)
        throw SyncError(QStringLiteral("No connection. Sync will try again later."));
    ValueMap response = decodeResponse(responseBody, reply->header(QNetworkRequest::ContentTypeHeader).toByteArray());
    if (code < 400)
        co_return response;
    const Value *error = response.find(QStringLiteral("error"));
    if (error && !error->isNone())
        throw SyncError(error->textForm());
    // Kept in English with its number; the section translates it through
    // the number rule when it shows it.
    throw SyncError(fillPlaceholders(phraseForLater(QStringLiteral("Sync failed ({n}).")),
                                     {{QStringLiteral("n"), Value(qint64(code))}}));
}

} // namespace kestrum
