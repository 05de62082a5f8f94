// The settings block "Sync between your devices": what sync does, whether
// it is on and how the last run went, and the buttons to turn it on, sync
// now, turn it off here and set a new password. It keeps no state of its
// own and rebuilds from the store whenever the store notifies.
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

    // Where the section's messages show; the section's window when unset.
    void setSnackBarHost(QWidget *host) { m_snackBarHost = host; }

    // Builds the content for the current sync state.
    void build();
    void turnOn();
    void setNewPassword();
    // Shows the password dialog and, when confirmed, turns sync on.
    QCoro::Task<> openPasswordDialog(bool reset = false);

private:
    QWidget *buildContent();

    RecordStore &m_store;
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_snackBarHost;
};

} // namespace kestrum
