// Numbers as a person types them into the program's own fields: digits of
// any script, the Arabic decimal and thousands marks, a currency word or
// symbol before or after the number. Unlike the import's reading of cells,
// nothing between the digits is dropped unseen: a letter or a stray mark
// there leaves the text no number, so the user is asked again instead of
// finding another number stored.
#pragma once

#include <QString>

namespace kestrum {

// The value 0-9 of a decimal digit of any script (not of superscripts or
// other number signs), -1 for any other character.
int decimalDigitValue(char32_t c);

// Whether the language of the code writes thousands with "." (18.000 is
// eighteen thousand): German, Spanish, Indonesian, Portuguese, Turkish,
// Vietnamese.
bool writesThousandsWithPoint(const QString &languageCode);

// The number the text names, or NaN when it names none. A lone "."
// followed by exactly three digits is a thousands mark when
// pointMarksThousands is set, the decimal mark otherwise.
double parseTypedNumber(const QString &text, bool pointMarksThousands);

// The same, reading "." as the interface's current language writes it.
double parseTypedNumber(const QString &text);

} // namespace kestrum
