#include "screens/language_menu.h"

#include "screens/app_theme.h"
#include "screens/icon_font.h"

#include <QFontInfo>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace kestrum {

namespace {

// Where the style sheet puts an item's check mark and its text.
constexpr int checkStart = 12;
constexpr int checkSize = 20;
constexpr int textStart = 44;

bool isArabicScript(const QString &text)
{
    for (const QChar c : text) {
        if (c.isLetter())
            return c.script() == QChar::Script_Arabic;
    }
    return false;
}

} // namespace

LanguageMenu::LanguageMenu(QWidget *parent) : QMenu(parent)
{
    setObjectName(QStringLiteral("languageMenu"));
    // The menu draws the names and the check mark itself (paintEvent); the
    // style draws the rest: background, rows, hover, scroll arrows.
    setStyleSheet(QStringLiteral("QMenu::item, QMenu::item:selected { color: transparent; }"
                                 "QMenu::indicator { image: none; }"));
}

QFont LanguageMenu::nameFont(const QString &name) const
{
    QFont face = font();
    if (isArabicScript(name)) {
        // Naskh letters are small for their size and sit high in their
        // line: a larger size in the face made for them, put on the same
        // baseline as the others by paintEvent.
        face.setFamilies({QStringLiteral("Noto Naskh Arabic")});
        face.setPixelSize(std::max(1, QFontInfo(font()).pixelSize()) * 9 / 7);
    }
    return face;
}

int LanguageMenu::nameBaseline(int itemHeight) const
{
    const QFontMetrics metrics(font());
    return (itemHeight - metrics.height()) / 2 + metrics.ascent();
}

void LanguageMenu::paintEvent(QPaintEvent *event)
{
    QMenu::paintEvent(event);
    const QList<QAction *> items = actions();
    if (items.isEmpty())
        return;
    // Rows under the scroll arrows are not drawn.
    QRect inside = contentsRect();
    const int scroller = style()->pixelMetric(QStyle::PM_MenuScrollerHeight, nullptr, this);
    if (actionGeometry(items.first()).top() < inside.top())
        inside.setTop(inside.top() + scroller);
    if (actionGeometry(items.last()).bottom() > inside.bottom())
        inside.setBottom(inside.bottom() - scroller);

    const ColorScheme &scheme = AppTheme::of(this).scheme;
    QPainter painter(this);
    painter.setClipRect(inside);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Each name is placed by its left edge, already mirrored for a
    // right-to-left menu; it reads in its own direction.
    painter.setLayoutDirection(Qt::LeftToRight);
    const Qt::LayoutDirection direction = layoutDirection();
    for (QAction *action : items) {
        const QRect row = actionGeometry(action);
        if (!inside.contains(row) || !row.intersects(event->rect()) || action->isSeparator())
            continue;
        const int baseline = row.top() + nameBaseline(row.height());
        if (action->isChecked()) {
            const QRect check(row.left() + checkStart, row.center().y() - checkSize / 2 + 1, checkSize, checkSize);
            IconFont::paint(painter, QStyle::visualRect(direction, row, check), QStringLiteral("check"),
                            scheme.onSurface, checkSize);
        }
        const QFont face = nameFont(action->text());
        const int width = QFontMetrics(face).horizontalAdvance(action->text());
        const QRect text(row.left() + textStart, row.top(), width, row.height());
        painter.setFont(face);
        painter.setPen(action->isEnabled() ? scheme.onSurface : withOpacity(scheme.onSurface, 0.38));
        painter.drawText(QPoint(QStyle::visualRect(direction, row, text).left(), baseline), action->text());
    }
}

} // namespace kestrum
