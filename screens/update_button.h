// The application bar's "Update" button: takes no space until the update
// check has found a newer version, then offers it in a dialog.
#pragma once

#include <QPushButton>
#include <QString>

class QDialog;

namespace kestrum {

class UpdateButton : public QPushButton {
    Q_OBJECT
public:
    explicit UpdateButton(const QString &productKey, QWidget *parent = nullptr);

    // The version on offer, empty while none.
    QString version() const { return m_version; }
    // Shows the dialog that offers the version (modal); returns it.
    QDialog *showUpdateDialog();
    QDialog *buildUpdateDialog();

private:
    void buildForResult(const std::optional<QString> &version);
    static void downloadUpdate(const QString &productKey, QDialog *dialog);

    QString m_productKey;
    QString m_version;
};

} // namespace kestrum
