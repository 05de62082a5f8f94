// Printing a document: the business header from the settings, the layout
// on A4 pages, the PDF bytes, and the system print dialog.
#pragma once

#include "core/definition/print_document.h"
#include "core/value.h"
#include "exchange/pdf/document_fonts.h"
#include "exchange/pdf/laid_out_document.h"

#include <QByteArray>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace kestrum {

class RecordStore;

// The business header of the settings "business", "address", "phone" and
// "footer", each in its text form, "" when absent.
BusinessHeader businessHeaderFromSettings(const ValueMap &settings);

// The title, a space and the number, trimmed: the title alone when the
// document has no number.
QString printJobName(const PrintDocument &document);

// Lays a document out on A4 pages in the given fonts (the platform's
// default face for none), its table cells in the direction of the
// interface it is printed from.
pdf::LaidOutDocument layoutDocument(const PrintDocument &document, const BusinessHeader &business,
                                    const std::optional<DocumentFontSet> &fonts,
                                    Qt::LayoutDirection interfaceDirection = Qt::LeftToRight);

struct BuiltDocument {
    std::shared_ptr<const pdf::LaidOutDocument> pages;
    QByteArray pdf;
};

// Lays the document out once and writes its PDF, on the calling thread.
BuiltDocument buildDocumentNow(const PrintDocument &document, const BusinessHeader &business,
                               const std::optional<DocumentFontSet> &fonts,
                               Qt::LayoutDirection interfaceDirection = Qt::LeftToRight);

// Loads the fonts, then lays the document out once and writes its PDF on
// the document thread, so that a report of hundreds of pages leaves the
// window painting. The document and header are copies: nothing the UI
// thread changes is read there. The bytes are those buildDocumentNow makes
// in the direction of the current language.
QCoro::Task<BuiltDocument> buildDocument(PrintDocument document, BusinessHeader business);
// The bytes of one complete PDF file of the document.
QCoro::Task<QByteArray> buildDocumentPdf(PrintDocument document, BusinessHeader business);

// Drops a reference to laid-out pages on the thread that laid them out
// (large documents take a while to free, and their glyph runs belong to
// that thread), or to other large data that is no longer needed.
void releaseOnDocumentThread(std::shared_ptr<const void> data);

// Builds the document with the business header of the store's settings
// and hands it to the print dialog; completes when the dialog has closed.
// Whether the user printed or cancelled is not reported.
QCoro::Task<> printDocument(RecordStore &store, PrintDocument document);

// Makes printDocument the process-wide print hook.
void installPrintHook();

} // namespace kestrum
