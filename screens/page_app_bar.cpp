/*
 * Builds the row at the top of a pushed page, with a back arrow that pops that page and whatever
 * stands above it.
 */
#include "screens/page_app_bar.h"

#include "screens/app_theme.h"
#include "screens/icon_button.h"
#include "screens/page_stack.h"
#include "screens/standard_tooltips.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace kestrum {

QHBoxLayout *pageAppBar(QWidget *page, const QString &objectName)
{
    auto *bar = new QWidget;
    bar->setObjectName(objectName);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(4);
    // The icon font mirrors arrows right to left by itself.
    auto *back = iconButton(QStringLiteral("arrow_back"), backTooltip(), AppTheme::of(page).scheme.onSurface, bar);
    back->setObjectName(QStringLiteral("backButton"));
    // The stack is looked up at the click, so the bar can be built before the page is pushed;
    // outside a stack, nothing happens.
    QObject::connect(back, &QToolButton::clicked, page, [page] {
        if (PageStack *stack = PageStack::of(page))
            stack->popTo(page);
    });
    layout->addWidget(back);
    return layout;
}

} // namespace kestrum
