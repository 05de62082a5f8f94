// The process-wide entries through which the lower floors reach what only
// the program's own floors provide (the sync service, the screens, the
// printer). The launcher fills one ProcessEntries and installs it once;
// tests put fakes in the single entry they need.
#pragma once

#include <functional>

namespace kestrum {

class RecordStore;

// Each field installs one entry; an empty field leaves its entry as it is.
struct ProcessEntries {
    // Makes the store's sync service on first use (syncEngineFactory).
    std::function<void()> syncFactory;
    // Prints each step of the start-up when the probe is asked for.
    std::function<void()> startUpSteps;
    // Watches the store the launcher made for the first painted dashboard;
    // applied by the launcher once that store exists.
    std::function<void(RecordStore &)> startUpProbe;
    // The generic record form the domain opens (recordFormHook).
    std::function<void()> recordForm;
    // Prints one document (printHook).
    std::function<void()> print;
    // The system's open and save dialogs (fileDialogBinding).
    std::function<void()> fileDialogs;
    // The system's print dialog and printer (printBinding).
    std::function<void()> printBinding;
};

// Installs every entry but the start-up probe, and lets tr follow the
// language tables from now on.
void installProcessEntries(const ProcessEntries &entries);

} // namespace kestrum
