// The dialog that asks for the sync password, to turn sync on or to set a
// new password. It checks nothing itself: the setup does.
#pragma once

#include <QDialog>

class QLineEdit;

namespace kestrum {

class SyncPasswordDialog : public QDialog {
    Q_OBJECT
public:
    SyncPasswordDialog(bool reset, QWidget *parent);
    // The password exactly as typed.
    QString password() const;
    QLineEdit *field() const { return m_field; }

private:
    QLineEdit *m_field;
};

} // namespace kestrum
