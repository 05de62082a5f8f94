#include "exchange/document_printing.h"

#include "core/record_form_and_print_hooks.h"
#include "core/record_store.h"
#include "core/store_error.h"
#include "core/text.h"
#include "core/translations.h"
#include "exchange/pdf/document_layout.h"
#include "exchange/pdf/page_flow.h"
#include "exchange/pdf/pdf_writer.h"
#include "exchange/printing/print_binding.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

namespace kestrum {

namespace {

// One thread that lays documents out and writes their PDFs, kept for the
// life of the program: the glyph runs of a laid-out document hold font
// engines of the thread that shaped them, and the printer paints those
// runs later on the UI thread, so that thread must not go away in between.
QThreadPool *documentThreadPool()
{
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(1);
        pool->setExpiryTimeout(-1);
    }
    return pool;
}

} // namespace

BusinessHeader businessHeaderFromSettings(const ValueMap &settings)
{
    return BusinessHeader{settings.value(QStringLiteral("business")).textForm(),
                          settings.value(QStringLiteral("address")).textForm(),
                          settings.value(QStringLiteral("phone")).textForm(),
                          settings.value(QStringLiteral("footer")).textForm()};
}

QString printJobName(const PrintDocument &document)
{
    return trimmed(document.title + QLatin1Char(' ') + document.number);
}

pdf::LaidOutDocument layoutDocument(const PrintDocument &document, const BusinessHeader &business,
                                    const std::optional<DocumentFontSet> &fonts,
                                    Qt::LayoutDirection interfaceDirection)
{
    pdf::LayoutContext context(documentTextTheme(fonts));
    context.setInterfaceDirection(interfaceDirection);
    return pdf::layoutPages(documentSection(document, business), context, document.title);
}

BuiltDocument buildDocumentNow(const PrintDocument &document, const BusinessHeader &business,
                               const std::optional<DocumentFontSet> &fonts, Qt::LayoutDirection interfaceDirection)
{
    auto pages = std::make_shared<const pdf::LaidOutDocument>(
        layoutDocument(document, business, fonts, interfaceDirection));
    QByteArray bytes = pdf::writePdf(*pages);
    return BuiltDocument{std::move(pages), std::move(bytes)};
}

QCoro::Task<BuiltDocument> buildDocument(PrintDocument document, BusinessHeader business)
{
    const std::optional<DocumentFontSet> fonts = co_await loadDocumentFonts();
    // The language is read here, on the UI thread that changes it.
    const Qt::LayoutDirection direction =
        Language::byCode(Translations::instance().currentLanguage()).rtl ? Qt::RightToLeft : Qt::LeftToRight;
    co_return co_await QtConcurrent::run(documentThreadPool(), buildDocumentNow, std::move(document),
                                         std::move(business), fonts, direction);
}

QCoro::Task<QByteArray> buildDocumentPdf(PrintDocument document, BusinessHeader business)
{
    BuiltDocument built = co_await buildDocument(std::move(document), std::move(business));
    releaseOnDocumentThread(std::move(built.pages));
    co_return std::move(built.pdf);
}

QCoro::Task<> printDocument(RecordStore &store, PrintDocument document)
{
    // The settings are read at every print, so a changed business name
    // shows on the next document.
    const auto binding = printBinding();
    if (!binding)
        throw StoreError(QStringLiteral("The document could not be sent to the printer."));
    BusinessHeader business = businessHeaderFromSettings(store.database().settings);
    const QString jobName = printJobName(document);
    BuiltDocument built = co_await buildDocument(std::move(document), std::move(business));

    PrintJob job;
    job.name = jobName;
    // Whatever page format the dialog proposes, it gets the bytes built
    // above; the document is never laid out again.
    job.document = [bytes = built.pdf](const QPageLayout &) { return bytes; };
    std::shared_ptr<const pdf::LaidOutDocument> pages = std::move(built.pages);
    job.pages = pages;
    try {
        co_await binding->print(std::move(job));
    } catch (...) {
        releaseOnDocumentThread(std::move(pages));
        throw;
    }
    releaseOnDocumentThread(std::move(pages));
}

void releaseOnDocumentThread(std::shared_ptr<const void> data)
{
    documentThreadPool()->start([data = std::move(data)]() mutable { data.reset(); });
}

void installPrintHook()
{
    printHook() = [](RecordStore &store, PrintDocument document) -> QCoro::Task<> {
        return printDocument(store, std::move(document));
    };
}

} // namespace kestrum
