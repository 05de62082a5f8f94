/*
 * Holds the program's one print binding in a function-local static, null until setPrintBinding
 * fills it, and hands out shared copies.
 */
#include "exchange/printing/print_binding.h"

namespace kestrum {

namespace {

std::shared_ptr<PrintBinding> &bindingSlot()
{
    static std::shared_ptr<PrintBinding> slot;
    return slot;
}

} // namespace

std::shared_ptr<PrintBinding> printBinding()
{
    return bindingSlot();
}

void setPrintBinding(std::shared_ptr<PrintBinding> binding)
{
    bindingSlot() = std::move(binding);
}

} // namespace kestrum
