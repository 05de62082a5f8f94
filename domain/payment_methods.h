// The ways a payment can be made, offered both by the payments table's
// method field and by the receive payment form.
#pragma once

#include <QString>
#include <QStringList>

namespace kestrum {

inline QStringList paymentMethods()
{
    return {QStringLiteral("Cash"), QStringLiteral("Bank transfer"), QStringLiteral("Mobile wallet"),
            QStringLiteral("Cheque")};
}

} // namespace kestrum
