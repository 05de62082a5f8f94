// Reads one workbook in a fresh process whose address space may grow by no
// more than the given bytes, as the workbook reader's memory tests need:
// a process of its own starts with one thread and a clean heap, so the
// limit measures what the read takes. Prints the reader's message (an
// empty line when it reads), then the seconds and peak resident MiB.
//
//   xlsx_read_limited <workbook> <growth in bytes, 0 for no limit>
#include "exchange/import/import_error.h"
#include "exchange/xlsx/xlsx_reader.h"

#include <QElapsedTimer>
#include <QFile>

#include <sys/resource.h>

#include <cstdio>
#include <new>

using namespace kestrum;

namespace {

qint64 statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    const QByteArray bytes = file.readAll();
    const qint64 growth = QByteArray(argv[2]).toLongLong();
    if (growth > 0) {
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = rlim_t(statusKb("VmSize:") * 1024 + growth);
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            return 2;
    }
    QByteArray message;
    QElapsedTimer timer;
    timer.start();
    try {
        XlsxReader::read(bytes);
    } catch (const ImportError &error) {
        message = error.message().toUtf8();
    } catch (const std::bad_alloc &) {
        message = "out of memory, not reported";
    }
    std::printf("%s\n%.3f s, peak %.1f MiB\n", message.constData(), double(timer.nsecsElapsed()) / 1e9,
                double(statusKb("VmHWM:")) / 1024.0);
    return 0;
}
