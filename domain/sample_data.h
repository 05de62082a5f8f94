// A small shop to try the program on: four customers, an account each, the
// down payments and a few installments paid, all dated from today.
#pragma once

namespace kestrum {

class RecordDatabase;

// Adds one complete set on every run, numbered on from the counters.
void loadSampleData(RecordDatabase &data);

} // namespace kestrum
