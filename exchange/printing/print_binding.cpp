#include "exchange/printing/print_binding.h"

#include "exchange/printing/system_print_binding.h"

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
    if (!bindingSlot())
        bindingSlot() = std::make_shared<SystemPrintBinding>();
    return bindingSlot();
}

void setPrintBinding(std::shared_ptr<PrintBinding> binding)
{
    bindingSlot() = std::move(binding);
}

} // namespace kestrum
