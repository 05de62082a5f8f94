// Printing through the platform's print dialog: a printer gets the laid-out
// pages painted on it (scaled to fit paper that is not A4), a PDF file gets
// the built bytes unchanged.
#pragma once

#include "exchange/printing/print_binding.h"

namespace kestrum {

class SystemPrintBinding : public PrintBinding {
public:
    QCoro::Task<> print(PrintJob job) override;
};

} // namespace kestrum
