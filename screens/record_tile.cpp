/*
 * Turns a record into the content of a list row and draws it. build() reads the store and the
 * table's definition into a RecordTileContent, and the static paint() lays that content out in the
 * rectangle it is given, so the widget here and RecordTileDelegate share one look. Content is
 * built again at each paint and each spoken text, so nothing is cached and no change of the store
 * has to be followed. tileHeight() and paint() measure with the same fonts and gaps and must be
 * changed together.
 */
#include "screens/record_tile.h"

#include "core/clock.h"
#include "core/format_value.h"
#include "core/isolated_text.h"
#include "core/record_store.h"
#include "core/translations.h"
#include "screens/accessibility.h"
#include "screens/app_fonts.h"
#include "screens/app_theme.h"
#include "screens/card.h"
#include "screens/icon_font.h"
#include "screens/status_chip.h"
#include "screens/text_painting.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace kestrum {

namespace {

constexpr int startPadding = 16;
constexpr int endPadding = 24;
constexpr int gap = 16;
constexpr int avatarRadius = 18;
constexpr int verticalPadding = 10;
// Counts both in tileHeight() and in paint()'s block height; if the two differ, a title with two
// subtitle lines no longer sits inside the row as reckoned.
constexpr int subtitleGap = 2;

QFont titleFont()
{
    return themeFont(TextStyle::bodyLarge);
}

QFont subtitleFont()
{
    return themeFont(TextStyle::bodyMedium);
}

} // namespace

RecordTile::RecordTile(RecordStore &store, RecordPtr record, QWidget *parent)
    : PressableWidget(parent), m_store(store), m_record(std::move(record))
{
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(tileHeight());
}

RecordTileContent RecordTile::build(RecordStore &store, const Record &record)
{
    const TableDefinition &table = store.appDefinition().table(record.table);
    RecordDatabase &data = store.database();
    // The tile's values and its chip speak of one today, settled once.
    const TodayScope today;
    RecordTileContent content;
    content.icon = table.icon;
    content.title = isolated(store.recordTitle(&record));

    // Each part is isolated: a name in another script keeps its place in
    // the line instead of turning the line's direction.
    QStringList parts;
    for (const FieldDefinition &field : table.fields) {
        if (field.showInList)
            parts.append(shownFieldText(store, record, field));
    }
    // Only headline values reach the subtitle. Label and value go through one translated pattern,
    // so a language can set its own order and punctuation.
    for (const ComputedValue &computed : table.computedValues) {
        if (computed.headline)
            parts.append(kestrum::tr(QStringLiteral("{label}: {value}"),
                                     {{QStringLiteral("label"), kestrum::tr(computed.label)},
                                      {QStringLiteral("value"),
                                       isolated(formatValue(store, computed.compute(record, data), computed.money))}}));
    }
    // subtitleLines() and spokenText() search the finished subtitle for this very separator, so
    // the literals must change together.
    content.subtitle = joinedIsolated(parts, QStringLiteral(" \u00B7 "));

    // A table without a chip function leaves the chip empty, and paint() then draws the arrow in
    // its place.
    if (table.statusChip)
        content.chip = table.statusChip(record, data);
    return content;
}

int RecordTile::tileHeight()
{
    // Room for the title and two lines of subtitle, never less than the
    // usual two-line row.
    const QFontMetrics title(titleFont());
    const QFontMetrics subtitle(subtitleFont());
    // The first subtitle line counts with its height and the second with the line spacing, as in
    // paint(). With a title of 24 and subtitle lines of 20 this is 24 + 2 + 20 + 20 = 66; the
    // padding makes it 86, which wins over 72.
    const int content = title.height() + subtitleGap + subtitle.height() + subtitle.lineSpacing();
    return std::max(72, 2 * verticalPadding + content);
}

