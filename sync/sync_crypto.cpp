#include "sync/sync_crypto.h"

// The item keys of a push are HMACs of short texts, tens of thousands in a
// row. Only the plain SHA-256 functions let the states after the key be
// kept and copied as values per item; the provider interface duplicates a
// context on the heap for every copy and costs more than the hashing.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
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

// Writes the standard base64 of the bytes, with "=" padding, and gives the
// end of what it wrote. OpenSSL's encoder ends its text with a NUL, so the
// caller leaves room for one more byte.
char *writeBase64(char *to, const unsigned char *from, qsizetype size)
{
    return to + EVP_EncodeBlock(reinterpret_cast<unsigned char *>(to), from, int(size));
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

// Standard padded base64 in UTF-16 or Latin-1 characters. OpenSSL's decoder
// refuses any character outside the alphabet, but reads "=" anywhere as the
// letter A, so the padding is checked here; and it passes over white space
// at either end, which then decodes to fewer bytes than the text's length
// gives and is refused for that.
template<typename Char>
std::optional<QByteArray> decodePadded(const Char *from, qsizetype size)
{
    if (size == 0)
        return QByteArray();
    if (size % 4 != 0 || size / 4 * 3 > std::numeric_limits<int>::max())
        return std::nullopt;
    qsizetype padding = 0;
    while (padding < 2 && from[size - 1 - padding] == Char('='))
        ++padding;
    // Latin-1 text is decoded where it lies. UTF-16 is narrowed first: a
    // character beyond Latin-1 becomes "?", and like any other outside the
    // alphabet the decoder refuses it.
    QByteArray narrowed;
    const char *text = nullptr;
    if constexpr (sizeof(Char) == 1) {
        text = from;
    } else {
        narrowed = QStringView(from, size).toLatin1();
        text = narrowed.constData();
    }
    if (std::memchr(text, '=', size_t(size - padding)))
        return std::nullopt;
    QByteArray out(size / 4 * 3, Qt::Uninitialized);
    if (EVP_DecodeBlock(bytes(out), reinterpret_cast<const unsigned char *>(text), int(size)) != out.size())
        return std::nullopt;
    out.chop(padding);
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
    // The hash after the key's inner and outer pads.
    SHA256_CTX inner;
    SHA256_CTX outer;

    ~Contexts()
    {
        OPENSSL_cleanse(&inner, sizeof inner);
        OPENSSL_cleanse(&outer, sizeof outer);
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
    // HMAC as RFC 2104 defines it: a key longer than the hash's block is
    // hashed first, a shorter one padded with zeros.
    unsigned char innerPad[SHA256_CBLOCK] = {};
    unsigned char outerPad[SHA256_CBLOCK];
    if (hmacKey.size() > SHA256_CBLOCK)
        SHA256(bytes(hmacKey), size_t(hmacKey.size()), innerPad);
    else
        std::copy(hmacKey.begin(), hmacKey.end(), innerPad);
    for (int i = 0; i < SHA256_CBLOCK; ++i) {
        outerPad[i] = innerPad[i] ^ 0x5c;
        innerPad[i] ^= 0x36;
    }
    const bool ready = SHA256_Init(&c.inner) == 1 && SHA256_Update(&c.inner, innerPad, sizeof innerPad) == 1
        && SHA256_Init(&c.outer) == 1 && SHA256_Update(&c.outer, outerPad, sizeof outerPad) == 1;
    OPENSSL_cleanse(innerPad, sizeof innerPad);
    OPENSSL_cleanse(outerPad, sizeof outerPad);
    if (!ready)
        throw std::runtime_error("HMAC failed");
}

BlobSealer::~BlobSealer() = default;

void BlobSealer::appendItemKey(QByteArray &out, QByteArrayView data)
{
    static constexpr char hex[] = "0123456789abcdef";
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256_CTX hash = m_contexts->inner;
    bool done = SHA256_Update(&hash, data.data(), size_t(data.size())) == 1 && SHA256_Final(digest, &hash) == 1;
    hash = m_contexts->outer;
    done = done && SHA256_Update(&hash, digest, sizeof digest) == 1 && SHA256_Final(digest, &hash) == 1;
    OPENSSL_cleanse(&hash, sizeof hash);
    if (!done)
        throw std::runtime_error("HMAC failed");
    const qsizetype at = out.size();
    out.resize(at + qsizetype(2 * sizeof digest));
    char *to = out.data() + at;
    for (const unsigned char byte : digest) {
        *to++ = hex[byte >> 4];
        *to++ = hex[byte & 0xf];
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
    const qsizetype encodedSize = 4 * ((sealedSize + 2) / 3);
    out.resize(at + encodedSize + 1);
    writeBase64(out.data() + at, sealed, sealedSize);
    out.resize(at + encodedSize);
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
