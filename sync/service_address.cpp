/*
 * Filters service URLs by scheme and host, and keeps trimmed environment values in a mutex-guarded
 * table; the two functions share no state.
 */
#include "sync/service_address.h"

#include <QHash>
#include <QHostAddress>
#include <QMutex>

namespace kestrum {

std::optional<QUrl> acceptedServiceAddress(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return url;
    if (scheme != QLatin1String("http"))
        return std::nullopt;
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost"))
        return url;
    // Only an IP literal parses here: any other host name gives a null address and is refused
    // without a DNS lookup.
    const QHostAddress address(host);
    if (!address.isNull() && address.isLoopback())
        return url;
    return std::nullopt;
}

QString deploymentSetting(const char *name)
{
    static QMutex mutex;
    static QHash<QByteArray, QString> read;
    const QMutexLocker lock(&mutex);
    const QByteArray key(name);
    auto found = read.constFind(key);
    // An unset variable is stored as empty text too, so setting it later has no effect.
    if (found == read.constEnd())
        found = read.insert(key, qEnvironmentVariable(name).trimmed());
    return *found;
}

} // namespace kestrum
