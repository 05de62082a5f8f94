// A veil with a spinning ring over a page while long work runs for it (an
// import): the page underneath takes no clicks, the window keeps painting.
#pragma once

#include <QWidget>

namespace kestrum {

class BusyOverlay : public QWidget {
    Q_OBJECT
public:
    // Covers the page at once and follows its size; goes with the page.
    explicit BusyOverlay(QWidget *page);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

} // namespace kestrum
