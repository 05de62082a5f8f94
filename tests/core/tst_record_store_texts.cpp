// How the record store reads records on screen: field texts by field type,
// record titles, and cells formatted with the store's money settings.
#include "core/format_value.h"
#include "core/money_format.h"
#include "core/record_store.h"

#include "support/translations_access.h"

#include <QTest>

using namespace kestrum;

namespace {

// Leaving out refTable gives an empty optional. That is how the "orphan" field becomes a ref that
// points at no table.
FieldDefinition field(const char *key, const char *label, FieldType type, std::optional<QString> refTable = {})
{
    FieldDefinition definition;
    definition.key = QString::fromLatin1(key);
    definition.label = QString::fromLatin1(label);
    definition.type = type;
    definition.refTable = std::move(refTable);
    return definition;
}

// One string serves as key and as both labels. The two trailing optionals decide which titling
// case a table stands for: a title field, numbering by prefix, or neither.
TableDefinition table(const char *key, std::vector<FieldDefinition> fields,
                      std::optional<QString> titleFieldKey = {}, std::optional<QString> numberPrefix = {})
{
    TableDefinition definition;
    definition.key = QString::fromLatin1(key);
    definition.pluralLabel = definition.key;
    definition.singularLabel = definition.key;
    definition.fields = std::move(fields);
    definition.titleFieldKey = std::move(titleFieldKey);
    definition.numberPrefix = std::move(numberPrefix);
    return definition;
}

// A small shop: customers titled by name, numbered accounts, notes titled
// by their first field, and items that name each other through a ref title.
AppDefinition shopDefinition()
{
    // In accounts, "made" and "count" differ only in key and label, yet the rows below expect
    // different texts: 2019.6 reads "2020" in the first and "2,019.60" in the second. Renaming
    // either field can change what is being tested.
    AppDefinition definition;
    definition.productKey = QStringLiteral("kestrum-record-text-test");
    definition.displayName = QStringLiteral("Kestrum");
    definition.tables = {
        table("customers",
              {field("name", "Name", FieldType::text), field("phone", "Phone", FieldType::phone),
               field("notes", "Notes", FieldType::multiline), field("email", "Email", FieldType::email),
               field("kind", "Kind", FieldType::choice), field("vip", "VIP", FieldType::toggle)},
              QStringLiteral("name")),
        table("accounts",
              {field("customer", "Customer", FieldType::ref, QStringLiteral("customers")),
               field("price", "Price", FieldType::money), field("rate", "Rate", FieldType::percent),
               field("made", "Year of make", FieldType::number), field("count", "Count", FieldType::number),
               field("start", "Sale date", FieldType::date),
               field("orphan", "Orphan", FieldType::ref)},
              std::nullopt, QStringLiteral("ACC-")),
        table("notes", {field("subject", "Subject", FieldType::text), field("body", "Body", FieldType::multiline)}),
        table("items", {field("partner", "Partner", FieldType::ref, QStringLiteral("items"))},
              QStringLiteral("partner")),
    };
    return definition;
}

} // namespace

// Qt Test calls the private slots itself. A slot ending in _data supplies the rows for the slot of
// the same name, and init() runs again before each row, so no row sees records or settings left by
// another.
class TestRecordStoreTexts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanupTestCase();
    void fieldText_data();
    void fieldText();
    void recordTitle_data();
    void recordTitle();
    void titleOfNothingIsEmpty();
    void titlesReferringInARingEnd();
    void formattingFollowsCurrentSettings();

private:
    // Built once for the whole run, as all tests share one object. Being declared before m_store,
    // it is initialised first and destroyed last.
    AppDefinition m_definition = shopDefinition();
    std::unique_ptr<RecordStore> m_store;
};

void TestRecordStoreTexts::init()
{
    // Assigning a new store drops the previous one with its records and settings, such as the ring
    // of items or a changed currency.
    m_store = std::make_unique<RecordStore>(m_definition);
    RecordDatabase &database = m_store->database();
    database.put(Record(QStringLiteral("customers"), QStringLiteral("c1"), {{QStringLiteral("name"), "Amina Khan"}}));
    // This customer exists but its name is empty, which separates "(untitled)" from the empty text
    // expected for a ref whose record is gone.
    database.put(Record(QStringLiteral("customers"), QStringLiteral("c2"), {{QStringLiteral("name"), ""}}));
    // "Closed" has no entry here, so the choice row using it expects the word itself back.
    TranslationsAccess::setTable(QStringLiteral("de"), {
        {QStringLiteral("Active"), QStringLiteral("Aktiv")},
        {QStringLiteral("Yes"), QStringLiteral("Ja")},
        {QStringLiteral("No"), QStringLiteral("Nein")},
    });
}

// The translations are set through static calls and do not go away with m_store, so they are reset
// once after the last test.
void TestRecordStoreTexts::cleanupTestCase()
{
    TranslationsAccess::reset();
}

