// Rows that wrap when the width runs short, mirrored right to left: form
// fields and value tiles, toolbars and button rows. Rows start at the start
// edge or are centred. Items sit at the top of their row by default, so a
// taller neighbour (a message under one field, a value that wraps onto a
// second line) never shifts them down; toolbars centre them in the row
// instead. Items whose height depends on their width are measured at the
// width they get.
#pragma once

#include <QLayout>
#include <QList>

namespace kestrum {

class WrapLayout : public QLayout {
public:
    // Gaps between items in a row and between rows. The alignment's
    // horizontal part is Qt::AlignLeading or Qt::AlignHCenter, its vertical
    // part Qt::AlignTop or Qt::AlignVCenter.
    WrapLayout(QWidget *parent, int horizontalGap, int verticalGap,
               Qt::Alignment alignment = Qt::AlignLeading | Qt::AlignTop);
    ~WrapLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    int doLayout(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
    int m_horizontalGap;
    int m_verticalGap;
    Qt::Alignment m_alignment;
};

} // namespace kestrum
