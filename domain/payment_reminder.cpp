/*
 * Composes a customer's reminder from the account's schedule, with one wording for overdue money
 * and another for the next installment. The schedule is built once and supplies the amounts and
 * the due date, so the figures in a message agree with each other.
 */
#include "domain/payment_reminder.h"

#include "core/money_format.h"
#include "core/record_database.h"
#include "domain/installment_schedule.h"
#include "domain/reports.h"

namespace kestrum {

QString businessName(const RecordDatabase &data)
{
    const Value *business = data.settings.find(QStringLiteral("business"));
    return business ? business->textForm() : QString();
}

std::optional<Reminder> accountReminder(const Record &account, RecordDatabase &data, const MoneyFormat &format)
{
    const RecordPtr customer = customerOfAccount(account, data);
    const InstallmentSchedule schedule = accountSchedule(account, data);
    const double overdue = schedule.overdueAt(todayDate());
    // Points into the schedule above, which must outlive each use of it here.
    const Installment *next = schedule.nextUnpaid();
    if (!customer || !next)
        return std::nullopt;

    const QString name = recordText(*customer, QStringLiteral("name"));
    const QString item = recordText(account, QStringLiteral("item"));
    const QString number = recordText(account, QStringLiteral("number"));
    QString message;
    // The overdue sum covers all late entries, not just the next one: two missed installments of
    // 500 ask for 1,000.
    if (overdue > 0) {
        message = QStringLiteral("Dear ") + name + QStringLiteral(", your installment of ") + format.money(overdue)
            + QStringLiteral(" for ") + item + QStringLiteral(" (") + number
            + QStringLiteral(") is overdue. Please pay at your earliest. Balance: ") + format.money(schedule.balance())
            + QStringLiteral(". ") + businessName(data);
    } else {
        // Asks for what is left of the entry, not its full amount: 500 with 200 already paid asks
        // for 300.
        message = QStringLiteral("Dear ") + name + QStringLiteral(", a reminder that your installment of ")
            + format.money(next->remaining()) + QStringLiteral(" for ") + item + QStringLiteral(" (") + number
            + QStringLiteral(") is due on ") + format.date(next->dueDate) + QStringLiteral(". ") + businessName(data);
    }
    return Reminder{recordText(*customer, QStringLiteral("phone")), message};
}

} // namespace kestrum
