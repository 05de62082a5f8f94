/*
 * A bar places and shows itself in its constructor, then follows its page through an event filter,
 * so callers need no further call. showSnackBar retires the bars already on the page before it
 * makes the new one.
 */
#include "screens/snack_bar.h"

#include "screens/app_theme.h"
#include "screens/app_fonts.h"
#include "screens/text_painting.h"
#include "screens/theme_changes.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

namespace kestrum {

namespace {
constexpr int margin = 16;
constexpr int widest = 640;
} // namespace

SnackBar::SnackBar(const QString &text, QWidget *page) : QFrame(page), m_label(new QLabel(text, this))
{
    setObjectName(QStringLiteral("snackBar"));
    applyTheme();
    ThemeChanges::follow(this, [this] { applyTheme(); });
    m_label->setWordWrap(true);
    alignToStart(m_label);
    m_label->setFont(themeFont(TextStyle::bodyMedium));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->addWidget(m_label);
    page->installEventFilter(this);
    place();
    raise();
    show();
    // With the bar as context, the timer's call is dropped if the page or a newer bar has deleted
    // it first.
    QTimer::singleShot(durationMs, this, &QObject::deleteLater);
}

void SnackBar::applyTheme()
{
    const AppTheme &theme = AppTheme::of(this);
    setStyleSheet(QStringLiteral("kestrum--SnackBar { background: %1; border-radius: 4px; }"
                                 "QLabel { color: %2; background: transparent; }")
                      .arg(theme.scheme.inverseSurface.name(), theme.scheme.onInverseSurface.name()));
}

QString SnackBar::text() const
{
    return m_label->text();
}

bool SnackBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        place();
    return QFrame::eventFilter(watched, event);
}

void SnackBar::place()
{
    QWidget *page = parentWidget();
    // A 400 px page gives 368; a 1000 px page gives the cap of 640, with x at 180. Below 32 px the
    // width stays at 0 instead of going negative.
    const int width = std::min(widest, std::max(0, page->width() - 2 * margin));
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setGeometry((page->width() - width) / 2, page->height() - margin - height, width, height);
}

SnackBar *showSnackBar(QWidget *page, const QString &text)
{
    if (!page)
        return nullptr;
    // Deletion waits for the event loop, so each old bar is hidden at once to keep it from showing
    // beside the new one.
    for (SnackBar *shown : page->findChildren<SnackBar *>(QString(), Qt::FindDirectChildrenOnly)) {
        shown->hide();
        shown->deleteLater();
    }
    return new SnackBar(text, page);
}

QWidget *lastingSnackBarHost(QWidget *widget)
{
    return widget ? widget->window() : nullptr;
}

} // namespace kestrum
