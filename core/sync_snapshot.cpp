#include "core/sync_snapshot.h"

#include <QCryptographicHash>

namespace kestrum {

QByteArray documentDigest(const QByteArray &content)
{
    static constexpr char hex[] = "0123456789abcdef";
    // One hash object per thread, reset for each document: a snapshot
    // digests tens of thousands of them.
    thread_local QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.reset();
    hash.addData(content);
    const QByteArrayView sum = hash.resultView();
    QByteArray digest(2 * sum.size(), Qt::Uninitialized);
    char *to = digest.data();
    for (const char byte : sum) {
        *to++ = hex[(uchar(byte) >> 4) & 0xf];
        *to++ = hex[uchar(byte) & 0xf];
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
