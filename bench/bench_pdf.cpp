// Printed documents from their content to PDF bytes: an account statement
// of 500 installments and 500 payments, and a payment receipt, with the
// fonts already loaded; the layout and the PDF writing also on their own.
// The statement is also timed as the user meets it, first in a fresh
// process (the fonts loaded by the print, as the program's first print
// does) with 500, 2,000 and 5,000 installments and payments (1x, 4x, 10x).
// Run by hand: build/bench_pdf (offscreen unless a platform is set).
#include "exchange/pdf/document_fonts.h"
#include "exchange/pdf/pdf_writer.h"
#include "exchange/document_printing.h"
#include "support/bench_program.h"
#include "support/fresh_process.h"
#include "support/temp_store.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace kestrum;

namespace {

// Builds fixed sample documents in memory and times how fast they become PDF bytes. The in-process
// benchmarks share one set of fonts, which main loads before it runs them, so the load stays out
// of their loops. The fresh-process benchmark works in two halves: the parent starts this same
// program again with --statement-child and a factor, and main then sends that child to
// statementChild, which times the work and prints its figures. The parent collects them by key, so
// the key names on both sides must stay equal.
const BusinessHeader shop{QStringLiteral("Kestrum Motors"), QStringLiteral("14 Circular Road, Lahore"),
                          QStringLiteral("042 3712 4400"),
                          QStringLiteral("Goods once sold are not taken back. Thank you for your business.")};

// The down payment takes the first schedule row, so the schedule has as many rows as installments
// asks for: 500 gives the down payment and Installment 1 to 499. With installments at 0 the down
// payment row is still there. The received table has one row for each payment.
PrintDocument statement(int installments, int payments)
{
    PrintDocument document;
    document.title = QStringLiteral("Account statement");
    document.number = QStringLiteral("ACC-0007");
    document.dateText = QStringLiteral("15 Jun 2026");
    document.partyRows = {{QStringLiteral("Customer"), QStringLiteral("Ali Raza Khan")},
                          {QStringLiteral("Phone"), QStringLiteral("0300 1234567")},
                          {QStringLiteral("ID card"), QStringLiteral("35202-1234567-1")},
                          {QStringLiteral("Guarantor"), QStringLiteral("Bilal Ahmed · 0301 7654321")},
                          {QStringLiteral("Item"), QStringLiteral("Honda CD 70 motorcycle · Engine 4471902")},
                          {QStringLiteral("Plan"), QStringLiteral("%1 × weekly from 05 Jan 2017").arg(installments)}};
    DocumentTable schedule;
    schedule.title = QStringLiteral("Schedule");
    schedule.headers = {QStringLiteral("#"), QStringLiteral("Due date"), QStringLiteral("Amount"),
                        QStringLiteral("Paid"), QStringLiteral("Left"), QStringLiteral("Status")};
    // Column indexes count from zero: 2, 3 and 4 are Amount, Paid and Left. They must follow any
    // change in the order of the headers.
    schedule.moneyColumns = {2, 3, 4};
    schedule.rows.push_back({QStringLiteral("Down payment"), QStringLiteral("05 Jan 2017"), QStringLiteral("20,000"),
                             QStringLiteral("20,000"), QStringLiteral("0"), QStringLiteral("Paid")});
    const QDate start(2017, 1, 5);
    for (int i = 1; i < installments; ++i) {
        // The down payment uses up one payment, hence the minus one. With 500 installments and 300
        // payments, rows 1 to 299 are Paid and 300 to 499 are Due; with equal counts every row is
        // Paid.
        const bool paid = i <= payments - 1;
        schedule.rows.push_back({QStringLiteral("Installment %1").arg(i),
                                 start.addDays(7 * i).toString(QStringLiteral("dd MMM yyyy")),
                                 QStringLiteral("1,400"), paid ? QStringLiteral("1,400") : QStringLiteral("0"),
                                 paid ? QStringLiteral("0") : QStringLiteral("1,400"),
                                 paid ? QStringLiteral("Paid") : QStringLiteral("Due")});
    }
    DocumentTable received;
    received.title = QStringLiteral("Payments received");
    received.headers = {QStringLiteral("Receipt"), QStringLiteral("Date"), QStringLiteral("Method"),
                        QStringLiteral("Amount")};
    received.moneyColumns = {3};
    for (int i = 1; i <= payments; ++i) {
        // The number is padded with zeros to at least four digits: 7 becomes RCPT-0007 and 5000
        // stays RCPT-5000.
        received.rows.push_back({QStringLiteral("RCPT-%1").arg(i, 4, 10, QLatin1Char('0')),
                                 start.addDays(7 * i).toString(QStringLiteral("dd MMM yyyy")),
                                 i % 3 == 0 ? QStringLiteral("Bank transfer") : QStringLiteral("Cash"),
                                 QStringLiteral("1,400")});
    }
    document.tables = {schedule, received};
    // Fixed texts that fit the 500-row schedule: 20,000 + 499 × 1,400 = 718,600. They stay the
    // same at other sizes, so only the tables and the plan's count vary with the arguments.
    document.amountRows = {{QStringLiteral("Total price"), QStringLiteral("Rs 718,600")},
                           {QStringLiteral("Paid"), QStringLiteral("Rs 718,600")},
                           {QStringLiteral("Overdue"), QStringLiteral("Rs 0")},
                           {QStringLiteral("Balance"), QStringLiteral("Rs 0")}};
    document.signatureLabels = {QStringLiteral("Customer"), QStringLiteral("Authorised signatory")};
    return document;
}

// Has no tables, only party rows, amounts and one signature, so it shows the cost of a small
// document beside the long statement.
PrintDocument receipt()
{
    PrintDocument document;
    document.title = QStringLiteral("Payment receipt");
    document.number = QStringLiteral("RCPT-0042");
    document.dateText = QStringLiteral("15 Jun 2026");
    document.partyRows = {{QStringLiteral("Received from"), QStringLiteral("Ali Raza Khan")},
                          {QStringLiteral("Account"), QStringLiteral("ACC-0007")},
                          {QStringLiteral("Item"), QStringLiteral("Honda CD 70 motorcycle")},
                          {QStringLiteral("Method"), QStringLiteral("Cash")},
                          {QStringLiteral("Collected by"), QStringLiteral("Usman")}};
    document.amountRows = {{QStringLiteral("Amount received"), QStringLiteral("Rs 14,000")},
                           {QStringLiteral("Balance after payment"), QStringLiteral("Rs 98,000")}};
    document.signatureLabels = {QStringLiteral("Received by")};
    return document;
}

// The static is filled on the first call, and later calls only copy it. The child process must not
// come through here before its first print, or that print would no longer include the font load.
std::optional<DocumentFontSet> fonts()
{
    static const std::optional<DocumentFontSet> loaded = awaitTask(loadDocumentFonts());
    return loaded;
}

void statementToPdf(benchmark::State &state)
{
    // Called for its effect alone: the load is over before the first timed iteration.
    fonts();
    const PrintDocument document = statement(500, 500);
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QByteArray pdf = awaitTask(buildDocumentPdf(document, shop));
        bytes = pdf.size();
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(statementToPdf)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void statementLayout(benchmark::State &state)
{
    // Built outside the loop, so the figure holds the layout and the copy of the font set, not the
    // making of the rows.
    const PrintDocument document = statement(500, 500);
    size_t pages = 0;
    for (auto _ : state)
        pages = layoutDocument(document, shop, fonts()).pages.size();
    state.counters["pages"] = double(pages);
}
BENCHMARK(statementLayout)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void statementPdfWriting(benchmark::State &state)
{
    // Laid out once beforehand, which leaves only the writing of the PDF in the timed loop.
    const pdf::LaidOutDocument laidOut = layoutDocument(statement(500, 500), shop, fonts());
    for (auto _ : state)
        benchmark::DoNotOptimize(pdf::writePdf(laidOut));
}
BENCHMARK(statementPdfWriting)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// In a child: the statement of the factor's size (500 installments and
// payments at 1x) built to PDF bytes first thing, then again (warm).
int statementChild(double factor)
{
    // Factors 1, 4 and 10 give 500, 2,000 and 5,000 rows.
    const int rows = int(500 * factor);
    const PrintDocument document = statement(rows, rows);
    qsizetype bytes = 0;
    // The document is ready before the timing starts. The job returns false for an empty PDF, and
    // bytes keeps the size from its latest run.
    const std::optional<ChildReport> report = timeFirstAndWarm([&] {
        bytes = awaitTask(buildDocumentPdf(document, shop)).size();
        return bytes > 0;
    });
    if (!report)
        return 1;
    // Copied because the report is const and the size has yet to be added.
    ChildReport figures = *report;
    figures[QStringLiteral("bytes")] = double(bytes);
    printChildReport(figures);
    return 0;
}

void statementToPdfFirst(benchmark::State &state, double factor)
{
    ChildFigures figures;
    // On failure the counters are left out, as there are no complete figures to average.
    if (!figures.runEach(state, {QStringLiteral("--statement-child"), QString::number(factor)}, "first_ms",
                         "the statement child failed"))
        return;
    figures.countMeans(state, {"first_ms", "first_cpu_ms", "warm_ms", "warm_cpu_ms"});
    state.counters["bytes"] = figures.last(QStringLiteral("bytes"));
}
// Iterations are fixed because each one costs a whole process, with fewer for the larger
// statements. The label becomes part of the benchmark's name and the last argument is the factor.
BENCHMARK_CAPTURE(statementToPdfFirst, 1x, 1.0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);
BENCHMARK_CAPTURE(statementToPdfFirst, 4x, 4.0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK_CAPTURE(statementToPdfFirst, 10x, 10.0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void receiptToPdf(benchmark::State &state)
{
    fonts();
    const PrintDocument document = receipt();
    for (auto _ : state)
        benchmark::DoNotOptimize(awaitTask(buildDocumentPdf(document, shop)));
}
BENCHMARK(receiptToPdf)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char **argv)
{
    // Must come before QApplication, which picks its platform when it is constructed.
    useOffscreenUnlessAsked();
    QApplication application(argc, argv);
    // The child leaves before the font load below, so that its first print still has to do that
    // work itself.
    if (argc == 3 && QByteArray(argv[1]) == "--statement-child")
        return statementChild(QByteArray(argv[2]).toDouble());
    QElapsedTimer firstLoad;
    firstLoad.start();
    // Fills the static in fonts(), so this is the only load the clock sees and the benchmarks that
    // follow start with it done.
    const bool loaded = fonts().has_value();
    std::printf("first font load: %.1f ms (%s)\n", firstLoad.nsecsElapsed() / 1e6,
                loaded ? "Public Sans and Noto Naskh Arabic" : "assets missing, default face");
    return runBenchmarks(argc, argv);
}
