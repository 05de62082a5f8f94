// A table's document text made ahead of the persist that writes it, away
// from the UI thread (a restore makes it while it reads the backup).
#pragma once

#include <QByteArray>
#include <QString>

namespace kestrum {

// It stands for the table's records only while the table is still at the
// revision it was made from: any put or removal since makes it stale.
struct TableText {
    QString tableKey;
    quint64 revision = 0;
    QByteArray utf8;
};

} // namespace kestrum
