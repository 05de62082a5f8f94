/*
 * Covers the parent widget with a dimmed layer and a panel of destination tiles at the start edge.
 * The drawer is a hidden child until open() fits it to the parent and raises it; while it is
 * visible, an event filter on the parent keeps the two the same size. A tile's click, a press
 * beside the panel and Escape all end in close(). A tile's click then reports its index, and the
 * selection mark moves when setSelectedIndex is called.
 */
#include "screens/navigation_drawer.h"

#include "screens/app_fonts.h"
#include "screens/app_theme.h"
#include "screens/icon_font.h"
#include "screens/nav_item.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QVBoxLayout>

namespace kestrum {

namespace {

constexpr int tileHeight = 56;

class DrawerPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &scheme = AppTheme::of(this).scheme;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Square at the window's edge, rounded on the side facing the screen.
        QPainterPath path;
        const QRectF area = rect();
        // The shape reaches 16 past the window's edge, as far as the corner radius, so the two
        // corners on that side fall outside the clip and the edge looks square. Right to left, the
        // other side is extended instead.
        path.addRoundedRect(area.adjusted(-16, 0, 0, 0), 16, 16);
        if (layoutDirection() == Qt::RightToLeft) {
            path = QPainterPath();
            path.addRoundedRect(area.adjusted(0, 0, 16, 0), 16, 16);
        }
        painter.setClipRect(rect());
        painter.fillPath(path, scheme.surfaceContainer);
    }
};

} // namespace

NavigationDrawerTile::NavigationDrawerTile(const QString &title, const QString &icon, QWidget *parent)
    : QAbstractButton(parent), m_icon(icon)
{
    setUpNavButton(*this, title, icon);
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(tileHeight);
}

QSize NavigationDrawerTile::sizeHint() const
{
    return {NavigationDrawer::panelWidth, tileHeight};
}

void NavigationDrawerTile::paintEvent(QPaintEvent *)
{
    const ColorScheme &scheme = AppTheme::of(this).scheme;
    const bool selected = isChecked();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const Qt::LayoutDirection direction = layoutDirection();
    // Boxes are worked out left to right and mirrored here. In a tile 304 wide, an icon box at x
    // 28 and 24 wide moves to x 252 when the layout runs right to left.
    const auto visual = [&](const QRect &logical) { return QStyle::visualRect(direction, rect(), logical); };
    const QRect pill = rect().adjusted(12, 0, -12, 0);
    QPainterPath path;
    path.addRoundedRect(pill, pill.height() / 2.0, pill.height() / 2.0);
    if (selected)
        painter.fillPath(path, scheme.secondaryContainer);
    if (underMouse() || isDown() || hasFocus())
        painter.fillPath(path, withOpacity(scheme.onSurface, isDown() ? 0.12 : 0.08));
    const QColor foreground = selected ? scheme.onSecondaryContainer : scheme.onSurfaceVariant;
    // QRect's centre rounds down: for a height of 56 it is 27, so the + 1 puts the icon at 16,
    // with 16 free above and below.
    const QRect iconBox(pill.left() + 16, pill.center().y() - 12 + 1, 24, 24);
    IconFont::paint(painter, visual(iconBox), m_icon, foreground, 24);
    const QFont font = themeFont(TextStyle::labelLarge, selected ? QFont::Bold : QFont::Medium);
    painter.setFont(font);
    painter.setPen(foreground);
    // QRect::right() is the last pixel inside, hence 13 for a gap of 12. In a tile 304 wide the
    // icon ends at 51, the text starts at 64 and is 204 wide, which leaves 24 before the pill's
    // end.
    const QRect textBox(iconBox.right() + 13, pill.top(), pill.right() - 24 - iconBox.right() - 12, pill.height());
    painter.drawText(visual(textBox), Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetrics(font).elidedText(text(), Qt::ElideRight, textBox.width()));
}

// The parent must not be null: it is watched for resizes here and measured in open(). The stretch
// stays last in the list and pushes the tiles to the top.
NavigationDrawer::NavigationDrawer(QWidget *parent) : QWidget(parent), m_panel(new DrawerPanel(this))
{
    setObjectName(QStringLiteral("navigationDrawer"));
    setFocusPolicy(Qt::StrongFocus);
    m_list = new QVBoxLayout(m_panel);
    m_list->setContentsMargins(0, 12, 0, 12);
    m_list->setSpacing(0);
    m_list->addStretch(1);
    parent->installEventFilter(this);
    hide();
}

void NavigationDrawer::setItems(const std::vector<NavItem> &items)
{
    replaceNavButtons(m_tiles, items, *m_list, [this](const NavItem &item, int index) {
        auto *tile = new NavigationDrawerTile(item.title, item.icon, m_panel);
        connect(tile, &QAbstractButton::clicked, this, [this, index] {
            // The drawer closes before the new destination is shown.
            close();
            Q_EMIT destinationSelected(index);
        });
        return tile;
    });
}

// Tiles are auto-exclusive, so a checked one refuses to be unchecked directly; going from 0 to 2,
// it is checking tile 2 that clears tile 0. The drawer stores no index, so tiles made anew by
// setItems start unchecked.
void NavigationDrawer::setSelectedIndex(int index)
{
    for (int i = 0; i < m_tiles.size(); ++i)
        m_tiles[i]->setChecked(i == index);
}

void NavigationDrawer::open()
{
    // A closed drawer does not follow the parent's size, so it is fitted now. The panel is placed
    // explicitly because an unchanged size sends no resize event.
    setGeometry(parentWidget()->rect());
    placePanel();
    show();
    raise();
    // Brings key presses here, so Escape works at once.
    setFocus();
}

void NavigationDrawer::close()
{
    hide();
}

bool NavigationDrawer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) {
        setGeometry(parentWidget()->rect());
        placePanel();
    }
    return QWidget::eventFilter(watched, event);
}

// Presses that the panel leaves unused come up to the drawer as well, hence the test of its area.
void NavigationDrawer::mousePressEvent(QMouseEvent *event)
{
    // A press on the backdrop closes the drawer.
    if (!m_panel->geometry().contains(event->position().toPoint()))
        close();
}

void NavigationDrawer::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void NavigationDrawer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 138));
}

void NavigationDrawer::resizeEvent(QResizeEvent *)
{
    placePanel();
}

void NavigationDrawer::placePanel()
{
    // Leaves at least 56 of backdrop to press where there is room: a parent 320 wide gets a panel
    // of 264, one of 400 the full 304. Below 56 the width stops at 0.
    const int width = std::min(panelWidth, std::max(0, this->width() - 56));
    const QRect logical(0, 0, width, height());
    m_panel->setGeometry(QStyle::visualRect(layoutDirection(), rect(), logical));
}

} // namespace kestrum
