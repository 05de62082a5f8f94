#include "screens/start_up_probe.h"

#include "core/process_status.h"
#include "core/record_store.h"
#include "core/start_up_marks.h"
#include "screens/dashboard_screen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>

namespace kestrum {

namespace {

// Milliseconds since the process started (as the system counts it, to its
// clock tick), so each step reads as time after exec.
double processMilliseconds()
{
    static const double startedMs = [] {
        QFile stat(QStringLiteral("/proc/self/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            return 0.0;
        const QByteArray line = stat.readAll();
        // The fields after the command name (which may hold spaces); the
        // start time is field 22, the 20th after it.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 20)
            return 0.0;
        return fields.at(19).toDouble() * 1000.0 / double(sysconf(_SC_CLK_TCK));
    }();
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6 - startedMs;
}

// One line per step, with the minor page faults of the process so far:
// first-touched memory is most of what a cold start costs.
void printStep(const char *step, const QString &detail)
{
    const bool onUiThread = QThread::currentThread() == qApp->thread();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("start-up step: %s%s%s since_exec_ms=%.1f thread=%s faults=%ld\n", step, detail.isEmpty() ? "" : " ",
                qPrintable(detail), processMilliseconds(), onUiThread ? "ui" : "worker", usage.ru_minflt);
    std::fflush(stdout);
}

class StartUpProbe : public QObject {
public:
    StartUpProbe(RecordStore &store, bool quitAfter) : QObject(qApp), m_store(store), m_quitAfter(quitAfter)
    {
        m_sinceProbe.start();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_reported || event->type() != QEvent::Paint)
            return false;
        if (!m_store.loaded()) {
            if (!m_windowPainted && qobject_cast<QWidget *>(watched)) {
                m_windowPainted = true;
                printStep("first paint begins", QString());
            }
            return false;
        }
        for (auto *widget = qobject_cast<QWidget *>(watched); widget; widget = widget->parentWidget()) {
            if (qobject_cast<DashboardScreen *>(widget)) {
                m_reported = true;
                // One paint covers the whole window; the line is written once
                // that paint is over.
                QTimer::singleShot(0, this, &StartUpProbe::report);
                break;
            }
        }
        return false;
    }

private:
    void report()
    {
        std::printf("%s since_probe_ms=%lld since_exec_ms=%.1f rss_kb=%lld peak_kb=%lld\n", dashboardPaintedLine,
                    qint64(m_sinceProbe.elapsed()), processMilliseconds(), processStatusKilobytes("VmRSS"),
                    processStatusKilobytes("VmHWM"));
        std::fflush(stdout);
        qApp->removeEventFilter(this);
        setStartUpMarkListener(nullptr);
        if (m_quitAfter)
            QCoreApplication::exit(0);
    }

    RecordStore &m_store;
    bool m_quitAfter;
    bool m_reported = false;
    bool m_windowPainted = false;
    QElapsedTimer m_sinceProbe;
};

} // namespace

void installStartUpSteps()
{
    if (qgetenv(startUpProbeVariable).isEmpty())
        return;
    // Each step of the start-up is printed as it happens, before the line
    // that reports the dashboard.
    setStartUpMarkListener(printStep);
    printStep("probe installed", QString());
}

void installStartUpProbe(RecordStore &store)
{
    const QByteArray asked = qgetenv(startUpProbeVariable);
    if (asked.isEmpty())
        return;
    qApp->installEventFilter(new StartUpProbe(store, asked == startUpProbeQuit));
}

} // namespace kestrum
