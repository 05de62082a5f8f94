#include "screens/start_up_probe.h"

#include "core/record_store.h"
#include "screens/dashboard_screen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace kestrum {

namespace {

// A field of /proc/self/status in kB; 0 where there is none.
qint64 statusKilobytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

class StartUpProbe : public QObject {
public:
    StartUpProbe(RecordStore &store, bool quitAfter) : QObject(qApp), m_store(store), m_quitAfter(quitAfter)
    {
        m_sinceProbe.start();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_reported || event->type() != QEvent::Paint || !m_store.loaded())
            return false;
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
        std::printf("dashboard painted: since_probe_ms=%lld rss_kb=%lld peak_kb=%lld\n",
                    qint64(m_sinceProbe.elapsed()), statusKilobytes("VmRSS"), statusKilobytes("VmHWM"));
        std::fflush(stdout);
        qApp->removeEventFilter(this);
        if (m_quitAfter)
            QCoreApplication::exit(0);
    }

    RecordStore &m_store;
    bool m_quitAfter;
    bool m_reported = false;
    QElapsedTimer m_sinceProbe;
};

} // namespace

void installStartUpProbe(RecordStore &store)
{
    const QByteArray asked = qgetenv("KESTRUM_STARTUP_PROBE");
    if (asked.isEmpty())
        return;
    qApp->installEventFilter(new StartUpProbe(store, asked == "quit"));
}

} // namespace kestrum
