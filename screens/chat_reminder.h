// The payment reminder sent through a chat service: the click-to-chat
// address built from the customer's phone and the message.
#pragma once

#include <QString>
#include <QUrl>

namespace kestrum {

// The phone's decimal digits of every script, each written 0-9; every
// other character dropped.
QString phoneDigits(const QString &phone);

// A reminder is offered only for a phone with at least 7 digits.
bool isReminderPhone(const QString &phone);

// Every UTF-8 byte other than A-Z a-z 0-9 - _ . ! ~ * ' ( ) written as
// "%" and two upper-case hex digits (a space is %20, a line break %0A).
QString encodeUriComponent(const QString &text);

// The click-to-chat host. "wa.me" unless the environment variable
// KESTRUM_CHAT_HOST names another plain host name (letters, digits, dots
// and hyphens, optionally a port); anything else is ignored.
QString chatServiceHost();

// "https://" + host + "/" + digits + "?text=" + the encoded message.
QString chatReminderAddress(const QString &phone, const QString &message,
                            const QString &host = chatServiceHost());

// Hands the address to the platform's URL opener; false when nothing
// could open it (no browser, no chat application).
bool openChatReminder(const QString &phone, const QString &message);

} // namespace kestrum
