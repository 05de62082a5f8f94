// The notice of what a sync run left inconsistent among the records
// (numbers held twice, references to records that do not exist, records
// kept here over a deletion made elsewhere): a dismissable banner on the
// shell whose record titles open the records, and the one line a record's
// page shows about the record.
#pragma once

#include <QString>

class QWidget;

namespace kestrum {

class RecordStore;
struct SyncFinding;

// How many findings the banner names; the rest are counted.
inline constexpr int syncFindingsShown = 3;

// One finding as a sentence in the current language. With links it is rich
// text whose record titles link to the records ("record:" followed by the
// table key, "/" and the id); without, plain text.
QString syncFindingText(RecordStore &store, const SyncFinding &finding, bool links);

// The banner's lines: the first findings, then a count of the rest; "" when
// there is nothing (left) to tell.
QString syncFindingsText(RecordStore &store, bool links);

// The banner with those lines inside a block that spaces it from the
// window's edges, or nothing when there is nothing to tell. A link opens its
// record over the shell; dismissing tells the store that the owner has been
// told and deletes the block.
QWidget *makeSyncFindingsBanner(RecordStore &store, QWidget *parent);

// The line about the record that its page shows, in plain text, or "" when
// no finding about it holds now.
QString syncFindingLine(RecordStore &store, const QString &tableKey, const QString &recordId);

} // namespace kestrum
