// A short message at the bottom of a page that goes away by itself after
// four seconds. It belongs to the page: when the page goes, so does it.
// What an action still running reports goes to a host that outlives the
// page (lastingSnackBarHost).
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

// The host for what an action started on the widget will report once it
// has waited: the window the widget stands in. A new theme or language
// makes the shell and its pages anew at any moment, so a page taken as the
// host could be gone, with its message, by the time the action ends.
QWidget *lastingSnackBarHost(QWidget *widget);

} // namespace kestrum
