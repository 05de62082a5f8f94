// A generated large shop for benchmarks: thousands of customers, tens of
// thousands of accounts and payments with realistic values.
#pragma once

#include "core/record_database.h"

namespace kestrum {

struct LargeShopSize {
    int customers = 10'000;
    int accounts = 20'000;
    int payments = 40'000;

    // The large shop at the factor: 4 holds four times its records, 0 none.
    static LargeShopSize scaled(double factor);
    bool empty() const { return customers == 0 && accounts == 0 && payments == 0; }
};

// The day the shop's dates lead up to: benchmarks that compare figures
// with the rules' "today" fix the clock to it.
inline const QDate largeShopToday(2026, 6, 15);

// Fills the database with records shaped like the installment tables,
// reproducibly for a given seed; dates spread over the two years before
// the given day. Marks nothing dirty.
void fillLargeShop(RecordDatabase &database, LargeShopSize size = {}, quint32 seed = 42,
                   QDate today = largeShopToday);

} // namespace kestrum
