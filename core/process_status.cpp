/*
 * Looks up one number in the kernel's text report, read afresh on each call.
 */
#include "core/process_status.h"

#include <QByteArray>
#include <QFile>

namespace kestrum {

qint64 processStatusKilobytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        // "VmRSS:   5120 kB" leaves "5120 kB" after trimming, whose first word gives 5120.
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

} // namespace kestrum
