// The destinations of a narrow window: a panel that slides over the screen
// from the start edge, one tile per destination, over a dimmed backdrop.
#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <vector>

class QVBoxLayout;

namespace kestrum {

struct NavItem;

class NavigationDrawer : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 304;

    // Covers the parent while open.
    explicit NavigationDrawer(QWidget *parent);

    void setItems(const std::vector<NavItem> &items);
    void setSelectedIndex(int index);
    QList<QAbstractButton *> tiles() const { return m_tiles; }
    QWidget *panel() const { return m_panel; }

    void open();
    void close();
    bool isOpen() const { return isVisible(); }

Q_SIGNALS:
    // A tile was chosen; the drawer has already closed.
    void destinationSelected(int index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placePanel();

    QWidget *m_panel;
    QVBoxLayout *m_list;
    QList<QAbstractButton *> m_tiles;
};

// One destination tile of the drawer: icon and title on one line.
class NavigationDrawerTile : public QAbstractButton {
    Q_OBJECT
public:
    NavigationDrawerTile(const QString &title, const QString &icon, QWidget *parent);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
};

} // namespace kestrum
