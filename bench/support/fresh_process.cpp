#include "support/fresh_process.h"

#include <QCoreApplication>
#include <QProcess>

#include <cstdio>
#include <ctime>

#include <sys/resource.h>

namespace kestrum {

std::optional<ChildReport> runFreshChild(const QStringList &arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForFinished(600'000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return std::nullopt;
    const QList<QByteArray> lines = child.readAllStandardOutput().trimmed().split('\n');
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        ChildReport report;
        for (const QByteArray &part : line->trimmed().split(' ')) {
            const qsizetype equals = part.indexOf('=');
            if (equals > 0)
                report[QString::fromUtf8(part.left(equals))] = part.mid(equals + 1).toDouble();
        }
        if (!report.empty())
            return report;
    }
    return std::nullopt;
}

void printChildReport(const ChildReport &report)
{
    for (const auto &[key, value] : report)
        std::printf("%s=%.4f ", qPrintable(key), value);
    std::printf("\n");
    std::fflush(stdout);
}

std::optional<double> pythonSeconds(const QString &script, const QStringList &arguments)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + arguments);
    if (!python.waitForFinished(600'000) || python.exitCode() != 0)
        return std::nullopt;
    bool ok = false;
    const double seconds = python.readAllStandardOutput().trimmed().split(' ').value(0).toDouble(&ok);
    return ok ? std::optional<double>(seconds) : std::nullopt;
}

double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

} // namespace kestrum
