#include "sync/sync_crypto.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

namespace kestrum {

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newCipherContext()
{
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context)
        throw std::runtime_error("no cipher context");
    return context;
}

const unsigned char *bytes(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

unsigned char *bytes(QByteArray &data)
{
    return reinterpret_cast<unsigned char *>(data.data());
}

} // namespace

QByteArray secureRandomBytes(int count)
{
    QByteArray out(count, Qt::Uninitialized);
    if (count > 0 && RAND_bytes(bytes(out), count) != 1)
        throw std::runtime_error("the secure random source failed");
    return out;
}

QByteArray sealBytes(const QByteArray &key, const QByteArray &plaintext)
{
    if (key.size() != syncKeyBytes)
        throw std::invalid_argument("the encryption key must be 32 bytes");
    const QByteArray nonce = secureRandomBytes(syncNonceBytes);
    CipherContext context = newCipherContext();
    QByteArray out(syncNonceBytes + plaintext.size() + syncTagBytes, Qt::Uninitialized);
    std::copy(nonce.begin(), nonce.end(), out.begin());
    int written = 0;
    int finalWritten = 0;
    if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, syncNonceBytes, nullptr) != 1
        || EVP_EncryptInit_ex(context.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1
        || EVP_EncryptUpdate(context.get(), bytes(out) + syncNonceBytes, &written, bytes(plaintext),
                             int(plaintext.size()))
               != 1
        || EVP_EncryptFinal_ex(context.get(), bytes(out) + syncNonceBytes + written, &finalWritten) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, syncTagBytes,
                               bytes(out) + syncNonceBytes + plaintext.size())
               != 1)
        throw std::runtime_error("encryption failed");
    return out;
}

std::optional<QByteArray> openBytes(const QByteArray &key, const QByteArray &sealed)
{
    if (key.size() != syncKeyBytes || sealed.size() < syncNonceBytes + syncTagBytes)
        return std::nullopt;
    const qsizetype cipherBytes = sealed.size() - syncNonceBytes - syncTagBytes;
    QByteArray tag = sealed.right(syncTagBytes);
    QByteArray plaintext(cipherBytes, Qt::Uninitialized);
    CipherContext context = newCipherContext();
    int written = 0;
    int finalWritten = 0;
    if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, syncNonceBytes, nullptr) != 1
        || EVP_DecryptInit_ex(context.get(), nullptr, nullptr, bytes(key), bytes(sealed)) != 1
        || EVP_DecryptUpdate(context.get(), bytes(plaintext), &written, bytes(sealed) + syncNonceBytes,
                             int(cipherBytes))
               != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, syncTagBytes, bytes(tag)) != 1
        || EVP_DecryptFinal_ex(context.get(), bytes(plaintext) + written, &finalWritten) != 1)
        return std::nullopt;
    return plaintext;
}

QByteArray hmacSha256Hex(const QByteArray &key, const QByteArray &data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.constData(), int(key.size()), bytes(data), size_t(data.size()), digest, &length))
        throw std::runtime_error("HMAC failed");
    return QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex();
}

QByteArray deriveSyncKeysNow(const QString &password, const QByteArray &salt)
{
    const QByteArray utf8 = password.toUtf8();
    QByteArray out(2 * syncKeyBytes, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(utf8.constData(), int(utf8.size()), bytes(salt), int(salt.size()), syncKdfIterations,
                          EVP_sha256(), int(out.size()), bytes(out))
        != 1)
        throw std::runtime_error("key derivation failed");
    return out;
}

QCoro::Task<QByteArray> deriveSyncKeys(QString password, QByteArray salt)
{
    QFuture<QByteArray> work = QtConcurrent::run(deriveSyncKeysNow, password, salt);
    co_return co_await work;
}

} // namespace kestrum
