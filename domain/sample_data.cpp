/*
 * Fills the store in one loop, a customer at a time. Each pass inserts the customer, then an
 * account holding that customer's id, then payments holding the account's id, so a record refers
 * only to ones already stored. The constant rows are matched by index, and dates are all counted
 * from a single reading of today. Payments follow the schedule's own amounts and monthly steps,
 * which leaves some accounts behind and others paid up.
 */
#include "domain/sample_data.h"

#include "core/record_database.h"
#include "domain/insert_record.h"
#include "domain/installment_schedule.h"
#include "domain/record_numbering.h"

#include <cmath>

namespace kestrum {

namespace {

struct SampleCustomer {
    const char *name;
    const char *phone;
    const char *guarantor;
    const char *idno;
};

// The total includes the down payment. installmentsPaid counts only the installments after it and
// stays below count in each row, so no sample account is paid off.
struct SampleAccount {
    const char *item;
    qint64 cash;
    qint64 total;
    qint64 down;
    qint64 count;
    qint64 installmentsPaid;
};

const SampleCustomer customers[] = {
    {"Imran Qadir", "0300-1234567", "Saleem Qadir", "35202-1234567-1"},
    {"Nasreen Akhtar", "0321-7654321", "Javed Akhtar", "35201-7654321-2"},
    {"Tahir Mehmood", "0333-2468135", "Arif Mehmood", "35200-2468135-3"},
    {"Rukhsana Bibi", "0345-1357924", "Khalid Hussain", "35203-1357924-4"},
};

// Row i belongs to customers[i]. Each total less its down payment divides evenly by the count:
// 198000 - 30000 = 168000 over 12 gives 14000.
const SampleAccount accounts[] = {
    {"Honda CD 70 motorcycle", 165000, 198000, 30000, 12, 5},
    {"Samsung Galaxy A15", 42000, 54000, 9000, 9, 2},
    {"LG 18 cu ft refrigerator", 120000, 150000, 25000, 10, 4},
    {"Dell laptop i5", 95000, 120000, 20000, 8, 1},
};

const char *const agents[] = {"Rashid Ali", "Waseem Abbas"};

} // namespace

void loadSampleData(RecordDatabase &data)
{
    const QDateTime today = todayDate();
    // Numbered as the definition numbers new records.
    const std::optional<QString> accountPrefix = accountNumberPrefix();
    const std::optional<QString> receiptPrefix = receiptNumberPrefix();
    // The bound has to match the rows of both arrays: a row added without raising it is not
    // loaded, and a higher bound alone reads past their end.
    for (int i = 0; i < 4; ++i) {
        const SampleCustomer &person = customers[i];
        const RecordPtr customer = insertRecord(data, QStringLiteral("customers"),
                                                {
                                                    {QStringLiteral("name"), person.name},
                                                    {QStringLiteral("phone"), person.phone},
                                                    {QStringLiteral("guarantor"), person.guarantor},
                                                    {QStringLiteral("idno"), person.idno},
                                                    {QStringLiteral("address"),
                                                     QStringLiteral("Main Market, Street ") + QString::number(i + 3)},
                                                });

        const SampleAccount &terms = accounts[i];
        // From six months ago for the first account to three months ago for the fourth, so every
        // schedule is already partly due.
        const QDateTime start = addMonthsClamped(today, i - 6);
        const QString agent = QString::fromUtf8(agents[i % 2]);
        const RecordPtr account = insertRecord(data, QStringLiteral("accounts"),
                                               {
                                                   {QStringLiteral("customer"), customer->id},
                                                   {QStringLiteral("item"), terms.item},
                                                   {QStringLiteral("cash"), terms.cash},
                                                   {QStringLiteral("total"), terms.total},
                                                   {QStringLiteral("down"), terms.down},
                                                   {QStringLiteral("count"), terms.count},
                                                   {QStringLiteral("frequency"), QStringLiteral("Monthly")},
                                                   {QStringLiteral("start"), isoDate(start)},
                                                   {QStringLiteral("agent"), agent},
                                                   {QStringLiteral("status"), QStringLiteral("Active")},
                                               },
                                               accountPrefix);

        // Read back from the stored account, so its payments carry the agent text that the record
        // holds.
        const QString agentText = recordText(*account, QStringLiteral("agent"));
        insertRecord(data, QStringLiteral("payments"),
                     {
                         {QStringLiteral("account"), account->id},
                         {QStringLiteral("amount"), terms.down},
                         {QStringLiteral("date"), isoDate(start)},
                         {QStringLiteral("method"), QStringLiteral("Cash")},
                         {QStringLiteral("agent"), agentText},
                     },
                     receiptPrefix);

        // The same floor division as in forEachScheduleEntry, so each payment fills exactly one
        // installment once the down payment is covered.
        const double per = std::floor(double(terms.total - terms.down) / double(terms.count));
        for (qint64 k = 1; k <= terms.installmentsPaid; ++k) {
            // The first account's fifth installment fell due about a month ago but is dated today,
            // so the current day has a collection to show.
            const bool lastOfFirst = i == 0 && k == terms.installmentsPaid;
            // Months are counted from the start, not from the previous payment, so a date clamped
            // in a short month does not shift the later ones.
            const QDateTime paidOn = lastOfFirst ? today : addMonthsClamped(start, k);
            insertRecord(data, QStringLiteral("payments"),
                         {
                             {QStringLiteral("account"), account->id},
                             {QStringLiteral("amount"), per},
                             {QStringLiteral("date"), isoDate(paidOn)},
                             {QStringLiteral("method"),
                              k % 2 == 1 ? QStringLiteral("Cash") : QStringLiteral("Mobile wallet")},
                             {QStringLiteral("agent"), agentText},
                         },
                         receiptPrefix);
        }
    }
}

} // namespace kestrum
