// Figures from fresh processes: a benchmark runs its own program again in
// a child with a few arguments, the child does the work once cold and once
// warm and prints "key=value" pairs on one line; Python's figures for the
// same bytes come from a python3 child in the same run.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <optional>

namespace kestrum {

using ChildReport = std::map<QString, double>;

// ---- In the child.

// CPU time of the whole process and of the calling thread, in milliseconds.
double processCpuMs();
double threadCpuMs();

// Wall and CPU time of one run of some work.
struct RunTime {
    double ms = 0;
    double cpuMs = 0;
};

// Times the work: the wall clock, and the CPU of every thread of the
// process, since the store hands much of its work to worker threads.
template<class Work>
RunTime timeRun(Work &&work)
{
    QElapsedTimer timer;
    timer.start();
    const double cpu = processCpuMs();
    work();
    return {double(timer.nsecsElapsed()) / 1e6, processCpuMs() - cpu};
}

// Adds the time as "<name>_ms" and "<name>_cpu_ms".
void addRunTime(ChildReport &report, const QString &name, RunTime time);

// Runs the work twice, first (cold) and then warm, and times each as
// "<prefix>first" and "<prefix>warm"; nothing when a run fails (the work
// answers false).
std::optional<ChildReport> timeFirstAndWarm(const std::function<bool()> &work, const QString &prefix = QString());

// Prints the figures as the line the parent reads.
void printChildReport(const ChildReport &report);

// ---- In the parent.

// The "key=value" pairs of one line whose values are numbers.
ChildReport reportOfLine(const QByteArray &line);

// Runs this program with the arguments and reads the last line of its
// output that holds "key=value" pairs; nothing when the child failed.
std::optional<ChildReport> runFreshChild(const QStringList &arguments);

// Runs python3 with the script and arguments; the numbers it prints on its
// first line, the first of them seconds as the script times itself.
// Nothing when python3 failed.
std::optional<QList<double>> pythonFigures(const QString &script, const QStringList &arguments);
std::optional<double> pythonSeconds(const QString &script, const QStringList &arguments);

// The figures of a benchmark's fresh children over its iterations.
class ChildFigures {
public:
    // Runs a fresh child with the arguments and keeps its figures; with a
    // time key, the iteration is timed by that figure (milliseconds). When
    // the child fails the benchmark is skipped with the message and the
    // answer is false.
    bool run(benchmark::State &state, const QStringList &arguments, const char *timeKey, const char *failure);
    // The same for every iteration of the benchmark, one child each.
    bool runEach(benchmark::State &state, const QStringList &arguments, const char *timeKey, const char *failure);
    // Keeps figures got otherwise (Python's).
    void add(const ChildReport &report);

    double sum(const QString &key) const;
    // Over the reports that held the figure.
    double mean(const QString &key) const;
    double last(const QString &key) const;
    double highest(const QString &key) const;
    // Each figure's mean, as a counter of the same name.
    void countMeans(benchmark::State &state, std::initializer_list<const char *> keys) const;

private:
    ChildReport m_sums;
    ChildReport m_last;
    ChildReport m_highest;
    std::map<QString, int> m_counts;
};

} // namespace kestrum
