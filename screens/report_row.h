// One tappable row of the reports list: a chart icon, the report's title
// over its description, and a chevron at the end.
#pragma once

#include "screens/pressable_widget.h"

class QLabel;

namespace kestrum {

class IconLabel;

class ReportRow : public PressableWidget {
    Q_OBJECT
public:
    ReportRow(const QString &title, const QString &description, QWidget *parent = nullptr);

    QString title() const;
    QString description() const;

Q_SIGNALS:
    void activated();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    // Emits activated().
    void activate() override;

private:
    void applyColours();

    IconLabel *m_icon;
    IconLabel *m_chevron;
    QLabel *m_title;
    QLabel *m_description;
};

} // namespace kestrum
