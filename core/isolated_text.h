// Pieces of record text (names in any script, items, phone numbers) set
// inside a line of the interface: each piece is wrapped in Unicode isolates
// so it reads in its own direction and never reorders the line around it.
// Only for what is shown; stored values and exported files keep their
// bytes.
#pragma once

#include <QString>
#include <QStringList>

namespace kestrum {

inline constexpr char16_t firstStrongIsolate = u'\u2068';
inline constexpr char16_t popDirectionalIsolate = u'\u2069';

// The piece between FIRST STRONG ISOLATE and POP DIRECTIONAL ISOLATE; an
// empty piece stays empty.
QString isolated(const QString &piece);
// The pieces that are not empty, each isolated, joined with the separator.
QString joinedIsolated(const QStringList &pieces, const QString &separator);
// Whether the character opens (LRI, RLI, FSI) or closes (PDI) an isolate.
bool opensIsolate(QChar c);
bool closesIsolate(QChar c);
// The text without any isolate characters.
QString withoutIsolates(QString text);

} // namespace kestrum
