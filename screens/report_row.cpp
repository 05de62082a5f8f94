/*
 * Builds a pressable row whose child labels draw the icons and texts, while the row itself paints
 * only the shading for hover, press and focus. The base class's activate() hook is passed on as
 * the activated() signal, so the owner decides what opens. Icon colours are set apart from
 * construction, in applyColours(), which runs again when the palette changes.
 */
#include "screens/report_row.h"

#include "screens/app_fonts.h"
#include "screens/app_theme.h"
#include "screens/icon_label.h"
#include "screens/start_alignment.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace kestrum {

ReportRow::ReportRow(const QString &title, const QString &description, QWidget *parent) : PressableWidget(parent)
{
    setObjectName(QStringLiteral("reportRow"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(title);
    setAccessibleDescription(description);
    // A minimum, not a fixed height: both labels wrap, and the row may grow with them.
    setMinimumHeight(72);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(16);
    // The colour is left invalid here; applyColours() gives the real one at the end of the
    // constructor.
    m_icon = new IconLabel(QStringLiteral("insert_chart_outlined"), 24, QColor(), this);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("reportTitle"));
    m_title->setFont(themeFont(TextStyle::bodyLarge, QFont::Medium));
    m_title->setWordWrap(true);
    m_title->setAlignment(startAlignment(m_title));
    m_description = new QLabel(description, this);
    m_description->setObjectName(QStringLiteral("reportDescription"));
    m_description->setProperty("tone", QStringLiteral("variant"));
    m_description->setFont(themeFont(TextStyle::bodyMedium));
    m_description->setWordWrap(true);
    m_description->setAlignment(startAlignment(m_description));
    texts->addWidget(m_title);
    texts->addWidget(m_description);
    row->addLayout(texts, 1);

    // The icon font mirrors the chevron in right-to-left layouts by itself.
    m_chevron = new IconLabel(QStringLiteral("chevron_right"), 24, QColor(), this);
    row->addWidget(m_chevron, 0, Qt::AlignVCenter);
    // Must come after both icons exist, since it uses both pointers and they have no initial
    // value.
    applyColours();
}

QString ReportRow::title() const
{
    return m_title->text();
}

QString ReportRow::description() const
{
    return m_description->text();
}

void ReportRow::applyColours()
{
    const ColorScheme &scheme = AppTheme::of(this).scheme;
    m_icon->setColour(scheme.onSurfaceVariant);
    m_chevron->setColour(scheme.onSurfaceVariant);
}

void ReportRow::paintEvent(QPaintEvent *)
{
    // At rest there is nothing to paint, as the child labels draw themselves.
    if (!isHovered() && !isPressed() && !hasFocus())
        return;
    // The card around the row draws its corners; the hover layer stays
    // inside them.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &scheme = AppTheme::of(this).scheme;
    painter.setPen(Qt::NoPen);
    // Focus shares the lighter shade with hover; a press is darker and wins over both.
    painter.setBrush(withOpacity(scheme.onSurface, isPressed() ? 0.12 : 0.08));
    painter.drawRoundedRect(QRectF(rect()), 13, 13);
}

void ReportRow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The icons were given fixed colours, so they have to be set again from the theme now in
    // force.
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}

void ReportRow::activate()
{
    Q_EMIT activated();
}

} // namespace kestrum
