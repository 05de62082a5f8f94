// Reading a backup's table arrays into tables on worker threads while the
// walk over the backup is still finding them, with each table's document
// text beside it.
#pragma once

#include "core/record_database.h"
#include "core/table_text.h"

#include <QByteArray>
#include <QStringList>

#include <memory>
#include <vector>

namespace kestrum {

class MemberWalk;

// Reads the tables' arrays as the walk finds them. The walk cuts each
// array into pieces of about a given size at commas between its elements,
// and hands every piece on at once to workers on the thread pool, which
// read the pieces (each with a parser of its own) while the walk goes on
// through the rest of the backup: a large table takes no longer than a
// small one, and the walk, which must cross every byte in order, costs
// little more than its last piece.
//
// The restore writes every table it reads: the document texts are made
// here too, beside the reading, rather than on the UI thread after the
// install.
class TablesReading {
public:
    // The tables are those named in tableKeys, which must outlive the
    // reading; their arrays are cut into pieces of about pieceBytes.
    TablesReading(const QStringList &tableKeys, size_t pieceBytes);
    ~TablesReading();
    TablesReading(const TablesReading &) = delete;
    TablesReading &operator=(const TablesReading &) = delete;

    // Finds the arrays in the tables' object at the walk, in place of those
    // of an earlier one. A table's member that a later one of the same name
    // replaces, and any other member, is parsed only to know the text is
    // JSON.
    bool find(MemberWalk &walk);
    // Whether the arrays found are JSON, for a tables' object that a later
    // one replaces.
    bool foundAreJson() const;
    // The tables' object found is replaced by a member that is no object.
    void forget();
    // Once the walk over the backup has ended: waits for the workers, then
    // puts the tables of the arrays found in the database and their texts
    // in texts. False when a piece is not valid.
    bool finish(const QByteArray &backup, RecordDatabase &database, std::vector<TableText> &texts);

private:
    class Private;
    std::unique_ptr<Private> d;
};

} // namespace kestrum
