/*
 * Fixed texts are labels laid over the line edit, and the text margins grow by the label widths to
 * keep the typed text clear of them; placement is redone when the size, font or layout direction
 * changes.
 */
#include "screens/affix_line_edit.h"

#include <QEvent>
#include <QLabel>

namespace kestrum {

AffixLineEdit::AffixLineEdit(const QString &prefix, const QString &suffix, QWidget *parent)
    : QLineEdit(parent)
{
    if (!prefix.isEmpty())
        m_prefix = makeLabel(prefix);
    if (!suffix.isEmpty())
        m_suffix = makeLabel(suffix);
}

void AffixLineEdit::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    placeAffixes();
}

void AffixLineEdit::changeEvent(QEvent *event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange || event->type() == QEvent::FontChange)
        placeAffixes();
}

QLabel *AffixLineEdit::makeLabel(const QString &text)
{
    auto *label = new QLabel(text, this);
    label->setProperty("tone", QStringLiteral("variant"));
    // Lets a click on the affix reach the line edit below it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

void AffixLineEdit::placeAffixes()
{
    const int inset = 12;
    int start = 0;
    int end = 0;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    auto place = [&](QLabel *label, bool atStart) {
        if (!label)
            return 0;
        label->adjustSize();
        const int width = label->sizeHint().width();
        // The prefix goes left only in a left-to-right layout. In a box 200 wide, a 10 px suffix
        // then gets x = 200 - 12 - 10 = 178.
        const bool left = atStart != rtl;
        const int x = left ? inset : this->width() - inset - width;
        label->setGeometry(x, 0, width, height());
        return width;
    };
    start = place(m_prefix, true);
    end = place(m_suffix, false);
    const int left = rtl ? end : start;
    const int right = rtl ? start : end;
    setTextMargins(left, 0, right, 0);
}

} // namespace kestrum
