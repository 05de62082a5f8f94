// The print dialog behind a small interface: the screens install the
// system's, and tests drive printing without a dialog.
#pragma once

#include "exchange/pdf/laid_out_document.h"

#include <QByteArray>
#include <QPageLayout>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace kestrum {

struct PrintJob {
    QString name;
    // The document's bytes for the page layout the dialog proposes; always
    // the bytes built before the dialog opened, whatever the layout.
    std::function<QByteArray(const QPageLayout &proposed)> document;
    // The same document laid out, for painting onto a printer.
    std::shared_ptr<const pdf::LaidOutDocument> pages;
};

class PrintBinding {
public:
    virtual ~PrintBinding() = default;
    // Shows the dialog and prints or saves the job as the user chooses;
    // completes when the dialog has closed. A cancelled dialog is no
    // failure.
    virtual QCoro::Task<> print(PrintJob job) = 0;
};

// The binding printing goes through; null until the screens install the
// system print dialog (tests install their own). Shared, so a print under way
// keeps its binding alive.
std::shared_ptr<PrintBinding> printBinding();
void setPrintBinding(std::shared_ptr<PrintBinding> binding);

} // namespace kestrum
