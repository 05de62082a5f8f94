/*
 * Assembles the payment receipt and the account statement as PrintDocument values whose cells are
 * already formatted text. Each starts from one record, follows its references to the account or
 * customer, and takes computed figures from accountSchedule. The statement also lists the
 * account's payments from PaymentIndex beside the schedule. A customer that cannot be found leaves
 * empty cells and does not stop the document.
 */
#include "domain/receipt_documents.h"

#include "core/isolated_text.h"
#include "core/money_format.h"
#include "core/record_database.h"
#include "core/text.h"
#include "domain/account_status.h"
#include "domain/installment_schedule.h"
#include "domain/payment_index.h"
#include "domain/reports.h"
#include "domain/schedule_terms.h"

#include <algorithm>

namespace kestrum {

namespace {

// Two pieces of record text on one printed line, each isolated so that a
// name in Arabic script never swaps places with the number beside it. A
// piece alone is the whole value, which the layout sets apart by itself.
QString joinedNonEmpty(const QString &first, const QString &second)
{
    if (first.isEmpty())
        return second;
    if (second.isEmpty())
        return first;
    return joinedIsolated({first, second}, QStringLiteral(" \u00B7 "));
}

// Accepts a null customer and gives empty text, so callers can fill their rows without checking
// first.
QString customerText(const RecordPtr &customer, const QString &key)
{
    return customer ? recordText(*customer, key) : QString();
}

} // namespace

MoneyFormat documentMoneyFormat(const RecordDatabase &data)
{
    // Takes just the symbol from the shop's own format; the second value is fixed at 0, so the
    // receipt and the statement format money alike.
    return MoneyFormat(MoneyFormat::fromDatabase(data).symbol, 0);
}

PrintDocument receiptDocument(const Record &payment, RecordDatabase &data)
{
    // Supplies the document format here because buildPaymentReceipt prints with whichever format
    // its caller passes.
    return buildPaymentReceipt(payment, data, documentMoneyFormat(data));
}

PrintDocument buildPaymentReceipt(const Record &payment, RecordDatabase &data, const MoneyFormat &format)
{
    const RecordPtr account = data.get(QStringLiteral("accounts"), recordText(payment, QStringLiteral("account")));
    // The customer is reached through the account, so a payment whose account is not found has no
    // customer either.
    const RecordPtr customer = account ? customerOfAccount(*account, data) : RecordPtr();

    PrintDocument document;
    document.title = QStringLiteral("Payment receipt");
    document.number = recordText(payment, QStringLiteral("number"));
    document.dateText = format.date(payment.dateValue(QStringLiteral("date")));
    // The rows stay the same whether or not the account and customer are found; what is unknown
    // becomes an empty value, so the account pointer is checked in each row that reads it.
    document.partyRows = {
        {QStringLiteral("Received from"), customerText(customer, QStringLiteral("name"))},
        {QStringLiteral("Account"), account ? recordText(*account, QStringLiteral("number")) : QString()},
        {QStringLiteral("Item"), account ? recordText(*account, QStringLiteral("item")) : QString()},
        {QStringLiteral("Method"), recordText(payment, QStringLiteral("method"))},
        {QStringLiteral("Collected by"), recordText(payment, QStringLiteral("agent"))},
    };
    document.amountRows.push_back(
        {QStringLiteral("Amount received"), format.money(recordNumber(payment, QStringLiteral("amount")))});
    // Without an account there is no schedule to take a balance from, so the row is left out
    // instead of showing 0.
    if (account) {
        document.amountRows.push_back(
            {QStringLiteral("Balance after payment"), format.money(accountSchedule(*account, data).balance())});
    }
    document.signatureLabels = {QStringLiteral("Received by")};
    return document;
}

PrintDocument accountStatementDocument(const Record &account, RecordDatabase &data)
{
    return buildAccountStatement(account, data);
}

PrintDocument buildAccountStatement(const Record &account, RecordDatabase &data)
{
    const MoneyFormat format = documentMoneyFormat(data);
    const RecordPtr customer = customerOfAccount(account, data);
    const InstallmentSchedule schedule = accountSchedule(account, data);
    // Read once and used for the printed date, the status of each entry and the overdue sum, so
    // they all judge by the same day.
    const QDateTime today = todayDate();

    std::vector<RecordPtr> payments =
        PaymentIndex::of(data)->paymentsOf(account.id);
    // Compares the dates as stored text, so 2024-02-01 comes before 2024-10-01 and an empty date
    // comes first. The stable sort keeps payments with equal dates in table order, which is how
    // paymentsOf returns them.
    std::stable_sort(payments.begin(), payments.end(), [](const RecordPtr &a, const RecordPtr &b) {
        return recordText(*a, QStringLiteral("date")) < recordText(*b, QStringLiteral("date"));
    });

    PrintDocument document;
    document.title = QStringLiteral("Account statement");
    document.number = recordText(account, QStringLiteral("number"));
    document.dateText = format.date(today);

    // The count is rounded to a whole number for print. A count of 12 with the frequency Monthly
    // reads "12 × monthly from" and then the start date.
    const QString plan = QString::number(roundHalfAway(recordNumber(account, QStringLiteral("count"))))
        + QStringLiteral(" \u00D7 ") + lowerCased(recordText(account, QStringLiteral("frequency")))
        + QStringLiteral(" from ") + format.date(account.dateValue(QStringLiteral("start")));
    document.partyRows = {
        {QStringLiteral("Customer"), customerText(customer, QStringLiteral("name"))},
        {QStringLiteral("Phone"), customerText(customer, QStringLiteral("phone"))},
        {QStringLiteral("ID card"), customerText(customer, QStringLiteral("idno"))},
        {QStringLiteral("Guarantor"), joinedNonEmpty(customerText(customer, QStringLiteral("guarantor")),
                                                     customerText(customer, QStringLiteral("gphone")))},
        {QStringLiteral("Item"), joinedNonEmpty(recordText(account, QStringLiteral("item")),
                                                recordText(account, QStringLiteral("serial")))},
        {QStringLiteral("Plan"), plan},
    };

    DocumentTable scheduleRows;
    scheduleRows.title = QStringLiteral("Schedule");
    // The plan prints the count as stored; a schedule cut at its limit says
    // so in its title.
    const ScheduleTerms terms = readAccount(account).terms;
    // Both conditions matter: with a total of 1,000 and a down payment of 1,000 nothing is left to
    // split into installments, so the title stays plain however large the count is.
    if (terms.count > maxInstallments && terms.total - terms.down > 0)
        scheduleRows.title = QStringLiteral("Schedule (limited to %1 installments)").arg(format.number(double(maxInstallments), 0));
    scheduleRows.headers = {QStringLiteral("#"),    QStringLiteral("Due date"), QStringLiteral("Amount"),
                            QStringLiteral("Paid"), QStringLiteral("Left"),     QStringLiteral("Status")};
    for (const Installment &entry : schedule.installments) {
        // The cells follow the order of the headers above, so a new column has to be added in both
        // places.
        scheduleRows.rows.push_back({entry.label, format.date(entry.dueDate), format.number(entry.amount, 0),
                                     format.number(entry.paid, 0), format.number(entry.remaining(), 0),
                                     installmentStatusText(entry, today)});
    }
    // Positions counted from 0: Amount, Paid and Left. They have to be adjusted when a column is
    // put in before them.
    scheduleRows.moneyColumns = {2, 3, 4};

    DocumentTable paymentRows;
    paymentRows.title = QStringLiteral("Payments received");
    paymentRows.headers = {QStringLiteral("Receipt"), QStringLiteral("Date"), QStringLiteral("Method"),
                           QStringLiteral("Amount")};
    // Lists each payment with its own amount, however it is spread over the schedule, so one
    // payment may cover several entries above or just part of one.
    for (const RecordPtr &payment : payments) {
        paymentRows.rows.push_back({recordText(*payment, QStringLiteral("number")),
                                    format.date(payment->dateValue(QStringLiteral("date"))),
                                    recordText(*payment, QStringLiteral("method")),
                                    format.number(recordNumber(*payment, QStringLiteral("amount")), 0)});
    }
    paymentRows.moneyColumns = {3};

    // The schedule prints from the first place and the payments from the second. Both local tables
    // are moved from here and must not be read afterwards.
    document.tables = {std::move(scheduleRows), std::move(paymentRows)};
    // Paid counts money beyond the price too, while the balance stops at 0: a price of 10,000 with
    // 10,500 received shows Paid 10,500 and Balance 0.
    document.amountRows = {
        {QStringLiteral("Total price"), format.money(schedule.totalPrice())},
        {QStringLiteral("Paid"), format.money(schedule.paidTotal)},
        {QStringLiteral("Overdue"), format.money(schedule.overdueAt(today))},
        {QStringLiteral("Balance"), format.money(schedule.balance())},
    };
    document.signatureLabels = {QStringLiteral("Customer"), QStringLiteral("Authorised signatory")};
    return document;
}

} // namespace kestrum
