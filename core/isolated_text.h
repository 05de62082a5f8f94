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
inline constexpr char16_t leftToRightIsolate = u'\u2066';
inline constexpr char16_t leftToRightMark = u'\u200E';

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
// Whether the character only steers the direction of the text around it
// (an isolate, an embedding or override, a direction mark) and has no
// glyph of its own.
bool isDirectionFormatting(QChar c);

// A phone number inside a line: left to right in any line, "+" first, its
// groups of digits in the order typed. Arabic-Indic digits would otherwise
// run right to left group by group (300 before 92) even inside a
// left-to-right isolate; a left-to-right mark before each of their runs
// keeps them in order.
QString isolatedPhone(const QString &phone);
// The text with each isolated piece that is a phone number in digits other
// than 0-9 (the whole text, when it is one) set as isolatedPhone: for table
// cells and printed lines, which do not know which of their texts are phone
// numbers. A phone number is made only of digits, spaces and + - ( ) . /
QString withPhonesLeftToRight(const QString &text);

} // namespace kestrum
