/*
 * Turns a phone number and a message into a link and hands it to the desktop. openChatReminder
 * gets the text from chatReminderAddress, which joins the host, the output of phoneDigits and that
 * of encodeUriComponent. isReminderPhone counts those same digits but is a separate question for
 * the caller: openChatReminder does not ask it.
 */
#include "screens/chat_reminder.h"

#include "core/typed_number.h"

#include <QDesktopServices>
#include <QRegularExpression>

namespace kestrum {

QString phoneDigits(const QString &phone)
{
    // A number typed on an Arabic, Urdu or Hindi keyboard reaches the chat
    // service in the digits 0-9 it understands.
    QString digits;
    // toUcs4 joins surrogate pairs, so a digit outside the basic plane arrives as one code point.
    for (const char32_t c : phone.toUcs4()) {
        if (const int digit = decimalDigitValue(c); digit >= 0)
            digits.append(QChar(u'0' + digit));
    }
    return digits;
}

bool isReminderPhone(const QString &phone)
{
    // Separators do not count: "555-0199" has 7 digits and passes, "555-019" has 6 and does not.
    return phoneDigits(phone).size() >= 7;
}

QString encodeUriComponent(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QString encoded;
    encoded.reserve(utf8.size() * 3);
    for (char byte : utf8) {
        // Plain char may be signed: without the cast a byte from 0x80 up could be negative and
        // index outside hex.
        const auto c = static_cast<unsigned char>(byte);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')
                                || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.'
                                || c == '!' || c == '~' || c == '*' || c == '\'' || c == '('
                                || c == ')';
        if (unreserved) {
            encoded.append(QChar(c));
        } else {
            encoded.append(u'%');
            // High half first: "é" is the bytes C3 A9 and becomes %C3%A9.
            encoded.append(QChar(hex[c >> 4]));
            encoded.append(QChar(hex[c & 0x0F]));
        }
    }
    return encoded;
}

QString chatServiceHost()
{
    // Both ends are anchored, so a value with a slash, "?" or "@" fails as a whole and cannot
    // alter the rest of the address.
    static const QRegularExpression plainHost(
        QStringLiteral("^[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)*(?::[0-9]{1,5})?$"));
    const QString configured = qEnvironmentVariable("KESTRUM_CHAT_HOST").trimmed();
    if (!configured.isEmpty() && plainHost.match(configured).hasMatch())
        return configured;
    return QStringLiteral("wa.me");
}

QString chatReminderAddress(const QString &phone, const QString &message, const QString &host)
{
    return QStringLiteral("https://") + host + u'/' + phoneDigits(phone) + QStringLiteral("?text=")
           + encodeUriComponent(message);
}

bool openChatReminder(const QString &phone, const QString &message)
{
    // Parsed from its encoded form so that the message's escapes reach the
    // chat service exactly as built.
    const QUrl url = QUrl::fromEncoded(chatReminderAddress(phone, message).toLatin1(), QUrl::StrictMode);
    return QDesktopServices::openUrl(url);
}

} // namespace kestrum
