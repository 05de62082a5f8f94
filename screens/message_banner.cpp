/*
 * Shows an error icon, a wrapping message and, on request, a close button inside a tinted rounded
 * box. The message starts as plain text, and setLinkedText switches it to rich text for good. Link
 * clicks and dismissal leave as signals, so the owner decides what follows; the banner neither
 * opens links nor hides itself. Colours stored in child widgets are renewed on a theme change,
 * while the box needs only a repaint.
 */
#include "screens/message_banner.h"

#include "screens/app_fonts.h"
#include "screens/app_theme.h"
#include "screens/icon_button.h"
#include "screens/icon_font.h"
#include "screens/icon_label.h"
#include "screens/standard_tooltips.h"
#include "screens/status_colors.h"
#include "screens/text_painting.h"
#include "screens/theme_changes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <QToolButton>

namespace kestrum {

MessageBanner::MessageBanner(const QString &message, QWidget *parent) : QFrame(parent)
{
    const QColor danger = StatusColors::of(parent).danger;
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    m_icon = new IconLabel(QStringLiteral("error_outline"), 24, danger, this);
    m_icon->setObjectName(QStringLiteral("bannerIcon"));
    layout->addWidget(m_icon, 0, Qt::AlignVCenter);
    m_text = new QLabel(message, this);
    m_text->setWordWrap(true);
    // Plain text keeps QLabel from guessing the format, so a message containing angle brackets
    // appears literally.
    m_text->setTextFormat(Qt::PlainText);
    alignToStart(m_text);
    m_text->setFont(themeFont(TextStyle::bodyMedium));
    m_text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout->addWidget(m_text, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The icon keeps its colour; the box reads its own at every drawing.
    ThemeChanges::follow(this, [this] {
        m_icon->setColour(StatusColors::of(this).danger);
        // The close button exists only after addDismissButton, and its icon is made for one
        // colour, so it has to be made again.
        if (m_dismiss)
            m_dismiss->setIcon(IconFont::icon(QStringLiteral("close"), StatusColors::of(this).danger));
        update();
    });
}

void MessageBanner::addDismissButton()
{
    // A second call changes nothing, so there is one button and one connection to dismissed.
    if (m_dismiss)
        return;
    m_dismiss = iconButton(QStringLiteral("close"), closeTooltip(), StatusColors::of(this).danger, this);
    m_dismiss->setObjectName(QStringLiteral("bannerDismiss"));
    connect(m_dismiss, &QToolButton::clicked, this, &MessageBanner::dismissed);
    layout()->addWidget(m_dismiss);
    // The button stays at the top corner when the message wraps over several lines, while the icon
    // is centred on the full height.
    static_cast<QHBoxLayout *>(layout())->setAlignment(m_dismiss, Qt::AlignTop);
}

void MessageBanner::setLinkedText(const QString &html)
{
    m_text->setTextFormat(Qt::RichText);
    m_text->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    m_text->setOpenExternalLinks(false);
    m_text->setText(html);
    // Calling this again with new text must not add a second connection, which would emit
    // linkActivated twice per click.
    connect(m_text, &QLabel::linkActivated, this, &MessageBanner::linkActivated, Qt::UniqueConnection);
}

QColor MessageBanner::iconColour() const
{
    return m_icon->colour();
}

QString MessageBanner::message() const
{
    if (m_text->textFormat() != Qt::RichText)
        return m_text->text();
    // As the reader sees it: the links' texts without their markup.
    QTextDocument document;
    document.setHtml(m_text->text());
    return document.toPlainText();
}

void MessageBanner::paintEvent(QPaintEvent *)
{
    // The colour is looked up at drawing time, so the banner follows a
    // change of theme.
    const QColor danger = StatusColors::of(this).danger;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    // A 1-pixel pen is centred on its path, so the half-pixel inset puts the outline on whole
    // pixels: in a 100-pixel-wide banner the path runs from 0.5 to 99.5 and the line covers 0 to
    // 100. Without it the outer half would be clipped.
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(box, withOpacity(danger, 0.08));
    painter.setPen(QPen(withOpacity(danger, 0.4), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(box);
}

} // namespace kestrum
