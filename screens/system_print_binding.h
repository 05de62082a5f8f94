// Printing through the platform's print dialog: a printer gets the laid-out
// pages painted on it (scaled to fit paper that is not A4), a PDF file gets
// the built bytes unchanged.
#pragma once

#include "exchange/printing/print_binding.h"

#include <memory>

class QPrinter;

namespace kestrum {

// What follows an accepted dialog: a PDF file chosen as the printer's
// output gets the built bytes unchanged; a printer gets the laid-out pages.
QCoro::Task<> deliverPrintJob(std::shared_ptr<QPrinter> printer, PrintJob job);

// Paints the pages the printer's range selects: at their own size on A4,
// scaled down to fit and centred on any other paper.
void printLaidOutPages(QPrinter &printer, const pdf::LaidOutDocument &document);

class SystemPrintBinding : public PrintBinding {
public:
    QCoro::Task<> print(PrintJob job) override;
};

// Installs the system print dialog unless another binding is installed.
void installSystemPrintBinding();

} // namespace kestrum