void TestRecordStoreTexts::fieldText_data()
{
    // Each row must stream its values in the order and types of these columns. A plain string
    // literal is taken as a QString, while a Value has to be spelled out.
    QTest::addColumn<QString>("table");
    QTest::addColumn<ValueMap>("settings");
    QTest::addColumn<QString>("key");
    QTest::addColumn<Value>("value");
    QTest::addColumn<QString>("expected");

    const QString accounts = QStringLiteral("accounts");
    const QString customers = QStringLiteral("customers");
    const ValueMap none;
    const ValueMap twoDecimals{{QStringLiteral("decimals"), 2}};

    // "number" is not among the fields listed for accounts. The table has a number prefix instead,
    // and the stored text is expected unchanged.
    QTest::newRow("number key as stored") << accounts << none << "number" << Value("ACC-0001") << "ACC-0001";
    // Without a field type the number stays "1.5"; a number field would show two decimals, as in
    // "2,019.60".
    QTest::newRow("key that is no field") << accounts << none << "extra" << Value(1.5) << "1.5";
    QTest::newRow("absent value") << accounts << none << "price" << Value() << "";
    QTest::newRow("empty text") << accounts << none << "price" << Value("") << "";

    QTest::newRow("year rounded") << accounts << none << "made" << Value(2019.6) << "2020";
    QTest::newRow("year half away from zero") << accounts << none << "made" << Value(2019.5) << "2020";
    QTest::newRow("year lower bound") << accounts << none << "made" << Value(1900) << "1900";
    QTest::newRow("year upper bound") << accounts << none << "made" << Value(2200) << "2200";
    // The range is tested before rounding: 2200.4 would round to 2200, a valid year, but is
    // expected as an ordinary number with grouping and decimals. The next row does the same at the
    // lower end, where 1899.6 would round to 1900.
    QTest::newRow("year above range") << accounts << none << "made" << Value(2200.4) << "2,200.40";
    QTest::newRow("year below range") << accounts << none << "made" << Value(1899.6) << "1,899.60";
    QTest::newRow("year as text") << accounts << none << "made" << Value(" 2019 ") << "2019";
    QTest::newRow("number with fraction") << accounts << none << "count" << Value(2019.6) << "2,019.60";
    QTest::newRow("whole number") << accounts << none << "count" << Value(2019) << "2,019";
    QTest::newRow("number ignores money decimals") << accounts << twoDecimals << "count" << Value(12) << "12";
    // Unreadable text in a number field reads as zero, whereas an unreadable date further down
    // gives an empty text.
    QTest::newRow("number from unreadable text") << accounts << none << "count" << Value("many") << "0";

    // With no settings at all, money falls back to "Rs" and no decimals.
    QTest::newRow("money") << accounts << none << "price" << Value(25000) << "Rs 25,000";
    QTest::newRow("money with two decimals") << accounts << twoDecimals << "price" << Value(25000) << "Rs 25,000.00";
    QTest::newRow("money from text") << accounts << none << "price" << Value("1500") << "Rs 1,500";
    QTest::newRow("money in the set currency")
        << accounts << ValueMap{{QStringLiteral("currency"), "KES"}} << "price" << Value(10) << "KES 10";

    QTest::newRow("whole percent") << accounts << none << "rate" << Value(12) << "12%";
    // Decimals appear only when there is a fraction, and then as two places: 12 gives "12%" but
    // 12.5 gives "12.50%".
    QTest::newRow("percent with fraction") << accounts << none << "rate" << Value(12.5) << "12.50%";

    QTest::newRow("date") << accounts << none << "start" << Value("2024-03-05") << "05 Mar 2024";
    QTest::newRow("date with time") << accounts << none << "start" << Value("2024-03-05T10:00:00") << "05 Mar 2024";
    QTest::newRow("text that is no date") << accounts << none << "start" << Value("next week") << "";

    QTest::newRow("ref to a record") << accounts << none << "customer" << Value("c1") << "Amina Khan";
    QTest::newRow("ref to a deleted record") << accounts << none << "customer" << Value("gone") << "";
    QTest::newRow("ref to a record without a name") << accounts << none << "customer" << Value("c2") << "(untitled)";
    // A customer with the key "c1" does exist, but the field names no table to look in, so nothing
    // is found.
    QTest::newRow("ref without a table") << accounts << none << "orphan" << Value("c1") << "";

    QTest::newRow("choice translated") << customers << none << "kind" << Value("Active") << "Aktiv";
    QTest::newRow("choice without translation") << customers << none << "kind" << Value("Closed") << "Closed";
    QTest::newRow("toggle on") << customers << none << "vip" << Value(true) << "Ja";
    QTest::newRow("toggle off") << customers << none << "vip" << Value(false) << "Nein";
    // Only a real boolean counts as on; the text "yes" reads as off.
    QTest::newRow("toggle holding text") << customers << none << "vip" << Value("yes") << "Nein";

    QTest::newRow("text") << customers << none << "name" << Value("Amina") << "Amina";
    // The same word is translated in a choice field, so the field type decides, not the word.
    QTest::newRow("text is not translated") << customers << none << "name" << Value("Active") << "Active";
    QTest::newRow("phone") << customers << none << "phone" << Value("+92 300 1234567") << "+92 300 1234567";
    QTest::newRow("multiline") << customers << none << "notes" << Value("a\nb") << "a\nb";
    QTest::newRow("email") << customers << none << "email" << Value("a@b.example") << "a@b.example";
    // The value is above 2147483647, so it needs a 64-bit integer. A text field shows its digits
    // without grouping.
    QTest::newRow("number in a text field") << customers << none << "phone" << Value(3001234567LL) << "3001234567";
}

