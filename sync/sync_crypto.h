// The cryptography of sync, on OpenSSL 3: AES-256-GCM blobs, item keys
// (HMAC-SHA256), the password key derivation (PBKDF2-HMAC-SHA256) and
// secure random bytes.
#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace kestrum {

inline constexpr int syncKeyBytes = 32;
inline constexpr int syncNonceBytes = 12;
inline constexpr int syncTagBytes = 16;
inline constexpr int syncKdfIterations = 60000;

// Bytes from the operating system's secure generator; throws
// std::runtime_error when it has none to give.
QByteArray secureRandomBytes(int count);

// Nonce, ciphertext and tag of the plaintext under the 32-byte key, with a
// fresh random nonce and no associated data.
QByteArray sealBytes(const QByteArray &key, const QByteArray &plaintext);
// The plaintext, or nothing when the bytes are too short, the key is wrong
// or anything was changed.
std::optional<QByteArray> openBytes(const QByteArray &key, const QByteArray &sealed);

// Lower-case hexadecimal HMAC-SHA256 of the data under the key.
QByteArray hmacSha256Hex(const QByteArray &key, const QByteArray &data);

// PBKDF2-HMAC-SHA256 of the password's UTF-8 bytes, as typed, with the salt:
// 60000 iterations, 64 bytes (the AES key, then the HMAC key). Every device
// of a business must derive the same keys, so these parameters never
// change. The work runs on a worker thread, so the window keeps drawing.
QCoro::Task<QByteArray> deriveSyncKeys(QString password, QByteArray salt);
QByteArray deriveSyncKeysNow(const QString &password, const QByteArray &salt);

} // namespace kestrum
