// A generated large shop for benchmarks: thousands of customers, tens of
// thousands of accounts and payments with realistic values.
#pragma once

#include "core/record_database.h"

namespace kestrum {

struct LargeShopSize {
    int customers = 10'000;
    int accounts = 20'000;
    int payments = 40'000;
};

// Fills the database with records shaped like the installment tables,
// reproducibly for a given seed; dates spread over the two years before
// the given day. Marks nothing dirty.
void fillLargeShop(RecordDatabase &database, LargeShopSize size = {}, quint32 seed = 42,
                   QDate today = QDate(2026, 6, 15));

} // namespace kestrum
