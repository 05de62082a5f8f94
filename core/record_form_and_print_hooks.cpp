/*
 * Each hook is a function-local static, empty until assigned through the returned reference.
 */
#include "core/record_form_and_print_hooks.h"

namespace kestrum {

RecordFormHook &recordFormHook()
{
    static RecordFormHook hook;
    return hook;
}

PrintHook &printHook()
{
    static PrintHook hook;
    return hook;
}

} // namespace kestrum
