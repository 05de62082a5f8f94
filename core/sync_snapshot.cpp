#include "core/sync_snapshot.h"

// A snapshot digests every document of a shop, tens of thousands of them:
// OpenSSL's SHA-1 runs on the processor's hash instructions where Qt's
// hashes in plain code, and its plain functions keep the state as a value
// on the stack, with nothing set up or allocated per document.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <openssl/sha.h>

#include <stdexcept>

namespace kestrum {

QByteArray documentDigest(const QByteArray &content)
{
    static constexpr char hex[] = "0123456789abcdef";
    unsigned char sum[SHA_DIGEST_LENGTH];
    SHA_CTX hash;
    if (SHA1_Init(&hash) != 1 || SHA1_Update(&hash, content.constData(), size_t(content.size())) != 1
        || SHA1_Final(sum, &hash) != 1)
        throw std::runtime_error("SHA-1 failed");
    QByteArray digest(2 * SHA_DIGEST_LENGTH, Qt::Uninitialized);
    char *to = digest.data();
    for (const unsigned char byte : sum) {
        *to++ = hex[byte >> 4];
        *to++ = hex[byte & 0xf];
    }
    return digest;
}

void SyncSnapshot::append(SyncDocument document)
{
    auto single = std::make_shared<SyncDocumentTable>();
    single->prefix = document.key;
    single->index.insert(document.key, 0);
    single->documents.push_back(std::move(document));
    appendTable(std::move(single));
}

void SyncSnapshot::appendTable(std::shared_ptr<const SyncDocumentTable> table)
{
    m_size += int(table->documents.size());
    m_parts.push_back(std::move(table));
}

std::vector<SyncDocument> SyncSnapshot::documents() const
{
    std::vector<SyncDocument> all;
    all.reserve(size_t(m_size));
    for (const auto &part : m_parts)
        all.insert(all.end(), part->documents.begin(), part->documents.end());
    return all;
}

const SyncDocument *SyncSnapshot::find(const QString &key) const
{
    for (const auto &part : m_parts) {
        if (!key.startsWith(part->prefix))
            continue;
        const auto found = part->index.constFind(key);
        if (found != part->index.cend())
            return &part->documents[size_t(*found)];
    }
    return nullptr;
}

} // namespace kestrum
