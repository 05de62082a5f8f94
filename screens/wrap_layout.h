// Rows that wrap, aligned at their top: form fields and value tiles, whose
// heights differ (a message under one field, a value that wraps onto a
// second line) and must not shift their neighbours down. Items whose height
// depends on their width are measured at the width they get. Mirrored
// right to left.
#pragma once

#include <QLayout>
#include <QList>

namespace kestrum {

class WrapLayout : public QLayout {
public:
    WrapLayout(QWidget *parent, int horizontalGap, int verticalGap);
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
};

} // namespace kestrum
