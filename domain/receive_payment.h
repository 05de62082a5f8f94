// "Receive payment" on an active account: a form with the next amount due,
// a new numbered payment, the account closed once paid off, the store
// saved and the receipt printed.
#pragma once

#include "core/definition/table_definition.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace kestrum {

class RecordDatabase;

bool receivePaymentVisible(const Record &account, RecordDatabase &data);

// The four fields of the form: amount received, date, method, collected by.
std::vector<FieldDefinition> receivePaymentFields();
// The form's starting values for the account, given its data.
ValueMap receivePaymentInitialValues(const Record &account, RecordDatabase &data);

// Opens the form; save stores what was entered before the form closes.
QCoro::Task<std::optional<ValueMap>> openReceivePaymentForm(ActionContext context, std::vector<FieldDefinition> fields,
                                                            ValueMap initialValues,
                                                            std::function<QCoro::Task<>(ValueMap)> save = {});

QCoro::Task<> receivePayment(ActionContext context);

} // namespace kestrum
