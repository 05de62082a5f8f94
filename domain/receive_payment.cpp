#include "domain/receive_payment.h"

#include "core/money_format.h"
#include "core/record_form_and_print_hooks.h"
#include "core/record_store.h"
#include "core/translations.h"
#include "domain/account_status.h"
#include "domain/insert_record.h"
#include "domain/installment_schedule.h"
#include "domain/payment_methods.h"
#include "domain/receipt_documents.h"

namespace kestrum {

bool receivePaymentVisible(const Record &account, RecordDatabase &)
{
    return isActiveAccount(account);
}

std::vector<FieldDefinition> receivePaymentFields()
{
    FieldDefinition amount;
    amount.key = QStringLiteral("amount");
    amount.label = phraseForLater(QStringLiteral("Amount received"));
    amount.type = FieldType::money;
    amount.required = true;

    FieldDefinition date;
    date.key = QStringLiteral("date");
    date.label = phraseForLater(QStringLiteral("Date"));
    date.type = FieldType::date;
    date.required = true;

    FieldDefinition method;
    method.key = QStringLiteral("method");
    method.label = phraseForLater(QStringLiteral("Method"));
    method.type = FieldType::choice;
    // The same choices as the payments table's own method field.
    method.choices = paymentMethods();

    FieldDefinition agent;
    agent.key = QStringLiteral("agent");
    agent.label = phraseForLater(QStringLiteral("Collected by"));
    agent.type = FieldType::text;

    return {amount, date, method, agent};
}

ValueMap receivePaymentInitialValues(const Record &account, RecordDatabase &data)
{
    const InstallmentSchedule schedule = accountSchedule(account, data);
    const Installment *next = schedule.nextUnpaid();
    return {
        {QStringLiteral("amount"), next ? Value(next->remaining()) : Value(0)},
        {QStringLiteral("date"), isoDate(todayDate())},
        {QStringLiteral("method"), QStringLiteral("Cash")},
        {QStringLiteral("agent"), recordText(account, QStringLiteral("agent"))},
    };
}

QCoro::Task<std::optional<ValueMap>> openReceivePaymentForm(ActionContext context, std::vector<FieldDefinition> fields,
                                                            ValueMap initialValues,
                                                            std::function<QCoro::Task<>(ValueMap)> save)
{
    const RecordFormHook hook = recordFormHook();
    if (!hook)
        co_return std::nullopt;
    RecordFormRequest request;
    request.context = context.context;
    request.store = context.store;
    request.title = phraseForLater(QStringLiteral("Receive payment"));
    request.fields = std::move(fields);
    request.buttonLabel = phraseForLater(QStringLiteral("Save payment"));
    request.values = std::move(initialValues);
    request.save = std::move(save);
    co_return co_await hook(std::move(request));
}

namespace {

// Stores the payment entered for the account and its new status, and keeps
// the payment in the slot for the receipt.
QCoro::Task<> storePayment(RecordStore *store, RecordPtr shown, std::shared_ptr<RecordPtr> stored, ValueMap entered)
{
    // The form may stay open a long time; a restore or a sync can replace
    // the database meanwhile. Work on the account as it is stored now, so
    // its changes from elsewhere are kept, and on the record shown only
    // when it is stored no more.
    RecordDatabase &data = store->database();
    RecordPtr account = data.get(QStringLiteral("accounts"), shown->id);
    if (!account)
        account = shown;

    ValueMap values{{QStringLiteral("account"), account->id}};
    for (const auto &[key, value] : entered)
        values.set(key, value);
    // The payment and the account's new status are one change: should
    // writing them fail, neither stays, and the form keeps what was typed.
    PendingChange change(*store);
    const RecordPtr payment = insertRecord(data, QStringLiteral("payments"), values,
                                           store->appDefinition().table(QStringLiteral("payments")).numberPrefix);

    // A copy is changed, so that the stored account can be put back.
    auto updated = std::make_shared<Record>(*account);
    if (accountSchedule(*updated, data).balance() < fullyPaidThreshold)
        updated->values.set(QStringLiteral("status"), QStringLiteral("Closed"));
    data.put(updated);

    co_await store->persistChange(change);
    *stored = payment;
}

} // namespace

QCoro::Task<> receivePayment(ActionContext context)
{
    RecordStore *store = context.store;
    const RecordPtr shown = context.record;
    if (!store || !shown)
        co_return;

    auto stored = std::make_shared<RecordPtr>();
    // Named, not made as temporaries of the await (see FileStore::directory).
    std::function<QCoro::Task<>(ValueMap)> save = [store, shown, stored](ValueMap values) {
        return storePayment(store, shown, stored, std::move(values));
    };
    QCoro::Task<std::optional<ValueMap>> opening = openReceivePaymentForm(
        context, receivePaymentFields(), receivePaymentInitialValues(*shown, store->database()), std::move(save));
    const std::optional<ValueMap> entered = co_await std::move(opening);
    if (!entered)
        co_return;
    // A form that hands the values back without saving them leaves it to
    // here.
    if (!*stored) {
        // Named, not awaited as a temporary (see FileStore::directory).
        QCoro::Task<> storing = storePayment(store, shown, stored, *entered);
        co_await std::move(storing);
    }
    const RecordPtr payment = *stored;

    if (!context.context)
        co_return;
    const PrintHook print = printHook();
    if (!print)
        co_return;
    PrintDocument receipt = buildPaymentReceipt(*payment, store->database(), MoneyFormat::fromStore(*store));
    co_await print(*store, std::move(receipt));
}

} // namespace kestrum
