/*
 * Shows the destinations as a column of checkable buttons in two forms, narrow and extended. The
 * rail holds the selected index and the form, and passes both on to its buttons, including those
 * setItems makes later, so the setters can be called in any order. A click only emits
 * destinationSelected; the stored index changes when setSelectedIndex is called. Each button
 * paints itself from the current theme, its checked state and its form.
 */
#include "screens/navigation_rail.h"

#include "screens/app_fonts.h"
#include "screens/app_theme.h"
#include "screens/icon_font.h"
#include "screens/nav_item.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QVBoxLayout>

namespace kestrum {

namespace {

constexpr int indicatorWidth = 56;
constexpr int indicatorHeight = 32;
constexpr int narrowItemHeight = 64;
constexpr int extendedItemHeight = 56;

// The keyboard focus: a ring in the primary colour around the item's pill.
void paintFocusRing(QPainter &painter, const QRect &pill, const ColorScheme &scheme)
{
    // A pen 2 wide is centred on its path, so moving the path in by 1 keeps the whole stroke
    // inside the pill.
    const QRectF ring = QRectF(pill).adjusted(1, 1, -1, -1);
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(scheme.primary, 2));
    painter.drawRoundedRect(ring, ring.height() / 2, ring.height() / 2);
    painter.restore();
}

} // namespace

NavigationRailButton::NavigationRailButton(const QString &title, const QString &icon, QWidget *parent)
    : QAbstractButton(parent), m_icon(icon)
{
    setUpNavButton(*this, title, icon);
    setToolTip(QString());
    // Tab reaches the button but a mouse click does not focus it, so clicking draws no focus ring.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The fixed height is set only here, not in the constructor, so a new button needs this call even
// for the narrow form.
void NavigationRailButton::setExtended(bool extended)
{
    m_extended = extended;
    setFixedHeight(extended ? extendedItemHeight : narrowItemHeight);
    update();
}

QSize NavigationRailButton::sizeHint() const
{
    return {m_extended ? NavigationRail::extendedWidth : NavigationRail::narrowWidth,
            m_extended ? extendedItemHeight : narrowItemHeight};
}

void NavigationRailButton::paintEvent(QPaintEvent *)
{
    const ColorScheme &scheme = AppTheme::of(this).scheme;
    const bool selected = isChecked();
    const QColor foreground = selected ? scheme.onSecondaryContainer : scheme.onSurfaceVariant;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const Qt::LayoutDirection direction = layoutDirection();
    const auto visual = [&](const QRect &logical) { return QStyle::visualRect(direction, rect(), logical); };
    // The pill the icon stands in: filled when selected, shaded while
    // hovered or pressed, ringed when focused.
    const auto paintPill = [&](const QRect &pill) {
        QPainterPath path;
        path.addRoundedRect(pill, pill.height() / 2.0, pill.height() / 2.0);
        if (selected)
            painter.fillPath(path, scheme.secondaryContainer);
        if (underMouse() || isDown())
            painter.fillPath(path, withOpacity(scheme.onSurface, isDown() ? 0.12 : 0.08));
        if (hasFocus())
            paintFocusRing(painter, pill, scheme);
    };

    if (m_extended) {
        // A pill across the whole item, the icon and the title in it.
        const QRect pill = rect().adjusted(12, 4, -12, -4);
        paintPill(pill);
        const QRect iconBox(pill.left() + 16, pill.center().y() - 12 + 1, 24, 24);
        IconFont::paint(painter, visual(iconBox), m_icon, foreground, 24);
        const QFont font = themeFont(TextStyle::labelLarge, selected ? QFont::Bold : QFont::Medium);
        painter.setFont(font);
        painter.setPen(selected ? scheme.onSecondaryContainer : scheme.onSurfaceVariant);
        const QRect textBox(iconBox.right() + 13, pill.top(), pill.right() - 16 - iconBox.right() - 12, pill.height());
        painter.drawText(visual(textBox), Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine,
                         QFontMetrics(font).elidedText(text(), Qt::ElideRight, textBox.width()));
        // The rest of the method draws the narrow form only.
        return;
    }

    // The icon in a small pill, the title under it.
    const QRect indicator((width() - indicatorWidth) / 2, 4, indicatorWidth, indicatorHeight);
    paintPill(indicator);
    IconFont::paint(painter, indicator, m_icon, foreground, 24);
    const QFont font = themeFont(TextStyle::labelMedium, selected ? QFont::Bold : QFont::Medium);
    painter.setFont(font);
    // The title stands on the rail's surface here, not in the pill, so its selected colour differs
    // from the icon's.
    painter.setPen(selected ? scheme.onSurface : scheme.onSurfaceVariant);
    const QRect textBox(2, indicator.bottom() + 5, width() - 4, QFontMetrics(font).height());
    painter.drawText(textBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                     QFontMetrics(font).elidedText(text(), Qt::ElideRight, textBox.width()));
}

NavigationRail::NavigationRail(QWidget *parent) : QWidget(parent), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 8, 0, 8);
    m_layout->setSpacing(4);
    m_layout->addStretch(1);
    // Gives the rail its fixed width from the start; there are no buttons to change yet.
    setExtended(false);
}

void NavigationRail::setItems(const std::vector<NavItem> &items)
{
    // Runs only when titles or icons differ. New buttons take over the stored form and selection,
    // so a change of language, for instance, keeps the selected place.
    replaceNavButtons(m_buttons, items, *m_layout, [this](const NavItem &item, int index) {
        auto *button = new NavigationRailButton(item.title, item.icon, this);
        button->setExtended(m_extended);
        button->setChecked(index == m_selected);
        connect(button, &QAbstractButton::clicked, this, [this, index] { Q_EMIT destinationSelected(index); });
        return button;
    });
}

void NavigationRail::setSelectedIndex(int index)
{
    // Stored even when no button has this index yet; setItems checks the matching one when it
    // makes it.
    m_selected = index;
    for (int i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setChecked(i == index);
}

void NavigationRail::setExtended(bool extended)
{
    m_extended = extended;
    setFixedWidth(extended ? extendedWidth : narrowWidth);
    for (QAbstractButton *button : m_buttons)
        static_cast<NavigationRailButton *>(button)->setExtended(extended);
}

void NavigationRail::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), AppTheme::of(this).scheme.surface);
}

} // namespace kestrum
