// The contents of the two printed documents: the payment receipt and the
// account statement. Plain English, never translated.
#pragma once

#include "core/definition/print_document.h"
#include "core/record.h"

namespace kestrum {

class MoneyFormat;
class RecordDatabase;

// The documents' own money format: the shop's currency ("Rs" when none is
// set) and whole units, whatever the "decimals" setting says.
MoneyFormat documentMoneyFormat(const RecordDatabase &data);

PrintDocument receiptDocument(const Record &payment, RecordDatabase &data);
PrintDocument buildPaymentReceipt(const Record &payment, RecordDatabase &data, const MoneyFormat &format);
PrintDocument accountStatementDocument(const Record &account, RecordDatabase &data);
PrintDocument buildAccountStatement(const Record &account, RecordDatabase &data);

} // namespace kestrum
