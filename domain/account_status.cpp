/*
 * Turns one account record into a coloured status chip and a table of its installments with a
 * total row. The chip takes balance and lateness from the plain-number figures of a ShopToday made
 * for that call, while the table walks the full InstallmentSchedule, so a change to the schedule
 * rules has to keep both routes in agreement. The functions hold no state of their own.
 */
#include "domain/account_status.h"

#include "core/record_database.h"
#include "core/translations.h"
#include "domain/account_figures.h"
#include "domain/rule_colours.h"
#include "domain/schedule_terms.h"

namespace kestrum {

bool isActiveAccount(const Record &account)
{
    return isActiveStatus(account.values.find(QStringLiteral("status")));
}

QString daysLateLabel(qint64 days)
{
    return QString::number(days) + QStringLiteral(" days late");
}

StatusChipInfo accountStatus(const Record &account, RecordDatabase &data)
{
    // Returns before a ShopToday is made, so an inactive account needs no payments index or
    // midnight lookup.
    if (!isActiveAccount(account)) {
        const QString status = recordText(account, QStringLiteral("status"));
        return {status, status == QLatin1String("Closed") ? ruleGreen() : ruleGrey()};
    }
    ShopToday shop(data);
    const AccountFigures figures = accountFigures(account, shop);
    // Checked ahead of lateness: a balance under the threshold wins whatever daysLate says.
    if (figures.balance < fullyPaidThreshold)
        return {QStringLiteral("Fully paid"), ruleGreen()};
    const qint64 days = figures.daysLate;
    if (days < 1)
        return {QStringLiteral("On time"), ruleTeal()};
    // 60 days late is still orange, 61 is red.
    return {daysLateLabel(days), days <= 60 ? ruleOrange() : ruleRed()};
}

std::optional<StatusChipInfo> accountStatusChip(const Record &account, RecordDatabase &data)
{
    return accountStatus(account, data);
}

QString installmentStatusText(const Installment &entry, const QDateTime &today)
{
    if (entry.isSettled())
        return QStringLiteral("Paid");
    // Strictly before: an entry due exactly at the given instant is not late.
    const bool late = entry.dueDate.toMSecsSinceEpoch() < today.toMSecsSinceEpoch();
    if (entry.paid > 0)
        return late ? QStringLiteral("Part paid, late") : QStringLiteral("Part paid");
    return late ? QStringLiteral("Overdue") : QStringLiteral("Due");
}

TableData scheduleTable(const Record &account, RecordDatabase &data)
{
    const InstallmentSchedule schedule = accountSchedule(account, data);
    const QDateTime today = todayDate();

    TableData table;
    table.headers = {QStringLiteral("#"),    QStringLiteral("Due date"), QStringLiteral("Amount"),
                     QStringLiteral("Paid"), QStringLiteral("Left"),     QStringLiteral("Status")};
    table.rows.reserve(schedule.installments.size());
    for (const Installment &entry : schedule.installments) {
        table.rows.push_back({entry.label, entry.dueDate, entry.amount, entry.paid, entry.remaining(),
                              installmentStatusText(entry, today)});
    }
    // The empty texts hold the places of the due date and status, keeping the sums under their
    // headers.
    table.totalRow = TableRow{QStringLiteral("Total"), QString(), schedule.totalPrice(), schedule.paidTotal,
                              schedule.balance(), QString()};
    // Counted from zero: Amount, Paid and Left.
    table.moneyColumns = {2, 3, 4};
    return table;
}

TableData scheduleSectionTable(const Record &account, RecordDatabase &data)
{
    TableData table = scheduleTable(account, data);
    // The page shows the stored count (100,000) while the schedule stops at
    // its limit; say so over the table, the stored value stays as typed.
    const ScheduleTerms terms = readAccount(account).terms;
    // With a total of 500 and 500 down, nothing is left to spread, so no note appears however
    // large the count.
    if (terms.count > maxInstallments && terms.total - terms.down > 0) {
        table.note = phraseForLater(QStringLiteral("This schedule is limited to {n} installments."));
        table.noteValues = {{QStringLiteral("n"), Value(maxInstallments)}};
    }
    return table;
}

} // namespace kestrum
