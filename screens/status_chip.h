// The small coloured badge with a status label ("On time", "12 days late"):
// the label in the chip's colour on a faint fill of it, at most 130 pixels
// wide and two lines high.
#pragma once

#include <QColor>
#include <QFont>
#include <QStringList>
#include <QWidget>

class QPainter;

namespace kestrum {

class StatusChip : public QWidget {
    Q_OBJECT
public:
    static constexpr int maximumWidth = 130;

    // The label is English; the chip shows it through tr.
    StatusChip(const QString &label, const QColor &colour, QWidget *parent = nullptr);

    QString label() const { return m_label; }
    QColor colour() const { return m_colour; }
    // The lines the chip shows, after translation, wrapping and cutting.
    QStringList lines() const;

    static QFont font();
    // The size of a chip for the translated label.
    static QSize sizeFor(const QString &translatedLabel);
    // Draws the chip for the translated label with its top-left corner at
    // the point.
    static void paint(QPainter &painter, const QPoint &topLeft, const QString &translatedLabel,
                      const QColor &colour);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    QColor m_colour;
};

} // namespace kestrum
