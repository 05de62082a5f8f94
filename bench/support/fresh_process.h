// Figures from fresh processes: a benchmark runs its own program again in
// a child with a few arguments, the child does the work once cold and once
// warm and prints "key=value" pairs on one line; Python's figures for the
// same bytes come from a python3 child in the same run.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace kestrum {

using ChildReport = std::map<QString, double>;

// Runs this program with the arguments and reads the last line of its
// output that holds "key=value" pairs; nothing when the child failed.
std::optional<ChildReport> runFreshChild(const QStringList &arguments);

// Prints the figures as such a line.
void printChildReport(const ChildReport &report);

// Runs python3 with the script and arguments; the first number it prints
// (seconds, as the script times itself). Nothing when python3 failed.
std::optional<double> pythonSeconds(const QString &script, const QStringList &arguments);

// CPU time of the whole process and of the calling thread, in milliseconds.
double processCpuMs();
double threadCpuMs();

} // namespace kestrum
