// The drop-down of choice and reference fields and of a list's filter: a
// combo box whose open list stays within the field's own width and cuts
// long items at their end.
#pragma once

#include <QComboBox>

namespace kestrum {

class DropDown : public QComboBox {
    Q_OBJECT
public:
    explicit DropDown(QWidget *parent = nullptr);

    // The height of one row of the open list, as the theme draws it.
    static constexpr int rowHeight = 44;

    void showPopup() override;

protected:
    void paintEvent(QPaintEvent *event) override;
    // A wheel turned over a field the user is not in scrolls the page
    // instead of changing the field's value unseen.
    void wheelEvent(QWheelEvent *event) override;
};

} // namespace kestrum
