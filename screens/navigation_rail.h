// The destinations at the side of a wide window: icons with their titles
// under them, or beside them when the rail is extended.
#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <vector>

class QVBoxLayout;

namespace kestrum {

struct NavItem;

class NavigationRail : public QWidget {
    Q_OBJECT
public:
    static constexpr int narrowWidth = 80;
    static constexpr int extendedWidth = 256;

    explicit NavigationRail(QWidget *parent = nullptr);

    void setItems(const std::vector<NavItem> &items);
    void setSelectedIndex(int index);
    int selectedIndex() const { return m_selected; }
    void setExtended(bool extended);
    bool isExtended() const { return m_extended; }
    // The button of each destination, in order.
    QList<QAbstractButton *> buttons() const { return m_buttons; }

Q_SIGNALS:
    void destinationSelected(int index);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_layout;
    QList<QAbstractButton *> m_buttons;
    int m_selected = 0;
    bool m_extended = false;
};

// One destination of the rail, drawn by the rail's rules.
class NavigationRailButton : public QAbstractButton {
    Q_OBJECT
public:
    NavigationRailButton(const QString &title, const QString &icon, QWidget *parent);
    void setExtended(bool extended);
    QString icon() const { return m_icon; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
    bool m_extended = false;
};

} // namespace kestrum
