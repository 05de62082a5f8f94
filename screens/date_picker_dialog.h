// The calendar in a small dialog, between the first and last dates a date
// field accepts; opened without a nested event loop and awaited
// through its finished signal.
#pragma once

#include <QDate>
#include <QDialog>

class QCalendarWidget;

namespace kestrum {

struct ColorScheme;

class DatePickerDialog : public QDialog {
public:
    DatePickerDialog(const QDate &start, QWidget *parent);

    QDate selectedDate() const;

    // The first and last dates the picker offers.
    static QDate firstPickableDate();
    static QDate lastPickableDate();

private:
    void selectDate(const QDate &date);
    void followPage(int year, int month);
    // Names the calendar by the month it shows, as a screen reader reads it.
    void nameShownMonth(int year, int month);
    void styleCalendar(const ColorScheme &scheme);

    QCalendarWidget *m_calendar = nullptr;
};

} // namespace kestrum
