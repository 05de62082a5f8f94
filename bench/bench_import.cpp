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
//
// The workbook is made once by LibreOffice (soffice) from a generated CSV
// and kept in the system's temporary folder; soffice and Debian's
// python3-openpyxl are needed only here. Run by hand:
// build/bench/bench_import
#include "core/record_store.h"
#include "core/translations.h"
#include "domain/installment_definition.h"
#include "exchange/import/import_reader.h"
#include "exchange/import/import_rows.h"
#include "exchange/xlsx/xlsx_archive.h"
#include "support/fresh_process.h"
#include "support/large_shop.h"
#include "support/temp_store.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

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

qint64 procStatusKb(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0)
            return std::stoll(line.substr(prefix.size()));
    }
    return -1;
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
    QProcess fresh;
    fresh.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--read-peak"), workbookPath()});
    if (fresh.waitForFinished(600'000) && fresh.exitCode() == 0) {
        const QList<QByteArray> words = fresh.readAllStandardOutput().trimmed().split(' ');
        state.counters["peakOverSheet"] = words.value(0).toDouble() * 1024.0 / double(sheetBytes);
        state.counters["freshSeconds"] = words.value(1).toDouble();
    }
    state.counters["fileMB"] = double(bytes.size()) / 1e6;
    state.counters["sheetMB"] = double(sheetBytes) / 1e6;
    state.counters["rows"] = double(rows);

    // openpyxl on the same file, timed once in this run.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, time, openpyxl\n"
                                 "t = time.perf_counter()\n"
                                 "wb = openpyxl.load_workbook(sys.argv[1], read_only=True, data_only=True)\n"
                                 "n = sum(1 for _ in wb.worksheets[0].iter_rows(values_only=True))\n"
                                 "print(time.perf_counter() - t, n)\n"),
                  workbookPath()});
    if (python.waitForFinished(600'000) && python.exitCode() == 0) {
        const QList<QByteArray> words = python.readAllStandardOutput().trimmed().split(' ');
        state.counters["openpyxlSeconds"] = words.value(0).toDouble();
        state.counters["openpyxlRows"] = words.value(1).toDouble();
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
    auto store = std::make_unique<RecordStore>(installmentAppDefinition());
    store->fileStore().setBaseDirectory(folder);
    RecordDatabase database;
    fillLargeShop(database, LargeShopSize{int(10'000 * factor), int(20'000 * factor), 0});
    store->replaceDatabase(std::move(database));
    awaitTask(store->persist());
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
        QElapsedTimer timer;
        timer.start();
        const double cpu = processCpuMs();
        ImportResult result;
        std::exception_ptr failure;
        try {
            result = awaitTask(importRows(*store, payments, std::move(table)));
        } catch (...) {
            failure = std::current_exception();
        }
        report[run + QStringLiteral("_ms")] = double(timer.nsecsElapsed()) / 1e6;
        report[run + QStringLiteral("_cpu_ms")] = processCpuMs() - cpu;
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
    double first = 0, firstCpu = 0, warm = 0, warmCpu = 0, created = 0, written = 0;
    for (auto _ : state) {
        const auto report = runFreshChild({QStringLiteral("--import-child"), QString::number(factor)});
        if (!report) {
            state.SkipWithError("the import child failed");
            return;
        }
        state.SetIterationTime(report->at(QStringLiteral("first_cpu_ms")) / 1e3);
        first += report->at(QStringLiteral("first_ms"));
        firstCpu += report->at(QStringLiteral("first_cpu_ms"));
        warm += report->at(QStringLiteral("warm_ms"));
        warmCpu += report->at(QStringLiteral("warm_cpu_ms"));
        created = report->at(QStringLiteral("created"));
        written = report->at(QStringLiteral("written"));
    }
    const double runs = double(state.iterations());
    state.counters["created"] = created;
    state.counters["written"] = written;
    state.counters["first_ms"] = first / runs;
    state.counters["first_cpu_ms"] = firstCpu / runs;
    state.counters["warm_ms"] = warm / runs;
    state.counters["warm_cpu_ms"] = warmCpu / runs;
}

// 200,000 payment rows whose account column names one of 20,000 accounts.
void BM_ImportPaymentRows(benchmark::State &state)
{
    QTemporaryDir base;
    const AppDefinition &definition = installmentAppDefinition();
    const TableDefinition &payments = definition.table(QStringLiteral("payments"));
    ImportRows rows{{"Account", "Amount", "Date", "Method", "Collected by", "Notes"}};
    QRandomGenerator random(3);
    for (int i = 0; i < 200'000; ++i) {
        rows.push_back({QStringLiteral("ACC-%1").arg(random.bounded(1, 20'001), 4, 10, QLatin1Char('0')),
                        QString::number(random.bounded(500, 20'000)),
                        QDate(2025, 1, 1).addDays(random.bounded(500)).toString(QStringLiteral("dd/MM/yyyy")),
                        QStringLiteral("Cash"), pick(random, firstNames), QStringLiteral("Imported")});
    }
    const ImportTable prepared = ImportReader::buildTable(rows);
    int created = 0;
    double peakMB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<RecordStore>(definition);
        store->fileStore().setBaseDirectory(base.path());
        RecordDatabase database;
        fillLargeShop(database, LargeShopSize{10'000, 20'000, 0});
        store->replaceDatabase(std::move(database));
        awaitTask(store->persist());
        ImportTable table = prepared;
        const qint64 before = procStatusKb("VmRSS");
        resetPeak();
        state.ResumeTiming();
        const ImportResult result = awaitTask(importRows(*store, payments, std::move(table)));
        state.PauseTiming();
        peakMB = double(procStatusKb("VmHWM") - before) / 1024.0;
        created = result.created;
        store.reset();
        state.ResumeTiming();
    }
    state.counters["created"] = created;
    state.counters["peakMB"] = peakMB;
}

BENCHMARK(BM_CsvToImportTable)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_XlsxToImportTable)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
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
    const qint64 before = procStatusKb("VmHWM");
    QElapsedTimer timer;
    timer.start();
    const ImportTable table = ImportReader::read(bytes, QStringLiteral("book.xlsx"));
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    std::printf("%lld %.3f %zu\n", procStatusKb("VmHWM") - before, seconds, table.rows.size());
    return 0;
}

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--read-peak")
        return readPeak(QString::fromLocal8Bit(argv[2]));
    Translations::secureSettingsFactory() = [] { return std::shared_ptr<SecureSettings>(); };
    Translations::preferredLocales() = [] { return QStringList{QStringLiteral("en")}; };
    if (argc == 3 && QByteArray(argv[1]) == "--import-child")
        return importChild(QByteArray(argv[2]).toDouble());

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
