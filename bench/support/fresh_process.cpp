/*
 * Measures work in a fresh process and brings the figures back to the benchmark. The child times
 * its work into a ChildReport and prints it as one line; the parent starts the child, waits for
 * it, parses that line and adds it to a ChildFigures, which gathers sums, counts, last and highest
 * values per key. Printing and parsing share one format, so a change to either needs the same
 * change in the other.
 */
#include "support/fresh_process.h"

#include <QCoreApplication>
#include <QProcess>

#include <cstdio>
#include <ctime>

#include <sys/resource.h>

namespace kestrum {

double processCpuMs()
{
    // User and system time are added together: 1 s and 250000 µs in all give 1000 + 250 = 1250 ms.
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

void addRunTime(ChildReport &report, const QString &name, RunTime time)
{
    report[name + QStringLiteral("_ms")] = time.ms;
    report[name + QStringLiteral("_cpu_ms")] = time.cpuMs;
}

std::optional<ChildReport> timeFirstAndWarm(const std::function<bool()> &work, const QString &prefix)
{
    ChildReport report;
    // Both rounds call the same work, so the second is warm only through what the first left
    // behind in this process. A failed first round ends it before the warm one.
    for (const QString run : {QStringLiteral("first"), QStringLiteral("warm")}) {
        bool done = false;
        addRunTime(report, prefix + run, timeRun([&] { done = work(); }));
        if (!done)
            return std::nullopt;
    }
    return report;
}

void printChildReport(const ChildReport &report)
{
    // A key must hold no space and no '=', because the parent splits the line at spaces and each
    // pair at its first '='.
    for (const auto &[key, value] : report)
        std::printf("%s=%.4f ", qPrintable(key), value);
    std::printf("\n");
    std::fflush(stdout);
}

ChildReport reportOfLine(const QByteArray &line)
{
    ChildReport report;
    for (const QByteArray &part : line.trimmed().split(' ')) {
        const qsizetype equals = part.indexOf('=');
        // Skips words without '=' (index -1) and words with nothing before it (index 0);
        // "first_ms=12.5" becomes the key "first_ms" with 12.5.
        if (equals > 0)
            report[QString::fromUtf8(part.left(equals))] = part.mid(equals + 1).toDouble();
    }
    return report;
}

std::optional<ChildReport> runFreshChild(const QStringList &arguments)
{
    QProcess child;
    // The child's error output goes straight to the parent's, which leaves standard output to be
    // parsed alone.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    // The wait is at most ten minutes. A child that could not start also makes waitForFinished
    // answer false.
    if (!child.waitForFinished(600'000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return std::nullopt;
    const QList<QByteArray> lines = child.readAllStandardOutput().trimmed().split('\n');
    // Searching from the end lets the child print other lines before its report.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        ChildReport report = reportOfLine(*line);
        if (!report.empty())
            return report;
    }
    return std::nullopt;
}

std::optional<QList<double>> pythonFigures(const QString &script, const QStringList &arguments)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + arguments);
    if (!python.waitForFinished(600'000) || python.exitCode() != 0)
        return std::nullopt;
    QList<double> figures;
    for (const QByteArray &word : python.readAllStandardOutput().trimmed().split('\n').value(0).split(' ')) {
        bool ok = false;
        figures.append(word.toDouble(&ok));
        if (!ok)
            return std::nullopt;
    }
    return figures;
}

std::optional<double> pythonSeconds(const QString &script, const QStringList &arguments)
{
    const std::optional<QList<double>> figures = pythonFigures(script, arguments);
    return figures ? std::optional<double>(figures->value(0)) : std::nullopt;
}

bool ChildFigures::run(benchmark::State &state, const QStringList &arguments, const char *timeKey, const char *failure)
{
    const std::optional<ChildReport> report = runFreshChild(arguments);
    // A null timeKey leaves the iteration time alone; a named key that the report lacks counts as
    // a failure.
    if (!report || (timeKey && !report->count(QString::fromUtf8(timeKey)))) {
        state.SkipWithError(failure);
        return false;
    }
    // SetIterationTime takes seconds and the report holds milliseconds: 1250 becomes 1.25.
    if (timeKey)
        state.SetIterationTime(report->at(QString::fromUtf8(timeKey)) / 1e3);
    add(*report);
    return true;
}

bool ChildFigures::runEach(benchmark::State &state, const QStringList &arguments, const char *timeKey,
                           const char *failure)
{
    for (auto _ : state) {
        // Leaving the loop early is allowed here because run has already called SkipWithError.
        if (!run(state, arguments, timeKey, failure))
            return false;
    }
    return true;
}

void ChildFigures::add(const ChildReport &report)
{
    for (const auto &[key, value] : report) {
        m_sums[key] += value;
        m_last[key] = value;
        // The first value is stored whatever it is; comparing it with a default of 0 would lose a
        // negative one.
        const auto highest = m_highest.find(key);
        if (highest == m_highest.end() || highest->second < value)
            m_highest[key] = value;
        ++m_counts[key];
    }
}

double ChildFigures::sum(const QString &key) const
{
    const auto found = m_sums.find(key);
    return found == m_sums.end() ? 0.0 : found->second;
}

double ChildFigures::mean(const QString &key) const
{
    // Counts are kept per key, so reports without the key don't lower the mean: 10 and 20 from two
    // of three reports give 15. An unknown key gives 0 instead of a division by zero.
    const auto count = m_counts.find(key);
    return count == m_counts.end() ? 0.0 : sum(key) / double(count->second);
}

double ChildFigures::last(const QString &key) const
{
    const auto found = m_last.find(key);
    return found == m_last.end() ? 0.0 : found->second;
}

double ChildFigures::highest(const QString &key) const
{
    const auto found = m_highest.find(key);
    return found == m_highest.end() ? 0.0 : found->second;
}

void ChildFigures::countMeans(benchmark::State &state, std::initializer_list<const char *> keys) const
{
    for (const char *key : keys)
        state.counters[key] = mean(QString::fromUtf8(key));
}

} // namespace kestrum