void TestRecordStoreTexts::fieldText()
{
    QFETCH(QString, table);
    QFETCH(ValueMap, settings);
    QFETCH(QString, key);
    QFETCH(Value, value);
    QFETCH(QString, expected);

    // This replaces the whole map, so a setting the row does not name is absent rather than left
    // at an earlier value.
    m_store->database().settings = settings;
    Record record(table, QStringLiteral("r1"));
    // An absent value leaves the key out of the record altogether, which is a different case from
    // the row that stores an empty text.
    if (!value.isNone())
        record.values.set(key, value);
    QCOMPARE(m_store->fieldText(record, key), expected);
}

void TestRecordStoreTexts::recordTitle_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<ValueMap>("values");
    QTest::addColumn<QString>("expected");

    QTest::newRow("title field") << "customers" << ValueMap{{QStringLiteral("name"), "Amina Khan"}} << "Amina Khan";
    QTest::newRow("empty title field") << "customers" << ValueMap{{QStringLiteral("name"), ""}} << "(untitled)";
    // The customer ref is the first field and would read "Amina Khan", but in a numbered table the
    // number wins.
    QTest::newRow("numbered table shows number")
        << "accounts" << ValueMap{{QStringLiteral("customer"), "c1"}, {QStringLiteral("number"), "ACC-0007"}}
        << "ACC-0007";
    QTest::newRow("numbered record without number") << "accounts" << ValueMap{} << "(untitled)";
    // The body is listed first in the values, yet the subject is expected: the order of fields in
    // the table definition counts.
    QTest::newRow("first field otherwise")
        << "notes" << ValueMap{{QStringLiteral("body"), "text"}, {QStringLiteral("subject"), "Call back"}}
        << "Call back";
    QTest::newRow("unknown table") << "vanished" << ValueMap{{QStringLiteral("name"), "x"}} << "(untitled)";
}

void TestRecordStoreTexts::recordTitle()
{
    QFETCH(QString, table);
    QFETCH(ValueMap, values);
    QFETCH(QString, expected);

    const Record record(table, QStringLiteral("r1"), values);
    QCOMPARE(m_store->recordTitle(&record), expected);
}

void TestRecordStoreTexts::titleOfNothingIsEmpty()
{
    // No record gives an empty title, unlike a record without a name, which gives "(untitled)".
    // The cast gives the null pointer a definite type.
    QCOMPARE(m_store->recordTitle(static_cast<const Record *>(nullptr)), QString());
    QCOMPARE(m_store->recordTitle(RecordPtr()), QString());
}

void TestRecordStoreTexts::titlesReferringInARingEnd()
{
    // Two items whose titles are each other: no endless recursion.
    RecordDatabase &database = m_store->database();
    database.put(Record(QStringLiteral("items"), QStringLiteral("a"), {{QStringLiteral("partner"), "b"}}));
    database.put(Record(QStringLiteral("items"), QStringLiteral("b"), {{QStringLiteral("partner"), "a"}}));

    // The title of "a" asks for that of "b", which asks for "a" again. The ring has to end in the
    // same text as a record without a name.
    QCOMPARE(m_store->recordTitle(database.get(QStringLiteral("items"), QStringLiteral("a"))),
             QStringLiteral("(untitled)"));
}

void TestRecordStoreTexts::formattingFollowsCurrentSettings()
{
    RecordDatabase &database = m_store->database();
    QCOMPARE(formatValue(*m_store, Value(25000), true), QStringLiteral("Rs 25,000"));
    QCOMPARE(MoneyFormat::fromStore(*m_store).money(25000), QStringLiteral("Rs 25,000"));

    // The settings change on a live store, and the same call that gave "Rs 25,000" must now give
    // "25,000.00" without the store being rebuilt.
    database.settings.set(QStringLiteral("decimals"), 2);
    database.settings.set(QStringLiteral("currency"), "");
    QCOMPARE(formatValue(*m_store, Value(25000), true), QStringLiteral("25,000.00"));
    // The last argument selects money formatting. With false, the two decimals just set do not
    // apply and 12.0 stays "12".
    QCOMPARE(formatValue(*m_store, Value(12.0), false), QStringLiteral("12"));
    // formatValue gets no field type and translates the word, while fieldText leaves it alone in a
    // text field.
    QCOMPARE(formatValue(*m_store, Value("Active"), false), QStringLiteral("Aktiv"));
}

// Runs without a GUI application, so no display is needed. The moc include below is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestRecordStoreTexts)
#include "tst_record_store_texts.moc"
