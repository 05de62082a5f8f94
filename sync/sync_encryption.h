// The encryption of the documents that go through the sync service: the
// blobs they travel in and the wire items of a push.
#pragma once

#include "sync/sync_crypto.h"

#include <QAnyStringView>
#include <QByteArray>
#include <QLatin1StringView>
#include <QString>

#include <optional>

namespace kestrum {

class Value;

// The fixed text whose encryption is a shared copy's verifier.
inline const QString syncCheckText = QStringLiteral("kestrum-sync-check-v1");

// The bytes of base64 text as this program writes it (padded), or as Qt's
// decoder strictly reads it; nothing for anything else.
std::optional<QByteArray> strictBase64(const QString &text);
std::optional<QByteArray> strictBase64(QLatin1StringView text);

// The plaintext of a blob, as UTF-8 that is known to be valid (without a
// byte order mark), into the buffer; false when the blob is not base64,
// does not open under the opener's key, or is not UTF-8.
bool openBlob(BlobOpener &opener, QAnyStringView blob, QByteArray &plaintext);

// A text value as UTF-8, any other value's text form.
QByteArray utf8Of(const Value &value);

// The plaintext of a document's blob: the compact JSON of {"key": the
// document key, "json": the content as a JSON string, or null for a
// deletion}, written from the content's bytes.
void appendBlobPlaintext(QByteArray &out, const QString &key, const QByteArray *content);

// One wire item of a push: {"k": the item key, "rev", "del", "blob"}, the
// same text as that map written by the JSON writer. The scratch buffer
// holds the plaintext on the way. Gives the item key.
QByteArray appendWireItem(QByteArray &out, BlobSealer &sealer, const QString &key, qint64 revision,
                          const QByteArray *content, QByteArray &scratch);

} // namespace kestrum
