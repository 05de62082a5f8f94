// Tells when the local day has changed, so that what shows today's figures
// is drawn again.
#pragma once

#include <QDate>
#include <QObject>
#include <QTimer>

namespace kestrum {

// The local day as the clock gives it, watched from start(): dayChanged is
// told at local midnight, checked at least once a minute (a machine woken
// from sleep, a system clock or time zone moved), and at once when a test
// sets the clock.
class DayWatch : public QObject {
    Q_OBJECT
public:
    explicit DayWatch(QObject *parent = nullptr);
    ~DayWatch() override;

    // Starts watching from the day it is now.
    void start();
    // Tells dayChanged when the day is no longer the one last seen.
    void check();

Q_SIGNALS:
    void dayChanged();

private:
    void arm();

    QTimer m_timer;
    QDate m_day;
    int m_clockListener = -1;
};

} // namespace kestrum
