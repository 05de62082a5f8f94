// The application bar of the navigation shell: the menu button of the
// drawer on narrow windows, the product's title block, then the update
// button and the language menu.
#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace kestrum {

class LanguageMenuButton;

class MainAppBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 64;

    MainAppBar(const QString &title, const QString &icon, QWidget *parent = nullptr);

    // Shows the button that opens the drawer (narrow windows only).
    void setMenuButtonVisible(bool visible);
    QToolButton *menuButton() const { return m_menuButton; }
    LanguageMenuButton *languageButton() const { return m_languageButton; }
    QString title() const;
    // Where the update button stands, before the language menu.
    QHBoxLayout *updateButtonSlot() const { return m_updateSlot; }

Q_SIGNALS:
    void menuRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QToolButton *m_menuButton;
    QLabel *m_title;
    QHBoxLayout *m_updateSlot;
    LanguageMenuButton *m_languageButton;
};

} // namespace kestrum
