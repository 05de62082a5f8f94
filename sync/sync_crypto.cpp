#include "sync/sync_crypto.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>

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
    if (key.size() != syncKeyBytes)
        return std::nullopt;
    QByteArray plaintext;
    if (!BlobOpener(key).open(sealed, plaintext))
        return std::nullopt;
    return plaintext;
}

struct BlobOpener::Context {
    CipherContext cipher = newCipherContext();
};

BlobOpener::BlobOpener(const QByteArray &aesKey) : m_context(std::make_unique<Context>())
{
    if (aesKey.size() != syncKeyBytes)
        throw std::invalid_argument("the encryption key must be 32 bytes");
    EVP_CIPHER_CTX *cipher = m_context->cipher.get();
    if (EVP_DecryptInit_ex(cipher, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(cipher, EVP_CTRL_GCM_SET_IVLEN, syncNonceBytes, nullptr) != 1
        || EVP_DecryptInit_ex(cipher, nullptr, nullptr, bytes(aesKey), nullptr) != 1)
        throw std::runtime_error("decryption failed");
}

BlobOpener::~BlobOpener() = default;

bool BlobOpener::open(QByteArrayView sealed, QByteArray &out)
{
    if (sealed.size() < syncNonceBytes + syncTagBytes)
        return false;
    const qsizetype cipherBytes = sealed.size() - syncNonceBytes - syncTagBytes;
    const auto *in = reinterpret_cast<const unsigned char *>(sealed.data());
    // The tag is handed over as a writable buffer.
    unsigned char tag[syncTagBytes];
    std::copy(in + sealed.size() - syncTagBytes, in + sealed.size(), tag);
    out.resize(cipherBytes);
    EVP_CIPHER_CTX *cipher = m_context->cipher.get();
    int written = 0;
    int finalWritten = 0;
    // A new nonce under the key the context already holds.
    return EVP_DecryptInit_ex(cipher, nullptr, nullptr, nullptr, in) == 1
        && EVP_DecryptUpdate(cipher, bytes(out), &written, in + syncNonceBytes, int(cipherBytes)) == 1
        && EVP_CIPHER_CTX_ctrl(cipher, EVP_CTRL_GCM_SET_TAG, syncTagBytes, tag) == 1
        && EVP_DecryptFinal_ex(cipher, bytes(out) + written, &finalWritten) == 1;
}

namespace {

// Standard padded base64 in UTF-16 or Latin-1 characters, checked and
// decoded in one pass: every character must be of the alphabet, "=" only
// as the padding at the end.
template<typename Char>
std::optional<QByteArray> decodePadded(const Char *from, qsizetype size)
{
    static constexpr quint8 invalid = 0xff;
    static constexpr auto sextets = [] {
        std::array<quint8, 256> of{};
        of.fill(invalid);
        for (int i = 0; i < 26; ++i) {
            of[size_t('A' + i)] = quint8(i);
            of[size_t('a' + i)] = quint8(26 + i);
        }
        for (int i = 0; i < 10; ++i)
            of[size_t('0' + i)] = quint8(52 + i);
        of['+'] = 62;
        of['/'] = 63;
        return of;
    }();
    if (size % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    while (padding < 2 && padding < size && from[size - 1 - padding] == Char('='))
        ++padding;
    const auto sextet = [from](qsizetype i) -> quint32 {
        const auto c = static_cast<std::make_unsigned_t<Char>>(from[i]);
        return c < 256 ? sextets[c] : invalid;
    };
    QByteArray out(size / 4 * 3 - padding, Qt::Uninitialized);
    unsigned char *to = bytes(out);
    const qsizetype whole = padding ? size - 4 : size; // quads without padding
    for (qsizetype i = 0; i < whole; i += 4) {
        const quint32 a = sextet(i), b = sextet(i + 1), c = sextet(i + 2), d = sextet(i + 3);
        if ((a | b | c | d) & ~quint32(63))
            return std::nullopt;
        const quint32 bits = a << 18 | b << 12 | c << 6 | d;
        *to++ = quint8(bits >> 16);
        *to++ = quint8(bits >> 8);
        *to++ = quint8(bits);
    }
    if (padding) {
        // The last quad: two or three characters, then its padding.
        const qsizetype i = size - 4;
        const quint32 a = sextet(i), b = sextet(i + 1), c = padding == 1 ? sextet(i + 2) : 0;
        if ((a | b | c) & ~quint32(63))
            return std::nullopt;
        const quint32 bits = a << 18 | b << 12 | c << 6;
        *to++ = quint8(bits >> 16);
        if (padding == 1)
            *to++ = quint8(bits >> 8);
    }
    return out;
}

} // namespace

std::optional<QByteArray> decodePaddedBase64(QStringView text)
{
    return decodePadded(text.utf16(), text.size());
}

std::optional<QByteArray> decodePaddedBase64(QLatin1StringView text)
{
    return decodePadded(text.data(), text.size());
}

QByteArray hmacSha256Hex(const QByteArray &key, const QByteArray &data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.constData(), int(key.size()), bytes(data), size_t(data.size()), digest, &length))
        throw std::runtime_error("HMAC failed");
    return QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex();
}

