// The settings block "Sync between your devices": what sync does, whether
// it is on and how the last run went, and the buttons to turn it on, sync
// now, turn it off here and set a new password. It keeps no state of its
// own and rebuilds from the store whenever the store notifies of a sync
// run, its end or sync turned off (or of everything).
#pragma once

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QVBoxLayout;

namespace kestrum {

class RecordStore;

class SyncSection : public QWidget {
    Q_OBJECT
public:
    SyncSection(RecordStore &store, QWidget *parent = nullptr);

    // Builds the content for the current sync state.
    void build();
    void turnOn();
    void setNewPassword();
    // Shows the password dialog and, when confirmed, turns sync on. The
    // dialog and the outcome's message belong to the window, not to the
    // section: a theme or language change makes the section anew while
    // the user types or the setup runs.
    QCoro::Task<> openPasswordDialog(bool reset = false);

private:
    QWidget *buildContent();

    RecordStore &m_store;
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_content;
};

} // namespace kestrum
