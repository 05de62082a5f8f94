#include "screens/system_print_binding.h"

#include "core/store_error.h"
#include "exchange/files/file_dialogs.h"
#include "exchange/pdf/pdf_writer.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>

#include <QCoro/QCoroSignal>

#include <algorithm>
#include <cmath>

namespace kestrum {

void printLaidOutPages(QPrinter &printer, const pdf::LaidOutDocument &document)
{
    QPainter painter;
    if (!painter.begin(&printer))
        throw StoreError(QStringLiteral("The document could not be sent to the printer."));

    const QSizeF paper = printer.paperRect(QPrinter::Point).size();
    const QSizeF page = document.pageSize;
    double fit = 1.0;
    const bool samePaper = std::abs(paper.width() - page.width()) < 1.0
        && std::abs(paper.height() - page.height()) < 1.0;
    if (!samePaper && page.width() > 0 && page.height() > 0)
        fit = std::min({1.0, paper.width() / page.width(), paper.height() / page.height()});
    const double unitsPerPoint = printer.resolution() / 72.0;
    const QPointF offset(samePaper ? 0.0 : (paper.width() - page.width() * fit) / 2 * unitsPerPoint,
                         samePaper ? 0.0 : (paper.height() - page.height() * fit) / 2 * unitsPerPoint);

    int first = 1;
    int last = int(document.pages.size());
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = std::max(1, printer.fromPage());
        last = std::min(last, std::max(first, printer.toPage()));
    }
    // Drivers that cannot make copies themselves get the pages again.
    const int copies = printer.supportsMultipleCopies() ? 1 : std::max(1, printer.copyCount());
    pdf::paintPages(painter, document, unitsPerPoint * fit, offset, [&printer] { printer.newPage(); },
                    size_t(first - 1), size_t(std::max(0, last)), copies);
    painter.end();
}

QCoro::Task<> deliverPrintJob(std::shared_ptr<QPrinter> printer, PrintJob job)
{
    const QString fileName = printer->outputFileName();
    if (printer->outputFormat() == QPrinter::PdfFormat && !fileName.isEmpty()) {
        const QByteArray bytes = job.document ? job.document(printer->pageLayout()) : QByteArray();
        co_await writeSavedFile(fileName, bytes);
        co_return;
    }
    if (job.pages)
        printLaidOutPages(*printer, *job.pages);
}

QCoro::Task<> SystemPrintBinding::print(PrintJob job)
{
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(job.name);
    printer->setPageSize(QPageSize(QPageSize::A4));
    printer->setPageOrientation(QPageLayout::Portrait);
    // The pages carry their own margins; the painter starts at the paper's
    // corner.
    printer->setFullPage(true);

    QPointer<QPrintDialog> dialog = new QPrintDialog(printer.get(), QApplication::activeWindow());
    const int pageCount = job.pages ? int(job.pages->pages.size()) : 0;
    dialog->setMinMax(1, std::max(1, pageCount));
    dialog->setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog->setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    // The program's style sheet sizes its own pages (48 px buttons, 46 px
    // boxes with wide padding); the system's dialog lays its controls out
    // for the platform's sizes and gets them back here, so no button is
    // clipped and the output path shows whole.
    dialog->setStyleSheet(QStringLiteral(
        "QPushButton, QToolButton { min-height: 0px; min-width: 0px; padding: 4px 10px; border-radius: 4px; }"
        "QLineEdit, QComboBox, QSpinBox, QDoubleSpinBox { min-height: 0px; padding: 2px 6px; border-radius: 4px; }"
        "QLineEdit:focus, QComboBox:focus { padding: 1px 5px; }"));
    // Sized again for those controls, wide enough for the printer's row and
    // a whole output path.
    dialog->ensurePolished();
    dialog->adjustSize();
    dialog->resize(std::max(dialog->width(), 560), dialog->height());
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (dialog)
        dialog->deleteLater();
    if (result != QDialog::Accepted)
        co_return;
    co_await deliverPrintJob(std::move(printer), std::move(job));
}

void installSystemPrintBinding()
{
    if (!printBinding())
        setPrintBinding(std::make_shared<SystemPrintBinding>());
}

} // namespace kestrum
