/*
 * Turns a print document and the business details into laid-out pages and PDF bytes, then hands
 * both to the current print binding. The layout is made once and the PDF is written from it, so
 * paper and file share the same page breaks. printDocument drives the whole path, buildDocumentPdf
 * stops at the bytes, and installPrintHook makes printDocument reachable through the core's hook.
 */
#include "exchange/print_document.h"

#include "core/hooks.h"
#include "core/record_store.h"
#include "core/store_error.h"
#include "core/text.h"
#include "core/translations.h"
#include "exchange/pdf/document_layout.h"
#include "exchange/pdf/page_flow.h"
#include "exchange/pdf/pdf_writer.h"
#include "exchange/printing/print_binding.h"

namespace kestrum {

BusinessHeader businessHeaderFromSettings(const ValueMap &settings)
{
    return BusinessHeader{settings.value(QStringLiteral("business")).textForm(),
                          settings.value(QStringLiteral("address")).textForm(),
                          settings.value(QStringLiteral("phone")).textForm(),
                          settings.value(QStringLiteral("footer")).textForm()};
}

// Trimming drops the space left over when there is no number: "Statement" with an empty number
// stays "Statement".
QString printJobName(const PrintDocument &document)
{
    return trimmed(document.title + QLatin1Char(' ') + document.number);
}

pdf::LaidOutDocument layoutDocument(const PrintDocument &document, const BusinessHeader &business,
                                    const std::optional<DocumentFontSet> &fonts)
{
    pdf::LayoutContext context(documentTextTheme(fonts));
    return pdf::layoutPages(documentSection(document, business), context, document.title);
}

QCoro::Task<BuiltDocument> buildDocument(PrintDocument document, BusinessHeader business)
{
    const std::optional<DocumentFontSet> fonts = co_await loadDocumentFonts();
    auto pages = std::make_shared<const pdf::LaidOutDocument>(layoutDocument(document, business, fonts));
    // Written before the return below moves pages away and leaves the pointer null.
    QByteArray bytes = pdf::writePdf(*pages);
    co_return BuiltDocument{std::move(pages), std::move(bytes)};
}

QCoro::Task<QByteArray> buildDocumentPdf(PrintDocument document, BusinessHeader business)
{
    BuiltDocument built = co_await buildDocument(std::move(document), std::move(business));
    co_return std::move(built.pdf);
}

// The document comes by value because it must outlive the suspensions; store is only a reference,
// but it is read before the first co_await and not after.
QCoro::Task<> printDocument(RecordStore &store, PrintDocument document)
{
    // The settings are read at every print, so a changed business name
    // shows on the next document.
    BusinessHeader business = businessHeaderFromSettings(store.database().settings);
    // Taken now, since the next statement moves the document and its title and number with it.
    const QString jobName = printJobName(document);
    const BuiltDocument built = co_await buildDocument(std::move(document), std::move(business));

    PrintJob job;
    job.name = jobName;
    // Whatever page format the dialog proposes, it gets the bytes built
    // above; the document is never laid out again.
    job.document = [bytes = built.pdf](const QPageLayout &) { return bytes; };
    job.pages = built.pages;
    // Looked up after the build, so a binding installed meanwhile is the one used.
    const auto binding = printBinding();
    if (!binding)
        throw StoreError(tr("The document could not be sent to the printer."));
    co_await binding->print(std::move(job));
}

void installPrintHook()
{
    printHook() = [](RecordStore &store, PrintDocument document) -> QCoro::Task<> {
        return printDocument(store, std::move(document));
    };
}

} // namespace kestrum
