// Installs the process-wide entries in one place.
#include "core/process_entries.h"

#include "core/translations.h"

namespace kestrum {

void installProcessEntries(const ProcessEntries &entries)
{
    // Pointers spare copying each std::function; startUpSteps runs first, ahead of the other
    // installers.
    for (const std::function<void()> *install : {&entries.startUpSteps, &entries.syncFactory, &entries.recordForm,
                                                 &entries.print, &entries.fileDialogs, &entries.printBinding}) {
        if (*install)
            (*install)();
    }
    // Runs even when every field above is empty.
    Translations::followTables();
}

} // namespace kestrum
