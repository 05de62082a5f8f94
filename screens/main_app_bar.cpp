/*
 * Builds the top bar as one horizontal row: menu button, brand tile, two-line title, a slot filled
 * from outside, and the language button. The title column alone has a stretch factor, so it takes
 * the spare width and gives way first when the window narrows, its text being elided at paint
 * time. The row's item order matters after construction, because setMenuButtonVisible finds the
 * leading gaps by index. A click on the menu button is only passed on as menuRequested; the bar
 * opens nothing itself.
 */
#include "screens/main_app_bar.h"

#include "core/translations.h"
#include "screens/app_fonts.h"
#include "screens/app_theme.h"
#include "screens/icon_font.h"
#include "screens/language_menu_button.h"
#include "screens/text_painting.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestrum {

namespace {

// The product's icon on its brand-coloured square, the same in both themes.
class BrandTile : public QWidget {
public:
    BrandTile(const QString &icon, QWidget *parent) : QWidget(parent), m_icon(icon) { setFixedSize(32, 32); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(path, QColor(0x06, 0x81, 0xAE));
        IconFont::paint(painter, rect(), m_icon, Qt::white, 20);
    }

private:
    QString m_icon;
};

// A label that may shrink below its text and then ends in an ellipsis. Only the drawing is
// shortened: text() keeps the full string, which is what MainAppBar::title returns.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    // A plain QLabel asks for the width of its whole text, which would stop the row from
    // shrinking; a minimum width of 0 lifts that limit.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        painter.setFont(font());
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, width());
        painter.drawText(rect(), int(Qt::AlignLeading | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
    }
};

} // namespace

MainAppBar::MainAppBar(const QString &title, const QString &icon, QWidget *parent) : QWidget(parent)
{
    const ColorScheme &scheme = AppTheme::of(parent).scheme;
    setObjectName(QStringLiteral("mainAppBar"));
    setFixedHeight(barHeight);

    // Gaps are spacer items rather than margins: a box layout mirrors its
    // items for right-to-left languages but not its margins.
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // This gap is item 0 of the row, the menu button item 1 and the gap after it item 2. Anything
    // inserted before them would make setMenuButtonVisible resize the wrong items.
    row->addSpacing(4);

    m_menuButton = new QToolButton(this);
    m_menuButton->setObjectName(QStringLiteral("drawerButton"));
    m_menuButton->setProperty("kind", QStringLiteral("icon"));
    m_menuButton->setIcon(IconFont::icon(QStringLiteral("menu"), scheme.onSurface, 24));
    m_menuButton->setIconSize(QSize(24, 24));
    m_menuButton->setFixedSize(48, 48);
    m_menuButton->setCursor(Qt::PointingHandCursor);
    m_menuButton->setToolTip(kestrum::tr(QStringLiteral("Open navigation menu")));
    m_menuButton->setAccessibleName(m_menuButton->toolTip());
    connect(m_menuButton, &QToolButton::clicked, this, &MainAppBar::menuRequested);
    row->addWidget(m_menuButton);
    row->addSpacing(20);

    row->addWidget(new BrandTile(icon, this));
    row->addSpacing(12);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->setContentsMargins(0, 0, 0, 0);
    titles->addStretch(1);
    // The product's name and its maker are never translated.
    m_title = new ElidedLabel(title, this);
    m_title->setFont(themeFont(TextStyle::titleMedium, QFont::Bold));
    titles->addWidget(m_title);
    auto *maker = new QLabel(QStringLiteral("by tolvern"), this);
    maker->setFont(themeFont(TextStyle::labelSmall, QFont::Medium));
    maker->setProperty("tone", QStringLiteral("outline"));
    alignToStart(maker);
    titles->addWidget(maker);
    titles->addStretch(1);
    row->addLayout(titles, 1);

    // Starts empty and takes no width until a widget is added through updateButtonSlot.
    m_updateSlot = new QHBoxLayout;
    m_updateSlot->setContentsMargins(0, 0, 0, 0);
    m_updateSlot->setSpacing(0);
    row->addLayout(m_updateSlot);
    m_languageButton = new LanguageMenuButton(this);
    row->addWidget(m_languageButton);
    row->addSpacing(8);
}

void MainAppBar::setMenuButtonVisible(bool visible)
{
    m_menuButton->setVisible(visible);
    // The constructor installs a QHBoxLayout on this widget, which the cast relies on. With the
    // button shown, the title block starts at 4 + 48 + 20 = 72 pixels; hidden, the button takes no
    // room and the sum is 16 + 0 + 0 = 16.
    auto *row = static_cast<QHBoxLayout *>(layout());
    // The title block starts 16 pixels after the 56-pixel leading area, or 16
    // pixels in without it.
    if (QLayoutItem *lead = row->itemAt(0); lead && lead->spacerItem())
        lead->spacerItem()->changeSize(visible ? 4 : 16, 0);
    if (QLayoutItem *gap = row->itemAt(2); gap && gap->spacerItem())
        gap->spacerItem()->changeSize(visible ? 20 : 0, 0);
    // Changing a spacer's size does not tell the layout; without this it would go on using its
    // cached sizes.
    row->invalidate();
}

QString MainAppBar::title() const
{
    return m_title->text();
}

void MainAppBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), AppTheme::of(this).background);
}

} // namespace kestrum