void RecordTile::paint(QPainter &painter, const QRect &rect, const RecordTileContent &content,
                       const AppTheme &theme, bool hovered, bool pressed, Qt::LayoutDirection direction)
{
    const ColorScheme &scheme = theme.scheme;
    painter.save();
    painter.setLayoutDirection(direction);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (pressed || hovered)
        painter.fillRect(rect, withOpacity(scheme.onSurface, pressed ? 0.12 : 0.08));

    // Everything is placed left to right, then mirrored for right-to-left.
    const auto visual = [&](const QRect &logical) { return QStyle::visualRect(direction, rect, logical); };

    // QRect's centre rounds down, hence the + 1: in a row of 72 from y 0 the centre is 35, the
    // circle starts at 35 - 18 + 1 = 18 and leaves 18 pixels above and below.
    const QRect avatar(rect.left() + startPadding, rect.center().y() - avatarRadius + 1, 2 * avatarRadius,
                       2 * avatarRadius);
    const QColor avatarFill = scheme.primaryContainer.isValid() ? scheme.primaryContainer : scheme.primary;
    painter.setPen(Qt::NoPen);
    painter.setBrush(avatarFill);
    painter.drawEllipse(visual(avatar));
    IconFont::paint(painter, visual(avatar), content.icon, scheme.onPrimaryContainer, 18);

    // The arrow's width, unless a chip takes the place; the text gets whatever this leaves.
    int trailingWidth = 24;
    QSize chipSize;
    QString chipText;
    if (content.chip) {
        chipText = kestrum::tr(content.chip->label);
        chipSize = StatusChip::sizeFor(chipText);
        trailingWidth = chipSize.width();
    }
    // QRect::right() is the last pixel inside, so + 1 gives the true edge. In a row 400 wide from
    // x 0 the arrow starts at 400 - 24 - 24 = 352.
    const int trailingLeft = rect.right() + 1 - endPadding - trailingWidth;
    if (content.chip) {
        const QRect chip(QPoint(trailingLeft, rect.center().y() - chipSize.height() / 2 + 1), chipSize);
        // The whole chip rectangle is mirrored before its corner is taken; mirroring the point
        // alone would put the chip a full width off in right-to-left.
        StatusChip::paint(painter, visual(chip).topLeft(), chipText, content.chip->colour);
    } else {
        const QRect arrow(trailingLeft, rect.center().y() - 11, 24, 24);
        IconFont::paint(painter, visual(arrow), QStringLiteral("chevron_right"), scheme.onSurfaceVariant, 24);
    }

    const int textLeft = avatar.right() + 1 + gap;
    // In the same 400 wide row the text starts at 16 + 36 + 16 = 68 and is 352 - 16 - 68 = 268
    // wide. A very narrow row or a long chip would make this negative, so it stops at 0.
    const int textWidth = std::max(0, trailingLeft - gap - textLeft);
    const QFont title = titleFont();
    const QFont subtitle = subtitleFont();
    const QFontMetrics titleMetrics(title);
    const QFontMetrics subtitleMetrics(subtitle);
    const QStringList subtitleLines = RecordTile::subtitleLines(content.subtitle, subtitle, textWidth);
    int blockHeight = titleMetrics.height();
    if (!subtitleLines.isEmpty())
        blockHeight += subtitleGap + subtitleMetrics.height() +
                       int(subtitleLines.size() - 1) * subtitleMetrics.lineSpacing();
    // The block is centred by the lines it really has: a title without a subtitle stands in the
    // middle of the row instead of at the top.
    int y = rect.top() + (rect.height() - blockHeight) / 2;
    painter.setPen(scheme.onSurface);
    drawLines(painter, visual(QRect(textLeft, y, textWidth, titleMetrics.height())),
              {elidedLine(content.title, title, textWidth)}, title, Qt::AlignLeading);
    if (!subtitleLines.isEmpty()) {
        y += titleMetrics.height() + subtitleGap;
        painter.setPen(scheme.onSurfaceVariant);
        const int height = blockHeight - titleMetrics.height() - subtitleGap;
        drawLines(painter, visual(QRect(textLeft, y, textWidth, height)), subtitleLines, subtitle,
                  Qt::AlignLeading);
    }
    painter.restore();
}

QStringList RecordTile::subtitleLines(const QString &subtitle, const QFont &font, int width)
{
    // The separator keeps to the part before it: a no-break space before
    // the dot, so a wrapped line never begins with "· ".
    QString text = subtitle;
    text.replace(QStringLiteral(" \u00B7 "), QStringLiteral("\u00A0\u00B7 "));
    QStringList lines = wrapLines(text, font, width, 2);
    // The no-break spaces have done their work once the lines are cut. Any that came with the
    // values themselves turn into plain spaces here too.
    for (QString &line : lines)
        line.replace(QChar(0x00A0), u' ');
    return lines;
}

QString RecordTile::spokenText(const RecordTileContent &content)
{
    // Each subtitle part becomes a piece of its own in place of the dot. An empty subtitle still
    // splits into one empty piece.
    QStringList pieces{content.title};
    pieces += content.subtitle.split(QStringLiteral(" \u00B7 "));
    if (content.chip)
        pieces.append(kestrum::tr(content.chip->label));
    return spokenLine(pieces);
}

QString RecordTile::spokenText() const
{
    return spokenText(build(m_store, *m_record));
}

QSize RecordTile::sizeHint() const
{
    return {320, tileHeight()};
}

void RecordTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // In a card, the hover shading keeps inside the card's rounded corners.
    if (auto *card = qobject_cast<Card *>(parentWidget())) {
        QPainterPath inside;
        const QRectF cardRect = QRectF(card->rect()).adjusted(1, 1, -1, -1);
        // The clip must be in the tile's coordinates, while the card's rectangle is in the card's:
        // subtracting the tile's position converts it. One pixel in, with the radius one less,
        // follows the inner side of the card's edge.
        inside.addRoundedRect(cardRect.translated(-QPointF(pos())), Card::radius - 1, Card::radius - 1);
        painter.setClipPath(inside);
    }
    paint(painter, rect(), build(m_store, *m_record), AppTheme::of(this), isHovered(), isPressed(),
          layoutDirection());
    // paint() has restored the painter, so its avatar brush is gone and drawRect() draws just an
    // outline. The pen is 2 wide and centred on its line, so the rectangle moves in by 1 to keep
    // the ring inside the tile.
    if (hasFocus() && !isHovered()) {
        painter.setPen(QPen(AppTheme::of(this).scheme.primary, 2));
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
    }
}

void RecordTile::activate()
{
    openDetail(this, m_store, *m_record);
}

} // namespace kestrum
