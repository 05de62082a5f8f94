// The dashboard's work without its widgets: the four cards and the two
// lists it shows, as the benchmarks time them after a change.
#pragma once

namespace kestrum {

class MoneyFormat;
class RecordDatabase;

void dashboardFigures(RecordDatabase &data, const MoneyFormat &format);

} // namespace kestrum
