// One icon of the icon font as a small widget of a fixed square size.
#pragma once

#include <QColor>
#include <QWidget>

namespace kestrum {

class IconLabel : public QWidget {
    Q_OBJECT
public:
    IconLabel(const QString &name, int pixelSize, const QColor &colour, QWidget *parent = nullptr);

    QString name() const { return m_name; }
    void setIcon(const QString &name) { m_name = name; update(); }
    void setColour(const QColor &colour) { m_colour = colour; update(); }
    QColor colour() const { return m_colour; }
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    int m_size;
    QColor m_colour;
};

} // namespace kestrum
