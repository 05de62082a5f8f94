#include "core/isolated_text.h"

namespace kestrum {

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

} // namespace kestrum
