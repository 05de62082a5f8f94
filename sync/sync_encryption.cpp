/*
 * Turns documents into the encrypted text that sync carries, and back. On the way out, a document
 * key and its JSON bytes become one JSON plaintext, which a BlobSealer encrypts and encodes
 * straight into the push text; on the way in, base64 is decoded, opened under the key and checked
 * to be UTF-8. The SyncService methods do this for single texts with the keys the service holds:
 * encrypting without a key throws, decrypting without one gives nothing.
 */
#include "sync/sync_encryption.h"

#include "core/json/json_string.h"
#include "core/json/json_writer.h"
#include "core/value.h"
#include "sync/sync_service.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <type_traits>

namespace kestrum {

std::optional<QByteArray> strictBase64(const QString &text)
{
    // Blobs and salts as this program writes them take the fast road; any
    // other text is left to Qt's decoder, which decides as it always did.
    if (std::optional<QByteArray> padded = decodePaddedBase64(text))
        return padded;
    const QByteArray latin1 = text.toLatin1();
    // toLatin1() replaces what it cannot hold, so only text that survives the round trip reaches
    // the decoder.
    if (QString::fromLatin1(latin1) != text)
        return std::nullopt;
    return strictBase64(QLatin1StringView(latin1));
}

std::optional<QByteArray> strictBase64(QLatin1StringView text)
{
    // As above, where every character already is one byte.
    if (std::optional<QByteArray> padded = decodePaddedBase64(text))
        return padded;
    const QByteArray bytes(text.data(), text.size());
    const auto decoded = QByteArray::fromBase64Encoding(bytes, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || bytes.contains('\0'))
        return std::nullopt;
    return *decoded;
}

bool openBlob(BlobOpener &opener, QAnyStringView blob, QByteArray &plaintext)
{
    // Blobs arrive as Latin-1 text from the JSON reader, and are decoded
    // where they lie.
    const std::optional<QByteArray> sealed = blob.visit([](auto text) {
        if constexpr (std::is_same_v<decltype(text), QLatin1StringView>)
            return strictBase64(text);
        else
            return strictBase64(text.toString());
    });
    // The buffer may already hold decrypted bytes when this returns false, because the tag is
    // checked after decryption and UTF-8 after that; use it only on true.
    if (!sealed || !opener.open(*sealed, plaintext) || !QByteArrayView(plaintext).isValidUtf8())
        return false;
    if (plaintext.startsWith("\xEF\xBB\xBF"))
        plaintext.remove(0, 3);
    return true;
}

QByteArray utf8Of(const Value &value)
{
    // Plain ASCII text is its own UTF-8.
    if (value.isText()) {
        std::optional<QByteArray> ascii;
        value.textView().visit([&ascii](auto text) {
            if constexpr (std::is_same_v<decltype(text), QLatin1StringView>) {
                // From 0x80 on the two encodings differ: "é" is the single byte E9 in Latin-1 but
                // C3 A9 in UTF-8, so such text takes the conversion below.
                if (std::none_of(text.begin(), text.end(), [](char c) { return uchar(c) >= 0x80; }))
                    ascii.emplace(text.data(), text.size());
            }
        });
        if (ascii)
            return *std::move(ascii);
    }
    return value.textForm().toUtf8();
}

void appendBlobPlaintext(QByteArray &out, const QString &key, const QByteArray *content)
{
    out.append("{\"key\":");
    appendJsonText(out, key);
    out.append(",\"json\":");
    // Only a null pointer marks a deletion; empty content is still written as a JSON string.
    if (content)
        appendJsonString(out, *content);
    else
        out.append("null");
    out.append('}');
}

QByteArray appendWireItem(QByteArray &out, BlobSealer &sealer, const QString &key, qint64 revision,
                          const QByteArray *content, QByteArray &scratch)
{
    out.append("{\"k\":\"");
    // The buffer may hold earlier items, so the start of the key is noted, to copy it back out
    // below before anything follows it.
    const qsizetype keyAt = out.size();
    // A document key is ASCII as a rule, its own UTF-8 then: no string is
    // made for it.
    std::array<char, 128> ascii;
    const char16_t *units = QStringView(key).utf16();
    // A key of 128 ASCII characters still fits the array, one of 129 goes through toUtf8(); both
    // roads hash the same bytes.
    const bool plain = key.size() <= qsizetype(ascii.size())
        && std::all_of(units, units + key.size(), [](char16_t unit) { return unit < 0x80; });
    if (plain) {
        std::copy(units, units + key.size(), ascii.begin());
        sealer.appendItemKey(out, QByteArrayView(ascii.data(), key.size()));
    } else {
        sealer.appendItemKey(out, key.toUtf8());
    }
    QByteArray itemKey = out.mid(keyAt);
    out.append("\",\"rev\":");
    appendJson(out, Value(revision));
    // A deletion carries a sealed blob too, with null as its content.
    out.append(content ? ",\"del\":false,\"blob\":\"" : ",\"del\":true,\"blob\":\"");
    scratch.resize(0); // keeps its room, unlike clear()
    appendBlobPlaintext(scratch, key, content);
    sealer.appendSealedBase64(out, scratch);
    out.append("\"}");
    return itemKey;
}

QString SyncService::encrypt(const QString &text) const
{
    if (!m_aesKey)
        throw std::logic_error("sync has no encryption key");
    // Each call draws a new nonce, so equal texts give different blobs.
    return QString::fromLatin1(sealBytes(*m_aesKey, text.toUtf8()).toBase64());
}

std::optional<QString> SyncService::decrypt(const QString &blob) const
{
    if (!m_aesKey)
        return std::nullopt;
    // The opener's constructor throws for a key of the wrong length; that too ends as nothing.
    try {
        BlobOpener opener(*m_aesKey);
        QByteArray plaintext;
        if (!openBlob(opener, blob, plaintext))
            return std::nullopt;
        return QString::fromUtf8(plaintext);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

QString SyncService::itemKey(const QString &documentKey) const
{
    if (!m_hmacKey)
        throw std::logic_error("sync has no item key");
    // Has to stay equal to what appendItemKey() writes for the same key.
    return QString::fromLatin1(hmacSha256Hex(*m_hmacKey, documentKey.toUtf8()));
}

} // namespace kestrum
