/*
 * Makes the single sender of theme changes on first use, then reuses it.
 */
#include "screens/theme_changes.h"

namespace kestrum {

ThemeChanges &ThemeChanges::instance()
{
    static ThemeChanges changes;
    return changes;
}

} // namespace kestrum
