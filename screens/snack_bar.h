// A short message at the bottom of a page that goes away by itself after
// four seconds. It belongs to the page: when the page goes, so does it.
#pragma once

#include <QFrame>

class QLabel;

namespace kestrum {

class SnackBar : public QFrame {
    Q_OBJECT
public:
    static constexpr int durationMs = 4000;

    SnackBar(const QString &text, QWidget *page);
    QString text() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    void applyTheme();
    QLabel *m_label;
};

// Shows the text in a snack bar over the page, replacing the one the page
// shows now; does nothing without a page.
SnackBar *showSnackBar(QWidget *page, const QString &text);

} // namespace kestrum
