/*
 * Fills a database with generated customers, accounts and payments. The order of the three loops
 * matters: accounts pick their customer from the ids collected first, and payments pick from the
 * terms kept for each account. One seeded generator supplies every random value, so a draw that is
 * added, removed or moved changes the values drawn after it. Record ids come from the database
 * instead, and dates are counted back from the given day.
 */
#include "support/large_shop.h"

#include "core/record.h"

#include <QRandomGenerator>

namespace kestrum {

namespace {

const char *const firstNames[] = {"Ali", "Sara", "Bilal", "Ayesha", "Usman", "Fatima", "Hamza", "Zainab",
                                  "Imran", "Nadia", "Kamran", "Hina", "Tariq", "Sana", "Faisal", "Amna"};
const char *const lastNames[] = {"Khan", "Ahmed", "Malik", "Hussain", "Iqbal", "Shah", "Raza", "Butt",
                                 "Qureshi", "Siddiqui", "Chaudhry", "Javed"};
const char *const items[] = {"Honda CD 70", "Samsung A15", "LG fridge", "Haier AC 1.5 ton", "Dawlance washing machine",
                             "Yamaha YBR", "Infinix Hot 40", "Orient LED TV 43\"", "Sofa set", "Gree inverter AC"};
const char *const agents[] = {"Rashid", "Naveed", "Shahid", "Asif", "Waqar", "Adeel"};
// Repeats act as weights: "Monthly" fills three of the six places, so about half of the accounts
// get it.
const char *const frequencies[] = {"Monthly", "Monthly", "Monthly", "Weekly", "Every 2 weeks", "Quarterly"};
const char *const methods[] = {"Cash", "Bank transfer", "Mobile wallet", "Cheque"};

// N is deduced from the array, so a list can grow without a change here. bounded leaves out its
// upper limit: 16 names give indexes 0 to 15.
template <size_t N>
QString pick(QRandomGenerator &random, const char *const (&list)[N])
{
    return QString::fromUtf8(list[random.bounded(quint32(N))]);
}

} // namespace

LargeShopSize LargeShopSize::scaled(double factor)
{
    // A default-built size is the shop at factor 1. The products are cut to whole numbers, not
    // rounded, so a small factor can bring a count down to 0.
    const LargeShopSize one;
    return {int(one.customers * factor), int(one.accounts * factor), int(one.payments * factor)};
}

// Accounts need at least one customer and payments at least one account, since each draws an index
// into the list built before it.
void fillLargeShop(RecordDatabase &database, LargeShopSize size, quint32 seed, QDate today)
{
    QRandomGenerator random(seed);
    auto &customers = database.table(QStringLiteral("customers"));
    auto &accounts = database.table(QStringLiteral("accounts"));
    auto &payments = database.table(QStringLiteral("payments"));
    customers.reserve(size.customers);
    accounts.reserve(size.accounts);
    payments.reserve(size.payments);

    std::vector<QString> customerIds;
    for (int i = 0; i < size.customers; ++i) {
        const QString id = database.newId();
        customerIds.push_back(id);
        const QString name = pick(random, firstNames) + u' ' + pick(random, lastNames);
        // The upper limits of these draws are excluded too: the phone draw always has nine digits,
        // which makes eleven with the "03" in front.
        ValueMap values{
            {QStringLiteral("name"), name},
            {QStringLiteral("phone"), QStringLiteral("03%1").arg(random.bounded(100000000, 999999999))},
            {QStringLiteral("idno"), QStringLiteral("35202-%1-%2").arg(random.bounded(1000000, 9999999)).arg(random.bounded(1, 9))},
            {QStringLiteral("address"), QStringLiteral("House %1, Street %2, Lahore").arg(random.bounded(1, 999)).arg(random.bounded(1, 60))},
            {QStringLiteral("work"), QStringLiteral("Shopkeeper")},
            {QStringLiteral("guarantor"), pick(random, firstNames) + u' ' + pick(random, lastNames)},
            {QStringLiteral("gphone"), QStringLiteral("03%1").arg(random.bounded(100000000, 999999999))},
        };
        customers.put(std::make_shared<Record>(QStringLiteral("customers"), id, std::move(values)));
    }

    // What a payment needs to know of its account, kept aside because the account's values are
    // moved into its record.
    struct AccountTerms {
        QString id;
        double installment;
        QDate start;
    };
    std::vector<AccountTerms> terms;
    for (int i = 0; i < size.accounts; ++i) {
        const QString id = database.newId();
        // Cash is a whole number of thousands from 20000 to 399000. The total adds 25 % and the
        // down payment is 15 % of cash, so 100000 gives 125000 and 15000.
        const double cash = double(random.bounded(20, 400)) * 1000.0;
        const double total = cash * 1.25;
        const double down = cash * 0.15;
        // One of 6, 12, 18 or 24 installments.
        const qint64 count = qint64(6 + random.bounded(4) * 6);
        // The start lies 0 to 729 days back, so an account may begin today but never later.
        const QDate start = today.addDays(-qint64(random.bounded(730)));
        const bool closed = random.bounded(10) == 0;
        ValueMap values{
            {QStringLiteral("customer"), customerIds[size_t(random.bounded(quint32(customerIds.size())))]},
            {QStringLiteral("item"), pick(random, items)},
            {QStringLiteral("serial"), QStringLiteral("SN%1").arg(random.bounded(100000, 999999))},
            {QStringLiteral("cash"), cash},
            {QStringLiteral("total"), total},
            {QStringLiteral("down"), down},
            {QStringLiteral("count"), count},
            {QStringLiteral("frequency"), pick(random, frequencies)},
            {QStringLiteral("start"), isoDate(start)},
            {QStringLiteral("agent"), pick(random, agents)},
            {QStringLiteral("status"), closed ? QStringLiteral("Closed") : QStringLiteral("Active")},
            {QStringLiteral("notes"), QString()},
            {QStringLiteral("number"), QStringLiteral("ACC-%1").arg(i + 1, 4, 10, QLatin1Char('0'))},
        };
        accounts.put(std::make_shared<Record>(QStringLiteral("accounts"), id, std::move(values)));
        // The installment spreads what is left after the down payment: (125000 - 15000) / 12 is
        // about 9166.67.
        terms.push_back({id, (total - down) / double(count), start});
    }
    // The counter is set to the last number handed out above: 250 accounts end at ACC-0250.
    // Numbers are padded to four digits and simply grow longer from 10000 on.
    database.setCounter(QStringLiteral("accounts"), size.accounts);

    for (int i = 0; i < size.payments; ++i) {
        // Accounts are drawn with repeats and without regard to status or installment count, so
        // one may get no payment and another more than its count.
        const AccountTerms &account = terms[size_t(random.bounded(quint32(terms.size())))];
        // An account that starts today has an age of 0, which is raised to 1 so that the draw
        // below has a range; its payment then falls on today. With an age of 10 the offset is 0 to
        // 9, so the payment falls between the start and yesterday.
        const qint64 age = qMax<qint64>(1, account.start.daysTo(today));
        const QDate paid = account.start.addDays(qint64(random.bounded(quint32(age))));
        ValueMap values{
            {QStringLiteral("account"), account.id},
            {QStringLiteral("amount"), account.installment},
            {QStringLiteral("date"), isoDate(paid)},
            {QStringLiteral("method"), pick(random, methods)},
            {QStringLiteral("agent"), pick(random, agents)},
            {QStringLiteral("notes"), QString()},
            {QStringLiteral("number"), QStringLiteral("RCPT-%1").arg(i + 1, 4, 10, QLatin1Char('0'))},
        };
        payments.put(std::make_shared<Record>(QStringLiteral("payments"), database.newId(), std::move(values)));
    }
    database.setCounter(QStringLiteral("payments"), size.payments);
}

} // namespace kestrum
