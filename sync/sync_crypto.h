// The cryptography of sync, on OpenSSL 3: AES-256-GCM blobs, item keys
// (HMAC-SHA256), the password key derivation (PBKDF2-HMAC-SHA256) and
// secure random bytes.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <qcoro/qcorotask.h>

#include <memory>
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

// The bytes of standard base64 text with its padding: a length that is a
// multiple of four, nothing but the alphabet before at most two "=".
// Nothing for any other text (which a more lenient decoder may still read).
std::optional<QByteArray> decodePaddedBase64(QStringView text);
// The same for Latin-1 text, read where it lies.
std::optional<QByteArray> decodePaddedBase64(QLatin1StringView text);

// Lower-case hexadecimal HMAC-SHA256 of the data under the key.
QByteArray hmacSha256Hex(const QByteArray &key, const QByteArray &data);

// Seals blobs and makes item keys for many documents under one pair of
// keys, as sealBytes and hmacSha256Hex do for one: the cipher and the MAC
// are set up with their keys once, and nonces come from the secure
// generator in bulk (each one still fresh and used once only). Written
// straight into the caller's buffer, so a push of thousands of documents
// makes no string per piece.
class BlobSealer {
public:
    // Throws std::invalid_argument unless the encryption key is 32 bytes,
    // std::runtime_error when the cryptography cannot be set up.
    BlobSealer(const QByteArray &aesKey, const QByteArray &hmacKey, int expectedBlobs = 150);
    ~BlobSealer();
    BlobSealer(const BlobSealer &) = delete;
    BlobSealer &operator=(const BlobSealer &) = delete;

    // Appends the lower-case hexadecimal HMAC-SHA256 of the data (64
    // characters).
    void appendItemKey(QByteArray &out, QByteArrayView data);
    // Appends the standard base64 (with "=" padding) of a fresh nonce, the
    // ciphertext of the plaintext and the tag.
    void appendSealedBase64(QByteArray &out, QByteArrayView plaintext);

private:
    struct Contexts;
    std::unique_ptr<Contexts> m_contexts;
    QByteArray m_nonces;
    qsizetype m_nextNonce = 0;
    int m_nonceBatch;
    QByteArray m_sealed;
};

// Opens blobs sealed under one key, as openBytes does for one: the cipher is
// set up with its key once, for a pull page of many items.
class BlobOpener {
public:
    // Throws std::invalid_argument unless the key is 32 bytes,
    // std::runtime_error when the cryptography cannot be set up.
    explicit BlobOpener(const QByteArray &aesKey);
    ~BlobOpener();
    BlobOpener(const BlobOpener &) = delete;
    BlobOpener &operator=(const BlobOpener &) = delete;

    // The plaintext of nonce, ciphertext and tag, written over out; false
    // when the bytes are too short, the key is wrong or anything was
    // changed.
    bool open(QByteArrayView sealed, QByteArray &out);

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

// PBKDF2-HMAC-SHA256 of the password's UTF-8 bytes, as typed, with the salt:
// 60000 iterations, 64 bytes (the AES key, then the HMAC key). Every device
// of a business must derive the same keys, so these parameters never
// change. The work runs on a worker thread, so the window keeps drawing.
QCoro::Task<QByteArray> deriveSyncKeys(QString password, QByteArray salt);
QByteArray deriveSyncKeysNow(const QString &password, const QByteArray &salt);

} // namespace kestrum
