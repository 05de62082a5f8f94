#include "sync/update_check.h"

#include "sync/bounded_reply.h"
#include "sync/service_address.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <array>
#include <memory>

namespace kestrum {

namespace {

// A feed is a few bytes; anything longer is not a version text.
constexpr qint64 longestFeed = 256;
constexpr int longestVersion = 64;

std::chrono::milliseconds &timeoutSetting()
{
    static std::chrono::milliseconds timeout{6000};
    return timeout;
}

// The result of one product's check, shared by everyone who asks.
struct PendingCheck : QObject {
    Q_OBJECT
public:
    bool finished = false;
    std::optional<QString> version;
Q_SIGNALS:
    void done();
};

QHash<QString, std::shared_ptr<PendingCheck>> &checksByProduct()
{
    static QHash<QString, std::shared_ptr<PendingCheck>> checks;
    return checks;
}

// The version's first three parts as digit texts (without leading zeros),
// so numbers of any length compare exactly; a part that is not a whole
// number, or is missing, counts as 0.
std::array<QString, 3> versionParts(const QString &text)
{
    std::array<QString, 3> parts{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")};
    static const QRegularExpression separators(QStringLiteral("[.+]"));
    const QStringList split = text.split(separators);
    for (int i = 0; i < 3 && i < split.size(); ++i) {
        const QString &part = split[i];
        const bool whole = !part.isEmpty()
            && std::all_of(part.begin(), part.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        if (!whole)
            continue;
        qsizetype first = 0;
        while (first + 1 < part.size() && part[first] == u'0')
            ++first;
        parts[size_t(i)] = part.mid(first);
    }
    return parts;
}

int compareDigits(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return QString::compare(a, b);
}

QString bodyText(const QString &contentType, const QByteArray &bytes)
{
    const qsizetype at = contentType.indexOf(QLatin1String("charset="), 0, Qt::CaseInsensitive);
    if (at >= 0) {
        const QString charset =
            contentType.mid(at + 8).section(QLatin1Char(';'), 0, 0).trimmed().remove(QLatin1Char('"'));
        QStringDecoder decoder(charset.toLatin1().constData());
        if (decoder.isValid())
            return decoder.decode(bytes);
    }
    return QString::fromUtf8(bytes);
}

// The body of a 200 answer that kept within the bound, and its type.
struct FeedAnswer {
    bool ok = false;
    QByteArray body;
    QString contentType;
};

// One GET of the feed, with a client and an event loop of its own on the
// calling thread, a worker: the check starts while the first screen is
// built, and a busy window must not hold back the bound. The answer's
// signals wait for the thread that asked, while Qt's network thread reads on.
FeedAnswer getFeed(const QUrl &feed, std::chrono::milliseconds timeout)
{
    QNetworkAccessManager client;
    // Redirects are not followed: a hop could lead from the checked
    // download host to any address, over plain http too.
    client.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QNetworkRequest request(feed);
    request.setTransferTimeout(int(timeout.count()));
    QNetworkReply *reply = client.get(request);
    // Qt keeps no more than a feed's worth before it is taken.
    boundReadBuffer(reply, longestFeed + 1);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The whole exchange has one limit, and the body a small one, counted
    // as the bytes arrive: a huge or endless answer is cut off, never kept.
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, reply, &QNetworkReply::abort);
    // A program that closes meanwhile does not wait for the feed.
    if (QCoreApplication *application = QCoreApplication::instance())
        QObject::connect(application, &QCoreApplication::aboutToQuit, reply, &QNetworkReply::abort);
    FeedAnswer answer;
    bool tooLong = false;
    const auto take = [reply, &answer, &tooLong] {
        if (!reply->isOpen() || tooLong)
            return;
        if (answer.body.size() + reply->bytesAvailable() > longestFeed) {
            tooLong = true;
            reply->abort();
            return;
        }
        answer.body.append(reply->readAll());
    };
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, take);
    limit.start(timeout);
    if (!reply->isFinished())
        loop.exec();
    take();
    answer.ok = !tooLong && reply->error() == QNetworkReply::NoError
        && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    answer.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    delete reply;
    return answer;
}

} // namespace

QString UpdateCheck::runningVersion()
{
    return QStringLiteral(KESTRUM_VERSION_TEXT);
}

bool UpdateCheck::isNewer(const QString &text)
{
    const auto published = versionParts(text);
    const auto running = versionParts(runningVersion());
    for (size_t i = 0; i < 3; ++i) {
        const int order = compareDigits(published[i], running[i]);
        if (order != 0)
            return order > 0;
    }
    return false;
}

QString UpdateCheck::installerSuffix()
{
    return QStringLiteral("-setup.exe");
}

std::optional<QUrl> UpdateCheck::feedUrl(const QString &productKey)
{
    const std::optional<QUrl> host = acceptedServiceAddress(deploymentSetting("KESTRUM_DOWNLOAD_URL"));
    if (!host)
        return std::nullopt;
    return host->resolved(QUrl(QStringLiteral("/downloads/") + productKey + QStringLiteral(".version")));
}

std::optional<QUrl> UpdateCheck::installerUrl(const QString &productKey)
{
    const std::optional<QUrl> host = acceptedServiceAddress(deploymentSetting("KESTRUM_DOWNLOAD_URL"));
    if (!host)
        return std::nullopt;
    return host->resolved(QUrl(QStringLiteral("/downloads/") + productKey + installerSuffix()));
}

QCoro::Task<std::optional<QString>> UpdateCheck::fetchNewerVersion(QString productKey)
{
    const std::optional<QUrl> feed = feedUrl(productKey);
    if (!feed)
        co_return std::nullopt;
    const FeedAnswer answer = co_await QtConcurrent::run(getFeed, *feed, timeoutSetting());
    if (!answer.ok)
        co_return std::nullopt;
    const QString version = bodyText(answer.contentType, answer.body).trimmed();
    if (version.size() > longestVersion || !isNewer(version))
        co_return std::nullopt;
    co_return version;
}

QCoro::Task<std::optional<QString>> UpdateCheck::newerVersion(QString productKey)
{
    auto &checks = checksByProduct();
    std::shared_ptr<PendingCheck> check = checks.value(productKey);
    if (!check) {
        check = std::make_shared<PendingCheck>();
        checks.insert(productKey, check);
        auto run = [](std::shared_ptr<PendingCheck> pending, QString key) -> QCoro::Task<> {
            std::optional<QString> version;
            try {
                version = co_await fetchNewerVersion(key);
            } catch (...) {
                version.reset();
            }
            pending->version = version;
            pending->finished = true;
            Q_EMIT pending->done();
        };
        run(check, productKey);
    }
    if (!check->finished)
        co_await qCoro(check.get(), &PendingCheck::done);
    // A copy: this QCoro moves the value handed to co_return even when it is
    // a member, which would empty the shared result for later callers.
    std::optional<QString> version = check->version;
    co_return version;
}

void UpdateCheck::initChecksByProduct()
{
    checksByProduct().clear();
}

void UpdateCheck::setTimeout(std::chrono::milliseconds timeout)
{
    timeoutSetting() = timeout;
}

} // namespace kestrum

#include "update_check.moc"
