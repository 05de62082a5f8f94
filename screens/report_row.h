// One tappable row of the reports list: a chart icon, the report's title
// over its description, and a chevron at the end.
#pragma once

#include <QWidget>

class QLabel;

namespace kestrum {

class IconLabel;

class ReportRow : public QWidget {
    Q_OBJECT
public:
    ReportRow(const QString &title, const QString &description, QWidget *parent = nullptr);

    QString title() const;
    QString description() const;

Q_SIGNALS:
    void activated();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyColours();

    IconLabel *m_icon;
    IconLabel *m_chevron;
    QLabel *m_title;
    QLabel *m_description;
    bool m_hovered = false;
    bool m_pressed = false;
};

} // namespace kestrum
