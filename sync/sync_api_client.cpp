#include "sync/sync_api_client.h"

#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "sync/pull_page_reader.h"
#include "sync/bounded_reply.h"
#include "sync/sync_error.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>
#include <memory>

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

// The answer's bytes as UTF-8, converted from the charset its content type
// names; nothing when they cannot be.
std::optional<QByteArray> utf8Answer(const QByteArray &body, const QByteArray &contentType)
{
    const QByteArray charset = charsetOf(contentType);
    if (charset.isEmpty() || charset.toLower() == "utf-8" || charset.toLower() == "utf8")
        return body;
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid())
        return std::nullopt;
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    return text.toUtf8();
}

// The answer as a JSON object, or nothing when it is none.
std::optional<ValueMap> decodeResponse(const QByteArray &body, const QByteArray &contentType)
{
    const std::optional<QByteArray> utf8 = utf8Answer(body, contentType);
    if (!utf8)
        return std::nullopt;
    const std::optional<Value> value = parseJson(*utf8);
    if (!value || !value->isMap())
        return std::nullopt;
    return value->map();
}

bool holdsEvery(const ValueMap &answer, const QList<ExpectedMember> &expected)
{
    return std::all_of(expected.begin(), expected.end(), [&answer](const ExpectedMember &member) {
        const Value *value = answer.find(QString(member.name));
        return value && value->kind() == member.kind;
    });
}

[[noreturn]] void throwSyncFailed(int status)
{
    // The sync state keeps the message filled in English; the section
    // translates it through the number rule when it shows it again.
    throw SyncError(QStringLiteral("Sync failed ({n})."), {{QStringLiteral("n"), Value(qint64(status))}});
}

// The failure of an answer whose status is no success: from 400 on the
// service's own words when it sends them.
[[noreturn]] void throwFailure(int code, const std::optional<ValueMap> &response)
{
    if (code >= 400 && response) {
        const Value *error = response->find(QStringLiteral("error"));
        if (error && !error->isNone())
            throw SyncError(error->textForm()); // the service's words: shown translated when a table knows them
    }
    // An informational or a redirect status is no answer of the service
    // either: redirects are never followed.
    throwSyncFailed(code);
}

// Qt holds no more than this of an answer before it is taken from it, so
// the bound below counts nearly every byte that arrived.
constexpr qint64 answerReadChunkBytes = 1 << 20;

} // namespace

SyncApiClient::SyncApiClient(std::optional<QUrl> baseAddress, int timeoutMs)
    : m_timeoutMs(timeoutMs)
{
    if (baseAddress)
        m_baseAddress = withServicePath(*baseAddress);
    // Redirects would carry the shop's data to an address nobody checked.
    m_http.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

QCoro::Task<ValueMap> SyncApiClient::post(QString path, ValueMap body, QList<ExpectedMember> expected)
{
    co_return co_await postJson(std::move(path), writeJson(Value(std::move(body))), std::move(expected));
}

QCoro::Task<SyncApiClient::Answer> SyncApiClient::exchange(QString path, QByteArray payload)
{
    if (!m_baseAddress)
        throw SyncError(QStringLiteral("Sync is not set up on this computer."));
    QNetworkRequest request(m_baseAddress->resolved(QUrl(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));

    QNetworkReply *reply = m_http.post(request, payload);
    boundReadBuffer(reply, answerReadChunkBytes);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(reply, [](QNetworkReply *r) { r->deleteLater(); });
    QPointer<QNetworkReply> guard(reply);
    // The answer is taken as it arrives and cut off once it passes the
    // bound (or declares a length beyond it): a huge or endless answer
    // never fills the memory, and nothing of a cut answer is used.
    QByteArray answer;
    bool tooLarge = false;
    QObject exchange; // the handlers below end with this exchange
    const auto cutOff = [&tooLarge, guard] {
        tooLarge = true;
        if (guard)
            guard->abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &exchange, [reply, &answer, cutOff] {
        bool known = false;
        const qint64 declared = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && declared > maxSyncAnswerBytes)
            cutOff();
        else if (known && declared > 0)
            answer.reserve(declared + PullPageReader::roomBehind); // read where it lies
    });
    const auto take = [reply, &answer, &tooLarge, cutOff] {
        if (tooLarge || !reply->isOpen())
            return;
        if (answer.size() + reply->bytesAvailable() > maxSyncAnswerBytes)
            cutOff();
        else
            answer.append(reply->readAll());
    };
    QObject::connect(reply, &QNetworkReply::readyRead, &exchange, take);
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, reply, [guard] {
        if (guard)
            guard->abort();
    });
    timeout.start(m_timeoutMs);
    co_await qCoro(reply).waitForFinished();
    timeout.stop();
    take();

    if (tooLarge)
        throw SyncError(QStringLiteral("The sync service's answer is too large."));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw SyncError(QStringLiteral("No connection. Sync will try again later."));
    const int code = status.toInt();
    if (reply->error() != QNetworkReply::NoError && code < 400)
        throw SyncError(QStringLiteral("No connection. Sync will try again later."));
    co_return Answer{code, std::move(answer), reply->header(QNetworkRequest::ContentTypeHeader).toByteArray()};
}

QCoro::Task<ValueMap> SyncApiClient::postJson(QString path, QByteArray payload, QList<ExpectedMember> expected)
{
    const Answer answer = co_await exchange(std::move(path), std::move(payload));
    const int code = answer.status;
    const std::optional<ValueMap> response = decodeResponse(answer.body, answer.contentType);
    if (code >= 200 && code < 300) {
        if (expected.isEmpty())
            co_return response.value_or(ValueMap());
        if (response && holdsEvery(*response, expected))
            co_return *response;
        // A page of a proxy or a captive portal: reading it as an empty
        // answer would count every pushed item as refused, or end a pull
        // as if the shared copy held nothing.
        throwSyncFailed(code);
    }
    throwFailure(code, response);
}

QCoro::Task<> SyncApiClient::postJsonReading(QString path, QByteArray payload, std::function<bool(QByteArray)> read)
{
    const Answer answer = co_await exchange(std::move(path), std::move(payload));
    const int code = answer.status;
    if (code >= 200 && code < 300) {
        std::optional<QByteArray> utf8 = utf8Answer(answer.body, answer.contentType);
        if (utf8 && read(*std::move(utf8)))
            co_return;
        throwSyncFailed(code); // not the service's answer, as above
    }
    throwFailure(code, decodeResponse(answer.body, answer.contentType));
}

} // namespace kestrum
