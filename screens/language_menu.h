// The menu of the UI languages: one column that scrolls when the screen is
// too low for it, every native name on one baseline, names in Arabic script
// in a face that has their letters.
#pragma once

#include <QMenu>

namespace kestrum {

class LanguageMenu : public QMenu {
    Q_OBJECT
public:
    explicit LanguageMenu(QWidget *parent = nullptr);

    // The face a native name is drawn in.
    QFont nameFont(const QString &name) const;
    // The baseline of an item's name, from the item's top; the same for
    // every item.
    int nameBaseline(int itemHeight) const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace kestrum
