/*
 * Builds a definition of three linked tables and a hook that fills them with one record each.
 * Small helpers make the field definitions, makeTestDefinition assembles them into a new
 * AppDefinition on each call, and testDefinition keeps one such result for the whole process. The
 * table keys, field keys and number prefixes are plain strings repeated between the tables and the
 * sample data, so a change to one must be made in each place.
 */
#include "support/test_definition.h"

#include "core/record_database.h"

namespace kestrum {

namespace {

FieldDefinition field(QString key, QString label, FieldType type, bool required = false)
{
    FieldDefinition definition;
    definition.key = std::move(key);
    definition.label = std::move(label);
    definition.type = type;
    definition.required = required;
    return definition;
}

// Choice fields made here are not required, because field is called without its last argument.
FieldDefinition choiceField(QString key, QString label, QStringList choices)
{
    FieldDefinition definition = field(std::move(key), std::move(label), FieldType::choice);
    definition.choices = std::move(choices);
    return definition;
}

FieldDefinition refField(QString key, QString label, QString table, bool required)
{
    FieldDefinition definition = field(std::move(key), std::move(label), FieldType::ref, required);
    definition.refTable = std::move(table);
    definition.showInList = true;
    return definition;
}

// Takes and returns the definition by value, so it can wrap a field call inside a table's field
// list.
FieldDefinition withDefault(FieldDefinition definition, Value value)
{
    definition.defaultValue = std::move(value);
    return definition;
}

// Puts one customer with one account and one payment, drawing ids and
// numbers the way the real sample data does.
void testSampleData(RecordDatabase &database)
{
    Record customer(QStringLiteral("customers"), database.newId(),
                    {{QStringLiteral("name"), Value("Sample customer")}});
    // Stored before the account that carries its id, so no record refers to one that is not there
    // yet. The payment follows its account for the same reason.
    database.put(customer);
    Record account(QStringLiteral("accounts"), database.newId(),
                   {{QStringLiteral("customer"), Value(customer.id)},
                    {QStringLiteral("item"), Value("Sample item")},
                    {QStringLiteral("total"), Value(12000)}});
    // Drawn in a statement of its own, after the id. As arguments of the constructor above, newId
    // and nextNumber would have no fixed order between them.
    account.values.set(QStringLiteral("number"),
                       Value(database.nextNumber(QStringLiteral("accounts"), QStringLiteral("ACC-"))));
    database.put(account);
    // The amount of 1000 is one twelfth of the account's total of 12000, in line with the default
    // count of 12 in makeTestDefinition.
    Record payment(QStringLiteral("payments"), database.newId(),
                   {{QStringLiteral("account"), Value(account.id)}, {QStringLiteral("amount"), Value(1000)}});
    payment.values.set(QStringLiteral("number"),
                       Value(database.nextNumber(QStringLiteral("payments"), QStringLiteral("RCPT-"))));
    database.put(payment);
}

} // namespace

AppDefinition makeTestDefinition()
{
    TableDefinition customers;
    customers.key = QStringLiteral("customers");
    customers.pluralLabel = QStringLiteral("Customers");
    customers.singularLabel = QStringLiteral("Customer");
    customers.fields = {
        field(QStringLiteral("name"), QStringLiteral("Name"), FieldType::text, true),
        field(QStringLiteral("phone"), QStringLiteral("Phone"), FieldType::phone),
        field(QStringLiteral("address"), QStringLiteral("Address"), FieldType::multiline),
        field(QStringLiteral("vip"), QStringLiteral("Regular customer"), FieldType::toggle),
        field(QStringLiteral("notes"), QStringLiteral("Notes"), FieldType::multiline),
    };
    // Must be the key of a field in the list above. The other two tables set no title field.
    customers.titleFieldKey = QStringLiteral("name");

    TableDefinition accounts;
    accounts.key = QStringLiteral("accounts");
    accounts.pluralLabel = QStringLiteral("Accounts");
    accounts.singularLabel = QStringLiteral("Account");
    // The list has no field for the number value that testSampleData sets on accounts;
    // numberPrefix below belongs to it. Payments are built the same way.
    accounts.fields = {
        refField(QStringLiteral("customer"), QStringLiteral("Customer"), QStringLiteral("customers"), true),
        field(QStringLiteral("item"), QStringLiteral("Item sold"), FieldType::text, true),
        field(QStringLiteral("total"), QStringLiteral("Installment price (total)"), FieldType::money, true),
        withDefault(field(QStringLiteral("count"), QStringLiteral("Number of installments"), FieldType::number, true),
                    Value(12)),
        choiceField(QStringLiteral("frequency"), QStringLiteral("Frequency"),
                    {QStringLiteral("Monthly"), QStringLiteral("Weekly"), QStringLiteral("Every 2 weeks"),
                     QStringLiteral("Quarterly"), QStringLiteral("Every 6 months"), QStringLiteral("Yearly")}),
        withDefault(field(QStringLiteral("start"), QStringLiteral("Sale date"), FieldType::date, true),
                    Value("today")),
        field(QStringLiteral("agent"), QStringLiteral("Recovery agent"), FieldType::text),
        choiceField(QStringLiteral("status"), QStringLiteral("Status"),
                    {QStringLiteral("Active"), QStringLiteral("Closed"), QStringLiteral("Defaulted"),
                     QStringLiteral("Returned")}),
        field(QStringLiteral("notes"), QStringLiteral("Notes"), FieldType::multiline),
    };
    // The same text testSampleData passes to nextNumber. If the two differ, the sample account is
    // numbered in another style than the table declares.
    accounts.numberPrefix = QStringLiteral("ACC-");
    accounts.newestFirst = true;

    TableDefinition payments;
    payments.key = QStringLiteral("payments");
    payments.pluralLabel = QStringLiteral("Payments");
    payments.singularLabel = QStringLiteral("Payment");
    // The date default is the text "today", not a date worked out here, so a definition kept for a
    // long run does not hold a stale day.
    payments.fields = {
        refField(QStringLiteral("account"), QStringLiteral("Account"), QStringLiteral("accounts"), true),
        field(QStringLiteral("amount"), QStringLiteral("Amount"), FieldType::money, true),
        withDefault(field(QStringLiteral("date"), QStringLiteral("Date"), FieldType::date, true), Value("today")),
        choiceField(QStringLiteral("method"), QStringLiteral("Method"),
                    {QStringLiteral("Cash"), QStringLiteral("Bank transfer"), QStringLiteral("Mobile wallet"),
                     QStringLiteral("Cheque")}),
        field(QStringLiteral("agent"), QStringLiteral("Collected by"), FieldType::text),
        field(QStringLiteral("notes"), QStringLiteral("Notes"), FieldType::text),
    };
    payments.numberPrefix = QStringLiteral("RCPT-");
    // Names the required ref field above, which ties a payment to its account. Accounts refer to a
    // customer through a ref field too, but set no parent.
    payments.parentFieldKey = QStringLiteral("account");
    payments.newestFirst = true;

    AppDefinition definition;
    definition.productKey = QStringLiteral("kestrum");
    definition.displayName = QStringLiteral("Kestrum");
    // Each table stands after the one its ref field names. The three locals are moved from here
    // and must not be read afterwards.
    definition.tables = {std::move(customers), std::move(accounts), std::move(payments)};
    // The hook is local to this source file, so other code reaches it through this pointer. A test
    // that wants an empty database can clear it in its own copy.
    definition.sampleDataHook = &testSampleData;
    definition.defaultCurrency = QStringLiteral("Rs");
    return definition;
}

const AppDefinition &testDefinition()
{
    // Built on the first call and kept until the process ends, so a store may hold a reference to
    // it for its whole life.
    static const AppDefinition definition = makeTestDefinition();
    return definition;
}

} // namespace kestrum
