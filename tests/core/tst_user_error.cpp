// A failure meant for the user keeps its English phrase and arguments until
// it is shown, and is translated then, once, pieces included.
#include "core/record_store.h"
#include "core/store_error.h"
#include "core/user_error.h"
#include "support/temp_store.h"
#include "support/test_definition.h"
#include "support/translations_access.h"

#include <QtTest>

using namespace kestrum;

// Checks that a user-facing failure is built and stored in English and turned into the user's
// language at the moment userMessage() shows it. The table rows build UserText values of growing
// depth, and one test puts each into a StoreError and reads it before and after
// TranslationsAccess::markTranslations() is on. With marking on, each translated phrase comes back
// inside « and », so the marks count how often and where translation happened. The last test sends
// a real refusal from a store down the same path.
Q_DECLARE_METATYPE(kestrum::UserText)

class TestUserError : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Marking is shared state outside the test object. Qt Test calls this after each data row as
    // well, so the next row starts unmarked again.
    void cleanup() { TranslationsAccess::reset(); }

    void textIsFilledInEnglishAndTranslatedOnce_data();
    void textIsFilledInEnglishAndTranslatedOnce();
    void failureOtherThanAUserErrorShowsItsOwnWords();
    void storeRefusalIsTranslatedWhereShownOnly();
};

void TestUserError::textIsFilledInEnglishAndTranslatedOnce_data()
{
    QTest::addColumn<UserText>("text");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("shown");
    QTest::newRow("phrase with a value")
        << UserText(QStringLiteral("Could not save {name}."), {{QStringLiteral("name"), QStringLiteral("a.csv")}})
        << "Could not save a.csv." << "«Could not save a.csv.»";
    // The label is a phrase of its own, so it is translated separately from the sentence around
    // it: two opening marks stand together where the sentence begins with the label.
    QTest::newRow("a label inside the phrase")
        << UserText(QStringLiteral("{field} is required.")).with(QStringLiteral("field"), UserText(QStringLiteral("Phone")))
        << "Phone is required." << "««Phone» is required.»";
    QTest::newRow("a table's label in a sentence")
        << UserText(QStringLiteral("This record is used by another record ({what} {name})."),
                    {{QStringLiteral("name"), QStringLiteral("ACC-0001")}})
               .with(QStringLiteral("what"), UserText::labelInSentence(QStringLiteral("Account")))
        << "This record is used by another record (account ACC-0001)."
        << "«This record is used by another record («account» ACC-0001).»";
    // Filled values are not searched for placeholders again. The name brings in the text {what},
    // and it must survive even though a piece called what exists; a second pass would turn it into
    // "account".
    QTest::newRow("a name holding a placeholder stays as written")
        << UserText(QStringLiteral("Used by ({what} {name})."), {{QStringLiteral("name"), QStringLiteral("{what}")}})
               .with(QStringLiteral("what"), UserText::labelInSentence(QStringLiteral("Account")))
        << "Used by (account {what})." << "«Used by («account» {what}).»";
    // Verbatim text gets no marks and its braces are left alone, since there is no phrase to look
    // up and no value to fill in.
    QTest::newRow("words that are no phrase")
        << UserText::verbatim(QStringLiteral("disk error {n}")) << "disk error {n}" << "disk error {n}";
    // Each joined piece keeps its own nature: the first is a phrase and gains marks, while the
    // separator and the verbatim piece gain none of their own. The outer marks belong to the whole
    // sentence.
    QTest::newRow("pieces joined")
        << UserText(QStringLiteral("Your changes could not be saved: {reason}"))
               .with(QStringLiteral("reason"),
                     UserText::joined({UserText(QStringLiteral("the disk is full ({file})"),
                                                {{QStringLiteral("file"), QStringLiteral("/d/a.json")}}),
                                       UserText::verbatim(QStringLiteral("b.json: denied"))},
                                      QStringLiteral("; ")))
        << "Your changes could not be saved: the disk is full (/d/a.json); b.json: denied"
        << "«Your changes could not be saved: «the disk is full (/d/a.json)»; b.json: denied»";
}

void TestUserError::textIsFilledInEnglishAndTranslatedOnce()
{
    QFETCH(UserText, text);
    QFETCH(QString, english);
    QFETCH(QString, shown);
    const StoreError error(text);
    QCOMPARE(error.message(), english);
    QCOMPARE(QString::fromUtf8(error.what()), english);
    // Raising it translates nothing; showing it does.
    TranslationsAccess::markTranslations();
    // The same error object is asked again now that marking is on, so a message() that translated
    // would show marks here.
    QCOMPARE(error.message(), english);
    QCOMPARE(userMessage(error), shown);
}

void TestUserError::failureOtherThanAUserErrorShowsItsOwnWords()
{
    TranslationsAccess::markTranslations();
    QCOMPARE(userMessage(std::runtime_error("printer jammed")), QStringLiteral("printer jammed"));
}

void TestUserError::storeRefusalIsTranslatedWhereShownOnly()
{
    TempStore temp(testDefinition());
    TranslationsAccess::markTranslations();
    // The new record has no name filled in, which is what makes the save below fail.
    Record customer = temp.store().newRecord(testDefinition().tables[0]);
    const std::exception_ptr thrown = runTask(temp.store().saveRecord(customer));
    // Rethrowing a null exception_ptr is undefined, so a save that wrongly succeeded has to stop
    // the test here.
    QVERIFY(thrown);
    try {
        std::rethrow_exception(thrown);
    } catch (const StoreError &error) {
        QCOMPARE(error.message(), QStringLiteral("Name is required."));
        QCOMPARE(userMessage(error), QStringLiteral("««Name» is required.»"));
    }
}

QTEST_GUILESS_MAIN(TestUserError)
#include "tst_user_error.moc"
