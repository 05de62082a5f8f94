// The texts a record list searches: which records a needle finds, and
// texts made again when what they were made from changes.
#include "core/search_texts.h"

#include "core/record_database.h"
#include "core/record_store.h"
#include "support/temp_store.h"
#include "support/test_definition.h"

#include <QTest>

#include <algorithm>

using namespace kestrum;

// Puts customers and accounts into a temporary store and checks which of them a needle finds.
// Searches go through SearchTexts::current, which gives the texts of one table, and matching,
// which gives positions in them; idsAt turns the positions into record ids. The ids are sorted
// before comparing, so the tests do not depend on the order of the results. The store is made and
// loaded anew before each test function and each data row, so no records carry over.
class TestSearchTexts : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempStore> m_temp;

    // Tables come from the same definition the store is made with in init.
    const TableDefinition &table(const QString &key) { return testDefinition().table(key); }
    RecordDatabase &data() { return m_temp->database(); }

    RecordPtr putCustomer(const QString &name, const QString &phone)
    {
        Record customer(QStringLiteral("customers"), data().newId(),
                        {{QStringLiteral("name"), Value(name)}, {QStringLiteral("phone"), Value(phone)}});
        return data().put(customer);
    }

    RecordPtr putAccount(const RecordPtr &customer, const QString &item)
    {
        // The account holds the customer's id and not the name, so an account found by a
        // customer's name shows that the texts take in the title of the record referred to.
        Record account(QStringLiteral("accounts"), data().newId(),
                       {{QStringLiteral("customer"), Value(customer->id)},
                        {QStringLiteral("item"), Value(item)},
                        {QStringLiteral("total"), Value(1000)}});
        return data().put(account);
    }

    // The ids of the records at the positions a search found.
    static QStringList idsAt(const TableSearchTexts &texts, const std::vector<uint32_t> &positions)
    {
        QStringList ids;
        // A position means something only in the texts that gave it, so both must come from the
        // same object.
        for (const uint32_t position : positions)
            ids.append(texts.records.at(position)->id);
        ids.sort();
        return ids;
    }

    QStringList found(const QString &tableKey, const QString &needle)
    {
        // The texts are asked for again on every call, which lets a test change a record between
        // two calls and see the effect. The local pointer keeps them alive while they are
        // searched.
        const std::shared_ptr<const TableSearchTexts> texts = SearchTexts::of(m_temp->store()).current(table(tableKey));
        return idsAt(*texts, texts->matching(needle));
    }

    static QStringList sorted(QStringList ids)
    {
        ids.sort();
        return ids;
    }

