// Import of large files as a shop moving from a spreadsheet would bring
// them: a 15 MiB CSV of 200,000 rows by 8 columns read into an import
// table; a LibreOffice workbook of about 140,000 rows by 14 columns (shared
// strings, numbers, dates) read into an import table, next to openpyxl
// reading the same file (read_only, values_only) in the same run; 200,000
// payment rows naming 20,000 existing accounts turned into records; and
// the peak memory of the workbook read against its worksheet's size, taken
// in a fresh process. The payment rows are also imported as the user meets
// it: first in a fresh process (CPU of every thread, the persist included),
// at 1/2x, 1x, 2x, 4x and 10x the rows (the accounts they name grow alike),
// the warm import beside it. Beyond 2x the payments document outgrows the
// largest document the store writes, so the persist at the end refuses it:
// those imports are timed up to that refusal (every row converted and put,
// the document's text made, nothing written) and say so ("written" 0).
// Last, hostile workbooks of a few hundred kilobytes whose worksheet fills
// the 256 MiB entry cap with one long construct, each read once.
//
// The workbook is made once by LibreOffice (soffice) from a generated CSV
// and kept in the system's temporary folder; soffice and Debian's
// python3-openpyxl are needed only here. Run by hand:
// build/bench/bench_import
#include "core/record_store.h"
#include "domain/installment_definition.h"
#include "exchange/import/import_reader.h"
#include "exchange/import/import_rows.h"
#include "exchange/xlsx/xlsx_archive.h"
#include "exchange/xlsx/zip_limits.h"
#include "core/process_status.h"
#include "support/bench_program.h"
#include "support/fresh_process.h"
#include "support/shop_store.h"
#include "support/temp_store.h"
#include "support/zip_builder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <zlib.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

using namespace kestrum;

