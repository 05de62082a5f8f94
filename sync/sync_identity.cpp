#include "sync/sync_identity.h"

#include "core/secure_settings.h"
#include "sync/sync_crypto.h"
#include "sync/sync_error.h"
#include "sync/sync_service.h"

#include <QRegularExpression>

#include <stdexcept>

namespace kestrum {

QCoro::Task<QString> readOrCreateDeviceId(std::shared_ptr<SecureSettings> storage)
{
    // Anchored over the whole text: a bare "$" would also match before a final
    // line feed, and an id ending in one would then be kept and sent.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{22,64}")));
    if (!storage)
        throw std::runtime_error("no secure storage for the device id");
    std::optional<QString> stored;
    try {
        stored = co_await storage->read(deviceIdStorageKey);
    } catch (const std::exception &) {
        stored.reset();
    }
    if (stored && pattern.match(*stored).hasMatch())
        co_return *stored;
    const QString made = QString::fromLatin1(
        secureRandomBytes(24).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    co_await storage->write(deviceIdStorageKey, made);
    co_return made;
}

QCoro::Task<ValueMap> SyncService::identityFields()
{
    // Nothing is sent anywhere until both deployment settings are there.
    if (setupProblem())
        throw SyncError(*setupProblem());
    const QString deviceId = co_await readOrCreateDeviceId(m_secure);
    co_return ValueMap{{copyIdentityMember, Value(m_copyIdentity)},
                       {QStringLiteral("device_id"), Value(deviceId)},
                       {QStringLiteral("app"), Value(m_productKey)}};
}

} // namespace kestrum