private Q_SLOTS:
    void init()
    {
        m_temp = std::make_unique<TempStore>(testDefinition());
        // The load has to be finished before a test puts its first record.
        awaitTask(m_temp->store().load());
    }

    void cleanup() { m_temp.reset(); }

    void needlesFindTheirRecords_data()
    {
        // Rows name customers because ids are drawn only when the records are put; the test
        // translates the names afterwards.
        QTest::addColumn<QString>("needle");
        QTest::addColumn<QStringList>("expected"); // names of the customers found
        // The needle is in small letters and the name is not: case must make no difference.
        QTest::newRow("title") << "amina" << QStringList{"Amina Khan"};
        QTest::newRow("part of a title") << "ah" << QStringList{"Bilal Ahmed"};
        // Finds the digits behind the hyphen of 0321-7654321, so a match may start inside a field
        // other than the title.
        QTest::newRow("field text") << "7654321" << QStringList{"Bilal Ahmed"};
        QTest::newRow("shared by two") << "khan" << QStringList{"Amina Khan", "Chand Khan"};
        QTest::newRow("nowhere") << "zara" << QStringList{};
        // The texts of one record end where the next begin: a needle across
        // the border finds nothing.
        QTest::newRow("across two records") << "khanbilal" << QStringList{};
    }

    void needlesFindTheirRecords()
    {
        QFETCH(QString, needle);
        QFETCH(QStringList, expected);
        QHash<QString, QString> idOfName;
        // Only Bilal gets the other phone number, which keeps the field text row down to one
        // customer.
        for (const QString &name : {QStringLiteral("Amina Khan"), QStringLiteral("Bilal Ahmed"), QStringLiteral("Chand Khan")})
            idOfName.insert(name, putCustomer(name, name.startsWith(u'B') ? QStringLiteral("0321-7654321")
                                                                         : QStringLiteral("0300 1234567"))->id);
        QStringList ids;
        for (const QString &name : expected)
            ids.append(idOfName.value(name));
        QCOMPARE(found(QStringLiteral("customers"), needle), sorted(ids));
        // The check of a single record must agree with the table's texts for every customer, those
        // that are not found included.
        for (const RecordPtr &record : data().records(QStringLiteral("customers")))
            QCOMPARE(SearchTexts::recordMatches(m_temp->store(), table(QStringLiteral("customers")), *record, needle),
                     ids.contains(record->id));
    }

    // A search within the records found before keeps to them.
    void aSearchAmongFoundRecordsKeepsToThem()
    {
        putCustomer(QStringLiteral("Amina Khan"), QStringLiteral("0300 1234567"));
        const RecordPtr chand = putCustomer(QStringLiteral("Chand Khan"), QStringLiteral("0300 7777777"));
        putCustomer(QStringLiteral("Bilal Ahmed"), QStringLiteral("0321 7777777"));
        // Both searches below use this one object, since the second takes the positions found by
        // the first.
        const std::shared_ptr<const TableSearchTexts> texts =
            SearchTexts::of(m_temp->store()).current(table(QStringLiteral("customers")));
        const std::vector<uint32_t> khans = texts->matching(u"khan");
        QCOMPARE(khans.size(), size_t(2));
        // Bilal has the same digits but is not among the khans, and Amina is a khan without them,
        // so only Chand is left.
        QCOMPARE(idsAt(*texts, texts->matching(u"7777777", khans)), QStringList{chand->id});
    }

    // Texts are made again when a record of the table changes, and when a
    // record they show the title of changes.
    void textsAreMadeAgainWhenWhatTheyShowChanges()
    {
        const RecordPtr amina = putCustomer(QStringLiteral("Amina Khan"), QStringLiteral("0300 1234567"));
        const RecordPtr account = putAccount(amina, QStringLiteral("Honda CD 70"));
        // These first searches also have the texts made, so that the later ones meet texts that
        // have gone out of date.
        QCOMPARE(found(QStringLiteral("accounts"), QStringLiteral("amina")), QStringList{account->id});
        QCOMPARE(found(QStringLiteral("accounts"), QStringLiteral("honda")), QStringList{account->id});

        // The change is made on a copy that keeps the id, so putting it replaces the record
        // instead of adding one.
        Record renamed = *amina;
        renamed.values.set(QStringLiteral("name"), Value("Zara Ahmed"));
        data().put(renamed);
        // Only the customer was put again and the account was not touched, yet the account's texts
        // must lose the old name as well as gain the new one.
        QCOMPARE(found(QStringLiteral("accounts"), QStringLiteral("amina")), QStringList{});
        QCOMPARE(found(QStringLiteral("accounts"), QStringLiteral("zara")), QStringList{account->id});

        // Now the account itself changes. It is the only one in the table, so front() is the one
        // put above.
        Record resold = *data().records(QStringLiteral("accounts")).front();
        resold.values.set(QStringLiteral("item"), Value("Samsung A15"));
        data().put(resold);
        QCOMPARE(found(QStringLiteral("accounts"), QStringLiteral("honda")), QStringList{});
        QCOMPARE(found(QStringLiteral("accounts"), QStringLiteral("samsung")), QStringList{account->id});
    }
};

QTEST_MAIN(TestSearchTexts)
#include "tst_search_texts.moc"
