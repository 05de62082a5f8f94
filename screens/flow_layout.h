// A layout that places its items in a row and wraps them onto further rows
// when the width runs short (toolbars, button rows).
#pragma once

#include <QLayout>
#include <QList>

namespace kestrum {

class FlowLayout : public QLayout {
public:
    // Gaps between items in a row and between rows; centred rows or rows
    // from the start edge.
    FlowLayout(QWidget *parent, int horizontalSpacing, int verticalSpacing,
               Qt::Alignment alignment = Qt::AlignLeading);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    int arrange(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
    int m_gap;
    int m_rowGap;
    Qt::Alignment m_alignment;
};

} // namespace kestrum
