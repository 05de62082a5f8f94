// A start-up timing the program prints when asked (KESTRUM_STARTUP_PROBE in
// the environment): one line on standard output once the dashboard has been
// painted with the loaded store, with the memory in use at that moment. With
// the value "quit" the program then ends, so a benchmark can time exec to
// dashboard in fresh processes. Before that line, one line per step of the
// start-up ("start-up step: ..."), timed from exec.
#pragma once

namespace kestrum {

class RecordStore;

// The variable that asks for the probe, its value that ends the program
// after the line, and how that line begins: what a benchmark that starts
// the program sets and waits for.
inline constexpr char startUpProbeVariable[] = "KESTRUM_STARTUP_PROBE";
inline constexpr char startUpProbeQuit[] = "quit";
inline constexpr char dashboardPaintedLine[] = "dashboard painted:";

// Both do nothing unless the environment asks for the probe. Prints each
// step from here on, a start that hands over to an open window included.
void installStartUpSteps();
// Watches for the dashboard's first paint with the store loaded.
void installStartUpProbe(RecordStore &store);

} // namespace kestrum
