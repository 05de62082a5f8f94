// An on/off switch drawn in the theme's colours: a rounded track with a
// round knob that sits at the end when on.
#pragma once

#include <QAbstractButton>

namespace kestrum {

class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace kestrum
