/*
 * Sets the sync password on this device, either creating the shared copy's salt and verifier or
 * proving the password against the existing ones. The password and salt give 64 bytes of keys, and
 * a verifier that opens to the fixed check text shows they are right. Only then are the keys
 * stored and the local state replaced, with a way back if saving that state fails.
 */
#include "sync/sync_service.h"

#include "sync/sync_encryption.h"
#include "sync/sync_error.h"
#include "sync/sync_state.h"

namespace kestrum {

namespace {

// Whether the shared copy is set up: without it a setup would create a
// copy that may exist.
const QList<ExpectedMember> stateAnswer{{QLatin1StringView("ready"), Value::Kind::Bool}};

} // namespace

QCoro::Task<> SyncService::setPassword(QString password, bool reset)
{
    co_await loadState();
    if (password.size() < 8)
        throw SyncError(QStringLiteral("Use at least 8 characters."));
    const ValueMap identity = co_await identityFields();
    ValueMap status = co_await m_api.post(QStringLiteral("state"), identity, stateAnswer);

    QByteArray keys;
    if (!status.value(QStringLiteral("ready")).toBool() || reset) {
        const QByteArray salt = secureRandomBytes(16);
        keys = co_await deriveSyncKeys(password, salt);
        const QString verifier =
            QString::fromLatin1(sealBytes(keys.left(syncKeyBytes), syncCheckText.toUtf8()).toBase64());
        ValueMap body = identity;
        body.set(QStringLiteral("salt"), Value(QString::fromLatin1(salt.toBase64())));
        body.set(QStringLiteral("verifier"), Value(verifier));
        body.set(QStringLiteral("reset"), Value(reset));
        co_await m_api.post(QStringLiteral("init"), body);
        // Asked again because the verifier kept below is taken from the service's answer, not from
        // the one just made.
        status = co_await m_api.post(QStringLiteral("state"), identity, stateAnswer);
    } else {
        const auto salt = strictBase64(status.value(QStringLiteral("salt")).textForm());
        if (!salt)
            throw SyncError(QStringLiteral("That is not the sync password set on your other device."));
        keys = co_await deriveSyncKeys(password, *salt);
        const auto sealed = strictBase64(status.value(QStringLiteral("verifier")).textForm());
        // Another password derives another key, under which the tag does not match, so nothing
        // comes back.
        const auto opened = sealed ? openBytes(keys.left(syncKeyBytes), *sealed) : std::nullopt;
        if (!opened || *opened != syncCheckText.toUtf8())
            throw SyncError(QStringLiteral("That is not the sync password set on your other device."));
    }

    const QByteArray aes = keys.left(syncKeyBytes);
    const QByteArray hmac = keys.mid(syncKeyBytes, syncKeyBytes);
    const Value verifier = status.value(QStringLiteral("verifier"));
    ValueMap fresh{{onMember, Value(true)},
                   {verifierMember, verifier},
                   {cursorMember, Value(qint64(0))},
                   {shadowMember, Value(ValueMap())}};

    // Keys first, tied to the verifier; then the state. Should the state
    // not be written, the old state keeps the old keys in memory, and at
    // the next start the stored keys do not match its verifier.
    const std::optional<QByteArray> oldAes = m_aesKey;
    const std::optional<QByteArray> oldHmac = m_hmacKey;
    // If this throws, the state and keys in memory are still the old ones.
    co_await storeKeys(aes, hmac, verifier.textForm());
    const ValueMap previousState = m_state;
    const OrderedKeys previousShadow = m_shadow;
    // From here to the save nothing is awaited, so state and keys change together. The count is
    // not turned back on failure.
    ++m_generation;
    replaceState(fresh);
    m_aesKey = aes;
    m_hmacKey = hmac;
    // A catch block cannot contain co_await, so the exception is kept and the undoing, which has
    // to write to storage, happens after it.
    std::exception_ptr failure;
    try {
        co_await saveState();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The state goes back first, since the old keys are stored again with the verifier read
        // from it.
        m_state = previousState;
        m_shadow = previousShadow;
        m_aesKey = oldAes;
        m_hmacKey = oldHmac;
        if (oldAes && oldHmac) {
            // A second failure is dropped here so that the caller sees the first.
            try {
                co_await storeKeys(*oldAes, *oldHmac, m_state.value(verifierMember).textForm());
            } catch (const std::exception &) {
            }
        }
        std::rethrow_exception(failure);
    }
}

} // namespace kestrum
