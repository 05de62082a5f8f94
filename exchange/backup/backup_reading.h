// Reading a backup file into a new, separate record database. Pure work on
// bytes, with no store and no translations, so that it can run on a worker
// thread while the screens stay responsive; the caller installs the result.
#pragma once

#include "core/record_database.h"
#include "core/table_text.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kestrum {

struct BackupReading {
    enum class Fault {
        none,
        notUtf8,    // the bytes are not valid UTF-8
        notJson,    // not one valid JSON text
        notBackup,  // not an object, or "format" names no backup of this program
        badCounter, // a counter that is not a number that fits a whole number
    };

    Fault fault = Fault::none;
    // The counter's name for badCounter.
    QString counterKey;
    // The restored settings, counters and tables; empty unless fault is none.
    // Nothing in it is marked to be written yet.
    RecordDatabase database;
    // The document text of every table read from the backup, made on the
    // worker that read it, for the persist that writes the restore.
    std::vector<TableText> texts;
};

// The size of the pieces a backup's table arrays are cut into, to be read
// at the same time: a piece holds some hundreds of records, enough that
// taking it costs a worker little beside reading it, and few enough that
// the parser each worker keeps (sized for its largest piece) stays small.
inline constexpr qsizetype backupPieceBytes = 1 << 17;

// Reads the backup's bytes. format is the expected "format" member; only the
// tables named in tableKeys are read, in that order, and each of them exists
// in the result (empty when the backup has no array for it). "version" is
// not read. The tables are read in pieces of about pieceBytes.
BackupReading readBackup(const QByteArray &utf8, const QString &format, const QStringList &tableKeys,
                         qsizetype pieceBytes = backupPieceBytes);

} // namespace kestrum