struct BlobSealer::Contexts {
    EVP_CIPHER_CTX *cipher = nullptr;
    EVP_MAC *macAlgorithm = nullptr;
    EVP_MAC_CTX *mac = nullptr;

    ~Contexts()
    {
        EVP_MAC_CTX_free(mac);
        EVP_MAC_free(macAlgorithm);
        EVP_CIPHER_CTX_free(cipher);
    }
};

BlobSealer::BlobSealer(const QByteArray &aesKey, const QByteArray &hmacKey, int expectedBlobs)
    : m_contexts(std::make_unique<Contexts>()), m_nonceBatch(std::clamp(expectedBlobs, 1, 4096))
{
    if (aesKey.size() != syncKeyBytes)
        throw std::invalid_argument("the encryption key must be 32 bytes");
    Contexts &c = *m_contexts;
    c.cipher = EVP_CIPHER_CTX_new();
    if (!c.cipher || EVP_EncryptInit_ex(c.cipher, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(c.cipher, EVP_CTRL_GCM_SET_IVLEN, syncNonceBytes, nullptr) != 1
        || EVP_EncryptInit_ex(c.cipher, nullptr, nullptr, bytes(aesKey), nullptr) != 1)
        throw std::runtime_error("encryption failed");
    char digest[] = "SHA256";
    const OSSL_PARAM parameters[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                     OSSL_PARAM_construct_end()};
    c.macAlgorithm = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    c.mac = c.macAlgorithm ? EVP_MAC_CTX_new(c.macAlgorithm) : nullptr;
    if (!c.mac || EVP_MAC_init(c.mac, bytes(hmacKey), size_t(hmacKey.size()), parameters) != 1)
        throw std::runtime_error("HMAC failed");
}

BlobSealer::~BlobSealer() = default;

void BlobSealer::appendItemKey(QByteArray &out, QByteArrayView data)
{
    static constexpr char hex[] = "0123456789abcdef";
    EVP_MAC_CTX *mac = m_contexts->mac;
    unsigned char digest[EVP_MAX_MD_SIZE];
    size_t length = 0;
    // A new message under the key the context already holds.
    if (EVP_MAC_init(mac, nullptr, 0, nullptr) != 1
        || EVP_MAC_update(mac, reinterpret_cast<const unsigned char *>(data.data()), size_t(data.size())) != 1
        || EVP_MAC_final(mac, digest, &length, sizeof digest) != 1)
        throw std::runtime_error("HMAC failed");
    const qsizetype at = out.size();
    out.resize(at + qsizetype(2 * length));
    char *to = out.data() + at;
    for (size_t i = 0; i < length; ++i) {
        *to++ = hex[digest[i] >> 4];
        *to++ = hex[digest[i] & 0xf];
    }
}

void BlobSealer::appendSealedBase64(QByteArray &out, QByteArrayView plaintext)
{
    if (m_nextNonce + syncNonceBytes > m_nonces.size()) {
        m_nonces = secureRandomBytes(m_nonceBatch * syncNonceBytes);
        m_nextNonce = 0;
    }
    const auto *nonce = reinterpret_cast<const unsigned char *>(m_nonces.constData()) + m_nextNonce;
    m_nextNonce += syncNonceBytes;

    const qsizetype sealedSize = syncNonceBytes + plaintext.size() + syncTagBytes;
    m_sealed.resize(sealedSize);
    unsigned char *sealed = bytes(m_sealed);
    std::copy(nonce, nonce + syncNonceBytes, sealed);
    EVP_CIPHER_CTX *cipher = m_contexts->cipher;
    int written = 0;
    int finalWritten = 0;
    if (EVP_EncryptInit_ex(cipher, nullptr, nullptr, nullptr, nonce) != 1
        || EVP_EncryptUpdate(cipher, sealed + syncNonceBytes, &written,
                             reinterpret_cast<const unsigned char *>(plaintext.data()), int(plaintext.size()))
               != 1
        || EVP_EncryptFinal_ex(cipher, sealed + syncNonceBytes + written, &finalWritten) != 1
        || EVP_CIPHER_CTX_ctrl(cipher, EVP_CTRL_GCM_GET_TAG, syncTagBytes, sealed + syncNonceBytes + plaintext.size())
               != 1)
        throw std::runtime_error("encryption failed");
    // Standard base64 with padding, straight into the output.
    const qsizetype at = out.size();
    const qsizetype encoded = 4 * ((sealedSize + 2) / 3);
    out.resize(at + encoded + 1); // the encoder ends with a NUL
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data() + at), sealed, int(sealedSize));
    out.resize(at + length);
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