namespace {

const QStringList firstNames{"Ayesha", "Bilal", "Sara", "Imran", "Zainab", "Hamza", "Fatima", "Usman", "Hira", "Ali",
                             "Maryam", "Omar", "Sana", "Tariq", "Nadia", "Kamran"};
const QStringList lastNames{"Khan", "Ahmed", "Malik", "Hussain", "Iqbal", "Sheikh", "Butt", "Raza", "Qureshi", "Chaudhry"};
const QStringList cities{"Lahore", "Karachi", "Multan", "Faisalabad", "Peshawar", "Quetta", "Sialkot", "Hyderabad"};
const QStringList items{"Refrigerator", "LED TV 43 inch", "Washing machine", "Motorcycle 70cc", "Air conditioner",
                        "Microwave oven", "Sofa set", "Smartphone", "Laptop", "Water dispenser"};

QString pick(QRandomGenerator &random, const QStringList &list)
{
    return list.at(int(random.bounded(quint32(list.size()))));
}

// 200,000 rows of 8 columns, just under 15 MiB: quoted names with commas
// now and then, phone numbers, amounts with grouping, dates, and notes
// padded so the file reaches the size limit.
QByteArray largeCsv()
{
    QRandomGenerator random(7);
    const QLocale english(QLocale::English);
    std::vector<QByteArray> lines;
    lines.reserve(200'000);
    qsizetype size = 0;
    for (int i = 0; i < 200'000; ++i) {
        const QString name = pick(random, firstNames) + ' ' + pick(random, lastNames);
        QByteArray line = (i % 7 == 0 ? "\"" + name.toUtf8() + ", Jr.\"" : name.toUtf8()) + ',';
        line += "03" + QByteArray::number(random.bounded(10'000'000, 99'999'999)) + ',';
        line += pick(random, cities).toUtf8() + ',';
        line += pick(random, items).toUtf8() + ',';
        line += "\"" + english.toString(qlonglong(random.bounded(5'000, 500'000))).toUtf8() + "\",";
        line += QDate(2024, 1, 1).addDays(random.bounded(700)).toString(Qt::ISODate).toUtf8() + ',';
        line += pick(random, firstNames).toUtf8() + ',';
        size += line.size() + 1;
        lines.push_back(std::move(line));
    }
    QByteArray out = "Name,Phone,City,Item,Amount,Sale date,Agent,Notes\n";
    const qsizetype notes = std::max<qsizetype>(1, (15'728'640 - out.size() - size) / 200'000);
    out.reserve(15'728'640);
    const QByteArray note = QByteArray("Paid at the shop counter, receipt kept in the file. ").repeated(int(notes / 50 + 1)).left(notes);
    for (const QByteArray &line : lines)
        out += line + note + '\n';
    return out;
}

QString workbookPath()
{
    return QDir::temp().filePath(QStringLiteral("kestrum-bench-import-140k.xlsx"));
}

// About 140,000 rows by 14 columns: shared strings (names, places, items,
// notes), numbers and dates, saved by LibreOffice.
bool makeWorkbook()
{
    if (QFileInfo::exists(workbookPath()))
        return true;
    QTemporaryDir dir;
    const QString csvPath = dir.filePath(QStringLiteral("kestrum-bench-import-140k.csv"));
    QFile csv(csvPath);
    if (!csv.open(QIODevice::WriteOnly))
        return false;
    QRandomGenerator random(11);
    csv.write("Name,Father name,Phone,City,Address,Item,Total,Down payment,Installments,Sale date,First due,Agent,"
              "Status,Notes\n");
    for (int i = 0; i < 140'000; ++i) {
        QByteArray row;
        row += pick(random, firstNames).toUtf8() + ' ' + pick(random, lastNames).toUtf8() + ' '
            + QByteArray::number(i) + ',';
        row += pick(random, firstNames).toUtf8() + ' ' + pick(random, lastNames).toUtf8() + ',';
        row += "03" + QByteArray::number(random.bounded(10'000'000, 99'999'999)) + ',';
        row += pick(random, cities).toUtf8() + ',';
        row += "House " + QByteArray::number(random.bounded(1, 900)) + " Street " + QByteArray::number(random.bounded(1, 60))
            + ',';
        row += pick(random, items).toUtf8() + ',';
        row += QByteArray::number(random.bounded(5'000, 500'000)) + ',';
        row += QByteArray::number(random.bounded(0, 5'000)) + ',';
        row += QByteArray::number(random.bounded(3, 37)) + ',';
        const QDate sale = QDate(2024, 1, 1).addDays(random.bounded(700));
        row += sale.toString(Qt::ISODate).toUtf8() + ',';
        row += sale.addMonths(1).toString(Qt::ISODate).toUtf8() + ',';
        row += pick(random, firstNames).toUtf8() + ',';
        row += (random.bounded(4) == 0 ? "Closed" : "Active") + QByteArray(",");
        row += "Ref " + QByteArray::number(random.bounded(1'000'000, 9'999'999)) + '\n';
        csv.write(row);
    }
    csv.close();
    QProcess soffice;
    soffice.start(QStringLiteral("soffice"),
                  {QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("xlsx"),
                   QStringLiteral("--outdir"), dir.path(), csvPath});
    if (!soffice.waitForFinished(600'000))
        return false;
    return QFile::copy(dir.filePath(QStringLiteral("kestrum-bench-import-140k.xlsx")), workbookPath());
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_CsvToImportTable(benchmark::State &state)
{
    const QByteArray csv = largeCsv();
    size_t rows = 0;
    for (auto _ : state) {
        const ImportTable table = ImportReader::read(csv, QStringLiteral("customers.csv"));
        rows = table.rows.size();
        state.PauseTiming();
        { const ImportTable drop = std::move(table); }
        state.ResumeTiming();
    }
    state.counters["MiB"] = double(csv.size()) / 1048576.0;
    state.counters["rows"] = double(rows);
}

void BM_XlsxToImportTable(benchmark::State &state)
{
    if (!makeWorkbook()) {
        state.SkipWithError("LibreOffice (soffice) could not make the workbook");
        return;
    }
    const QByteArray bytes = readAll(workbookPath());
    XlsxArchive archive = XlsxArchive::readCentralDirectory(bytes);
    const qint64 sheetBytes = archive.entryBytes(QStringLiteral("xl/worksheets/sheet1.xml")).value_or(QByteArray()).size();

    size_t rows = 0;
    for (auto _ : state) {
        ImportTable table = ImportReader::read(bytes, QStringLiteral("book.xlsx"));
        state.PauseTiming();
        rows = table.rows.size();
        { const ImportTable drop = std::move(table); }
        state.ResumeTiming();
    }
    // The peak is taken in a fresh process: in this one the heap keeps what
    // earlier iterations freed, and a read that reuses it would look free.
    if (const auto peak = runFreshChild({QStringLiteral("--read-peak"), workbookPath()})) {
        state.counters["peakOverSheet"] = peak->at(QStringLiteral("peak_kb")) * 1024.0 / double(sheetBytes);
        state.counters["freshSeconds"] = peak->at(QStringLiteral("seconds"));
    }
    state.counters["fileMB"] = double(bytes.size()) / 1e6;
    state.counters["sheetMB"] = double(sheetBytes) / 1e6;
    state.counters["rows"] = double(rows);

    // openpyxl on the same file, timed once in this run.
    const auto openpyxl = pythonFigures(
        QStringLiteral("import sys, time, openpyxl\n"
                       "t = time.perf_counter()\n"
                       "wb = openpyxl.load_workbook(sys.argv[1], read_only=True, data_only=True)\n"
                       "n = sum(1 for _ in wb.worksheets[0].iter_rows(values_only=True))\n"
                       "print(time.perf_counter() - t, n)\n"),
        {workbookPath()});
    if (openpyxl) {
        state.counters["openpyxlSeconds"] = openpyxl->value(0);
        state.counters["openpyxlRows"] = openpyxl->value(1);
    }
}

// Payment rows, 10 per account, whose account column names one of the
// accounts ACC-0001 onwards.
ImportTable paymentRows(int accounts)
{
    ImportRows rows{{"Account", "Amount", "Date", "Method", "Collected by", "Notes"}};
    QRandomGenerator random(3);
    for (int i = 0; i < accounts * 10; ++i) {
        rows.push_back({QStringLiteral("ACC-%1").arg(random.bounded(1, accounts + 1), 4, 10, QLatin1Char('0')),
                        QString::number(random.bounded(500, 20'000)),
                        QDate(2025, 1, 1).addDays(random.bounded(500)).toString(QStringLiteral("dd/MM/yyyy")),
                        QStringLiteral("Cash"), pick(random, firstNames), QStringLiteral("Imported")});
    }
    return ImportReader::buildTable(rows);
}

// A store of the shop's customers and accounts at the factor, persisted.
std::unique_ptr<RecordStore> storeWithAccounts(const QString &folder, double factor)
{
    auto store = shopStoreAt(folder);
    LargeShopSize size = LargeShopSize::scaled(factor);
    size.payments = 0;
    storeLargeShop(*store, size);
    return store;
}

// In the child: the rows imported once cold and once more (warm) into a
// store of their own. A failure of the import is told on the error output;
// a refused persist ends the timing as the user would meet it, with the
// records in memory and the message shown.
int importChild(double factor)
{
    const TableDefinition &payments = installmentAppDefinition().table(QStringLiteral("payments"));
    const ImportTable prepared = paymentRows(int(20'000 * factor));
    ChildReport report;
    for (const QString run : {QStringLiteral("first"), QStringLiteral("warm")}) {
        QTemporaryDir base;
        auto store = storeWithAccounts(base.path(), factor);
        ImportTable table = prepared;
        ImportResult result;
        std::exception_ptr failure;
        addRunTime(report, run, timeRun([&] {
                       try {
                           result = awaitTask(importRows(*store, payments, std::move(table)));
                       } catch (...) {
                           failure = std::current_exception();
                       }
                   }));
        if (failure)
            std::fprintf(stderr, "%s import at %gx: %s\n", qPrintable(run), factor, qPrintable(messageOf(failure)));
        report[QStringLiteral("written")] = failure ? 0 : 1;
        // The records stay in memory when the persist fails.
        report[QStringLiteral("created")]
            = failure ? double(store->database().table(payments.key).size()) : double(result.created);
    }
    printChildReport(report);
    return 0;
}

void BM_ImportPaymentRowsFirst(benchmark::State &state, double factor)
{
    ChildFigures figures;
    if (!figures.runEach(state, {QStringLiteral("--import-child"), QString::number(factor)}, "first_cpu_ms",
                         "the import child failed"))
        return;
    state.counters["created"] = figures.last(QStringLiteral("created"));
    state.counters["written"] = figures.last(QStringLiteral("written"));
    figures.countMeans(state, {"first_ms", "first_cpu_ms", "warm_ms", "warm_cpu_ms"});
}

// 200,000 payment rows whose account column names one of 20,000 accounts.
void BM_ImportPaymentRows(benchmark::State &state)
{
    QTemporaryDir base;
    const TableDefinition &payments = installmentAppDefinition().table(QStringLiteral("payments"));
    const ImportTable prepared = paymentRows(20'000);
    int created = 0;
    double peakMB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto store = storeWithAccounts(base.path(), 1.0);
        ImportTable table = prepared;
        const qint64 before = processStatusKilobytes("VmRSS");
        resetPeak();
        state.ResumeTiming();
        const ImportResult result = awaitTask(importRows(*store, payments, std::move(table)));
        state.PauseTiming();
        peakMB = double(processStatusKilobytes("VmHWM") - before) / 1024.0;
        created = result.created;
        store.reset();
        state.ResumeTiming();
    }
    state.counters["created"] = created;
    state.counters["peakMB"] = peakMB;
}

// A workbook whose worksheet holds a small table and then one construct
// that fills the rest of the 256 MiB entry cap, deflated as it is made (the
// file is a few hundred kilobytes): a comment, an instruction, CDATA, text,
// an attribute value, an element name, the declaration's white space, or
// white space after the root.
QByteArray longConstructWorkbook(const QByteArray &construct)
{
    const QByteArray table = "<sheetData><row><c t=\"inlineStr\"><is><t>Name</t></is></c></row>"
                             "<row><c t=\"inlineStr\"><is><t>Ann</t></is></c></row></sheetData>";
    QByteArray before = "<worksheet>" + table;
    QByteArray after = "</worksheet>";
    char fill = ' ';
    if (construct == "comment") {
        before += "</worksheet><!--";
        after = "-->";
    } else if (construct == "instruction") {
        before += "</worksheet><?pi ";
        after = "?>";
    } else if (construct == "cdata") {
        before += "<x><![CDATA[";
        after = "]]></x></worksheet>";
        fill = 'x';
    } else if (construct == "text") {
        before += "<x>";
        after = "</x></worksheet>";
        fill = 'x';
    } else if (construct == "attribute") {
        before += "<x a=\"";
        after = "\"/></worksheet>";
        fill = 'x';
    } else if (construct == "name") {
        before += "<x";
        after = "/></worksheet>";
        fill = 'x';
    } else if (construct == "declaration") {
        before = "<?xml";
        after = "version=\"1.0\"?><worksheet>" + table + "</worksheet>";
    } else {
        before += "</worksheet>";
        after = QByteArray();
    }
    const qint64 count = zipEntrySizeLimit - before.size() - after.size();

    z_stream stream{};
    deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray compressed;
    const QByteArray piece(1 << 20, fill);
    const auto feed = [&](const QByteArray &bytes, int flush) {
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
        stream.avail_in = uInt(bytes.size());
        do {
            char out[1 << 16];
            stream.next_out = reinterpret_cast<Bytef *>(out);
            stream.avail_out = sizeof out;
            deflate(&stream, flush);
            compressed.append(out, qsizetype(sizeof out - stream.avail_out));
        } while (stream.avail_out == 0);
    };
    feed(before, Z_NO_FLUSH);
    for (qint64 left = count; left > 0; left -= piece.size())
        feed(left >= piece.size() ? piece : piece.left(left), Z_NO_FLUSH);
    feed(after, Z_FINISH);
    deflateEnd(&stream);

    ZipBuilder zip;
    zip.add(QStringLiteral("xl/workbook.xml"), "<workbook><sheets><sheet/></sheets></workbook>");
    zip.add(QStringLiteral("xl/worksheets/sheet1.xml"), QByteArray());
    zip.entries.back().compressed = compressed;
    zip.entries.back().declaredSize = quint32(zipEntrySizeLimit);
    return zip.build();
}

// Reading such a workbook costs time in proportion to its worksheet.
void BM_XlsxLongConstruct(benchmark::State &state, const char *construct)
{
    const QByteArray bytes = longConstructWorkbook(construct);
    size_t rows = 0;
    for (auto _ : state)
        rows = ImportReader::read(bytes, QStringLiteral("book.xlsx")).rows.size();
    state.counters["fileKB"] = double(bytes.size()) / 1e3;
    state.counters["rows"] = double(rows);
}

BENCHMARK(BM_CsvToImportTable)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_XlsxToImportTable)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_XlsxLongConstruct, comment, "comment")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_XlsxLongConstruct, instruction, "instruction")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_XlsxLongConstruct, cdata, "cdata")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_XlsxLongConstruct, text, "text")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_XlsxLongConstruct, attribute, "attribute")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_XlsxLongConstruct, name, "name")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_XlsxLongConstruct, declaration, "declaration")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_XlsxLongConstruct, space, "space")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ImportPaymentRows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_ImportPaymentRowsFirst, half, 0.5)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_ImportPaymentRowsFirst, 1x, 1.0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_ImportPaymentRowsFirst, 2x, 2.0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_ImportPaymentRowsFirst, 4x, 4.0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_ImportPaymentRowsFirst, 10x, 10.0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace

// The growth of the resident peak (KiB) and the seconds of one workbook
// read, in this fresh process.
int readPeak(const QString &path)
{
    const QByteArray bytes = readAll(path);
    const qint64 before = processStatusKilobytes("VmHWM");
    QElapsedTimer timer;
    timer.start();
    const ImportTable table = ImportReader::read(bytes, QStringLiteral("book.xlsx"));
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    printChildReport({{QStringLiteral("peak_kb"), double(processStatusKilobytes("VmHWM") - before)},
                      {QStringLiteral("seconds"), seconds},
                      {QStringLiteral("rows"), double(table.rows.size())}});
    return 0;
}

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--read-peak")
        return readPeak(QString::fromLocal8Bit(argv[2]));
    useEnglishWithoutKeychain();
    if (argc == 3 && QByteArray(argv[1]) == "--import-child")
        return importChild(QByteArray(argv[2]).toDouble());
    return runBenchmarks(argc, argv);
}
