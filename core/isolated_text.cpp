#include "core/isolated_text.h"

#include "core/text.h"

namespace kestrum {

namespace {

// A decimal digit of another script than 0-9.
bool isOtherDigit(QChar c)
{
    return c.isDigit() && (c < u'0' || c > u'9');
}

// Digits, spaces and the marks of a phone number only, with at least one
// digit of another script than 0-9: a number that the bidi algorithm may
// lay out right to left. One in 0-9 reads left to right by itself.
bool isPhoneInOtherDigits(QStringView text)
{
    static const QString marks = QStringLiteral("+-()./");
    bool otherDigit = false;
    for (const QChar c : text) {
        if (isOtherDigit(c))
            otherDigit = true;
        else if (!c.isDigit() && !isProgramSpace(c.unicode()) && !marks.contains(c))
            return false;
    }
    return otherDigit;
}

} // namespace

QString isolated(const QString &piece)
{
    if (piece.isEmpty())
        return piece;
    return QChar(firstStrongIsolate) + piece + QChar(popDirectionalIsolate);
}

QString joinedIsolated(const QStringList &pieces, const QString &separator)
{
    QStringList shown;
    for (const QString &piece : pieces) {
        if (!piece.isEmpty())
            shown.append(isolated(piece));
    }
    return shown.join(separator);
}

bool opensIsolate(QChar c)
{
    return c.unicode() >= 0x2066 && c.unicode() <= 0x2068;
}

bool closesIsolate(QChar c)
{
    return c.unicode() == popDirectionalIsolate;
}

QString withoutIsolates(QString text)
{
    text.removeIf([](QChar c) { return opensIsolate(c) || closesIsolate(c); });
    return text;
}

bool isDirectionFormatting(QChar c)
{
    const char16_t unit = c.unicode();
    return opensIsolate(c) || closesIsolate(c) || unit == 0x061C || unit == 0x200E || unit == 0x200F
           || (unit >= 0x202A && unit <= 0x202E);
}

QString isolatedPhone(const QString &phone)
{
    if (phone.isEmpty())
        return phone;
    QString shown;
    shown.reserve(phone.size() * 2 + 2);
    shown.append(QChar(leftToRightIsolate));
    for (qsizetype i = 0; i < phone.size(); ++i) {
        if (i > 0 && isOtherDigit(phone[i]) && !phone[i - 1].isDigit())
            shown.append(QChar(leftToRightMark));
        shown.append(phone[i]);
    }
    shown.append(QChar(popDirectionalIsolate));
    return shown;
}

QString withPhonesLeftToRight(const QString &text)
{
    if (isPhoneInOtherDigits(text))
        return isolatedPhone(text);
    QString shown;
    qsizetype done = 0;
    for (qsizetype open = 0; open < text.size(); ++open) {
        if (!opensIsolate(text[open]))
            continue;
        // The piece up to the next isolate mark, when that mark closes it.
        qsizetype close = open + 1;
        while (close < text.size() && !opensIsolate(text[close]) && !closesIsolate(text[close]))
            ++close;
        if (close == text.size() || !closesIsolate(text[close]))
            continue;
        const QString piece = text.mid(open + 1, close - open - 1);
        if (isPhoneInOtherDigits(piece)) {
            shown += QStringView(text).mid(done, open - done);
            shown += isolatedPhone(piece);
            done = close + 1;
        }
        open = close - 1;
    }
    if (done == 0)
        return text;
    shown += QStringView(text).mid(done);
    return shown;
}

} // namespace kestrum
