// The banner that tells the owner which documents the store could not read
// at start-up and opened empty: where each was kept aside, or that it is
// left untouched and its changes are not saved until the program restarts.
#pragma once

#include <QString>

class QWidget;

namespace kestrum {

class RecordStore;

// One line per document the last load could not use, in the current
// language; "" when there is nothing (left) to tell.
QString loadProblemsText(RecordStore &store);

// A dismissable banner with that text, inside a block that spaces it from
// the window's edges, or nothing when there is no text. Dismissing it tells
// the store that the owner has been told, so that no later shell (a new
// language or theme) shows it again, and deletes the block.
QWidget *makeLoadProblemsBanner(RecordStore &store, QWidget *parent);

} // namespace kestrum
