#include "screens/date_picker_dialog.h"

#include "core/translations.h"

#include "screens/app_theme.h"
#include "screens/icon_font.h"
#include "screens/theme_changes.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrum {

DatePickerDialog::DatePickerDialog(const QDate &start, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("datePicker"));
    setWindowTitle(QString());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    m_calendar = new QCalendarWidget(this);
    m_calendar->setMinimumDate(firstPickableDate());
    m_calendar->setMaximumDate(lastPickableDate());
    m_calendar->setGridVisible(false);
    m_calendar->setMinimumSize(340, 290);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    styleCalendar(AppTheme::of(parent).scheme);
    // The month arrows show only an icon: their tooltips say what they do
    // and name them for a screen reader.
    const auto nameArrow = [this](const char *objectName, const QString &text) {
        if (auto *arrow = m_calendar->findChild<QToolButton *>(QLatin1String(objectName))) {
            arrow->setToolTip(text);
            arrow->setAccessibleName(text);
        }
    };
    nameArrow("qt_calendar_prevmonth", kestrum::tr(QStringLiteral("Previous month")));
    nameArrow("qt_calendar_nextmonth", kestrum::tr(QStringLiteral("Next month")));
    ThemeChanges::follow(this, [this] { styleCalendar(AppTheme::of(this).scheme); });
    layout->addWidget(m_calendar);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    for (QAbstractButton *button : buttons->buttons()) {
        button->setProperty("kind", QStringLiteral("text"));
        button->setIcon(QIcon());
    }
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_calendar, &QCalendarWidget::activated, this, &QDialog::accept);
    // A year typed in the year box or a month chosen from the month
    // menu only turns the page; the chosen day follows it, so that
    // confirming gives the date the user asked for and not the one the
    // picker opened with.
    connect(m_calendar, &QCalendarWidget::currentPageChanged, this, &DatePickerDialog::followPage);
    connect(m_calendar, &QCalendarWidget::currentPageChanged, this, &DatePickerDialog::nameShownMonth);
    selectDate(start);
    nameShownMonth(m_calendar->yearShown(), m_calendar->monthShown());
}

QDate DatePickerDialog::firstPickableDate()
{
    return QDate(1950, 1, 1);
}

QDate DatePickerDialog::lastPickableDate()
{
    return QDate(2100, 1, 1);
}

QDate DatePickerDialog::selectedDate() const
{
    return m_calendar->selectedDate();
}

// Selects the date as a click on it would. setSelectedDate leaves the
// calendar's typed-date editor at the date it had (today when the
// picker opens), so typing "17" would give the 17th of today's month
// instead of the shown one; the day grid's own change signal moves
// both. The calendar starts at today, so the first call changes it
// whenever the start is another day.
void DatePickerDialog::selectDate(const QDate &date)
{
    auto *days = m_calendar->findChild<QAbstractItemView *>(QStringLiteral("qt_calendar_calendarview"));
    if (!days || !QMetaObject::invokeMethod(days, "changeDate", Q_ARG(QDate, date), Q_ARG(bool, true)))
        m_calendar->setSelectedDate(date);
}

void DatePickerDialog::followPage(int year, int month)
{
    const QDate selected = m_calendar->selectedDate();
    if (selected.year() == year && selected.month() == month)
        return;
    const QDate first(year, month, 1);
    if (!first.isValid())
        return;
    // The same day of the month, or the month's last day when it is
    // shorter (31 January to February gives its last day).
    const int day = std::min(selected.isValid() ? selected.day() : 1, first.daysInMonth());
    selectDate(std::clamp(first.addDays(day - 1), m_calendar->minimumDate(), m_calendar->maximumDate()));
}

void DatePickerDialog::nameShownMonth(int year, int month)
{
    // The calendar and its grid of days take focus; the month and year in
    // the calendar's own language name them.
    const QString shown = m_calendar->locale().standaloneMonthName(month) + u' ' + QString::number(year);
    m_calendar->setAccessibleName(shown);
    if (auto *days = m_calendar->findChild<QAbstractItemView *>(QStringLiteral("qt_calendar_calendarview")))
        days->setAccessibleName(shown);
}

// The calendar in the theme's colours: no red weekends, the chosen day
// as a filled primary cell, the month arrows from the icon font.
void DatePickerDialog::styleCalendar(const ColorScheme &scheme)
{
    const auto css = [](const QColor &colour) { return colour.name(QColor::HexArgb); };
    setStyleSheet(
        QStringLiteral(
            "QDialog#datePicker { background: %1; border: 1px solid %2; }"
            "QCalendarWidget QWidget#qt_calendar_navigationbar { background: %1; }"
            "QCalendarWidget QToolButton { color: %3; background: transparent; border: none;"
            " font-weight: 600; padding: 6px 8px; border-radius: 8px; }"
            "QCalendarWidget QToolButton:hover { background: %4; }"
            "QCalendarWidget QToolButton::menu-indicator { image: none; width: 0px; }"
            "QCalendarWidget QSpinBox { min-height: 28px; }"
            "QCalendarWidget QTableView { background: %1; color: %3; border: none;"
            " selection-background-color: %5; selection-color: %6; outline: 0px; }"
            "QCalendarWidget QTableView:disabled { color: %7; }")
            .arg(css(scheme.surfaceContainerHigh), css(scheme.outlineVariant), css(scheme.onSurface),
                 css(withOpacity(scheme.onSurface, 0.08)), css(scheme.primary), css(scheme.onPrimary),
                 css(withOpacity(scheme.onSurface, 0.38))));
    QTextCharFormat plain;
    plain.setForeground(scheme.onSurface);
    for (const Qt::DayOfWeek day : {Qt::Saturday, Qt::Sunday})
        m_calendar->setWeekdayTextFormat(day, plain);
    QTextCharFormat header;
    header.setForeground(scheme.onSurfaceVariant);
    header.setBackground(scheme.surfaceContainerHigh);
    header.setFontWeight(QFont::DemiBold);
    m_calendar->setHeaderTextFormat(header);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    if (auto *previous = m_calendar->findChild<QToolButton *>(QStringLiteral("qt_calendar_prevmonth")))
        previous->setIcon(IconFont::icon(rtl ? QStringLiteral("chevron_right") : QStringLiteral("chevron_left"),
                                         scheme.onSurfaceVariant));
    if (auto *next = m_calendar->findChild<QToolButton *>(QStringLiteral("qt_calendar_nextmonth")))
        next->setIcon(IconFont::icon(rtl ? QStringLiteral("chevron_left") : QStringLiteral("chevron_right"),
                                     scheme.onSurfaceVariant));
}

} // namespace kestrum
