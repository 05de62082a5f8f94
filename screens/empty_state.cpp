/*
 * Builds one column of icon, title and subtitle in the constructor, held at mid-height by equal
 * stretches above and below; the getters read the text back from the two labels, so no second copy
 * is kept.
 */
#include "screens/empty_state.h"

#include "screens/app_fonts.h"
#include "screens/app_theme.h"
#include "screens/icon_label.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kestrum {

EmptyState::EmptyState(const QString &icon, const QString &title, const QString &subtitle, QWidget *parent)
    : QWidget(parent)
{
    const ColorScheme &scheme = AppTheme::of(parent).scheme;
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(32, 32, 32, 32);
    outer->setSpacing(0);
    outer->addStretch(1);
    // The icon takes its colour from the scheme at this moment; it is passed in once and not
    // followed here afterwards.
    outer->addWidget(new IconLabel(icon, 56, scheme.outline, this), 0, Qt::AlignHCenter);
    outer->addSpacing(12);
    m_title = new QLabel(title, this);
    m_title->setFont(themeFont(TextStyle::titleMedium, QFont::Medium));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    // Without this, QLabel guesses the format and would render a title that looks like markup as
    // rich text.
    m_title->setTextFormat(Qt::PlainText);
    outer->addWidget(m_title);
    outer->addSpacing(6);
    m_subtitle = new QLabel(subtitle, this);
    m_subtitle->setFont(themeFont(TextStyle::bodyMedium));
    m_subtitle->setAlignment(Qt::AlignCenter);
    m_subtitle->setWordWrap(true);
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setProperty("tone", QStringLiteral("outline"));
    outer->addWidget(m_subtitle);
    outer->addStretch(1);
}

QString EmptyState::title() const
{
    return m_title->text();
}

QString EmptyState::subtitle() const
{
    return m_subtitle->text();
}

} // namespace kestrum
