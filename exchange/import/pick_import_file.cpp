/*
 * Offers the four import extensions and leaves the dialog and its size limit to pickLimitedFile.
 */
#include "exchange/import/pick_import_file.h"

namespace kestrum {

QCoro::Task<std::optional<PickedFile>> pickImportFile()
{
    return pickLimitedFile({QStringLiteral("csv"), QStringLiteral("tsv"), QStringLiteral("txt"), QStringLiteral("xlsx")});
}

} // namespace kestrum
