// tr and its placeholders, the number rule, the language table, loading
// of phrase tables, the start-up choice of language and saving a choice.
#include "core/secure_settings.h"
#include "core/translations.h"

#include "support/memory_secure_settings.h"
#include "support/translations_access.h"

#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

using namespace kestrum;

using PhraseTable = QHash<QString, QString>;

// Translations is one shared instance, so tests here would see each other's language, table and
// secure storage. Each one therefore runs between init(), which puts in stubs, and cleanup(),
// which goes back to English and the platform's own functions. Loads, start-up and saving are
// coroutines: a test drives them with QCoro::waitFor, or with startUpEnds() where the storage may
// hold its answer back.
class TestTranslations : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds these three by name: the first runs once before all tests, the other two run
    // around every test function and every data row.
    void initTestCase();
    void init();
    void cleanup();

    void hookStartsAsFillPlaceholders();
    void fillPlaceholders_data();
    void fillPlaceholders();
    void translate_data();
    void translate();
    void languageTable_data();
    void languageTable();
    void byCode_data();
    void byCode();

    void loadKeepsNonEmptyTextMembers();
    void loadWithoutUsableTableShowsEnglishUnderTheCode_data();
    void loadWithoutUsableTableShowsEnglishUnderTheCode();
    void loadOfUnsupportedCodeIsEnglish();
    void languageChangedOnlyWhenCodeChanges();
    void laterLoadWinsOverSlowerEarlierOne();
    void loadSetsLayoutDirectionAndLocale_data();
    void loadSetsLayoutDirectionAndLocale();
    void loadReplacesToolkitTranslations();
    void labelInSentence_data();
    void labelInSentence();

    void systemLanguage_data();
    void systemLanguage();
    void systemLanguageIsEnglishWhenPlatformFails();
    void initPicksSavedOrSystemLanguage_data();
    void initPicksSavedOrSystemLanguage();
    void setLanguageSavesResolvedCode_data();
    void setLanguageSavesResolvedCode();
    void setLanguageIgnoresFailingWrite();
    void setLanguageWithoutSecureStorageOnlyLoads();
    void startUpDoesNotWaitForALateSavedChoice_data();
    void startUpDoesNotWaitForALateSavedChoice();
    void aChoiceMadeBeforeTheLateAnswerStands();
    void aFailedWriteOfTheChoiceIsToldOnce();

private:
    // The checks in here return from this helper alone, so after a failed write initTestCase still
    // goes on to its next asset, though the run is already marked as failed.
    void writeAsset(const QString &code, const QByteArray &content);
    // Runs start-up; whether it ends, whatever the secure storage does.
    static bool startUpEnds()
    {
        // Shared with the coroutine, which can still be suspended when the wait below gives up and
        // this function returns. A plain local would then be written after its lifetime.
        auto ended = std::make_shared<bool>(false);
        // The flag goes in as a parameter because parameters are copied into the coroutine's
        // frame, while a capture would die with this temporary lambda. The returned task is
        // dropped on purpose: a QCoro task starts at once and runs on without its handle.
        [](std::shared_ptr<bool> done) -> QCoro::Task<> {
            co_await Translations::init();
            *done = true;
        }(ended);
        // Runs the event loop until the flag is set, and gives false after Qt's default of five
        // seconds. QCoro::waitFor has no such limit here and would hang on a read that is never
        // answered.
        return QTest::qWaitFor([&ended] { return *ended; });
    }

    // Stands in for the asset folder. It is filled once in initTestCase and only read by the
    // tests, and the directory goes away with the test object.
    QTemporaryDir m_assets;
    // Carries what initTestCase saw to hookStartsAsFillPlaceholders, which runs after init() has
    // already reset the state.
    bool m_hookWasFillPlaceholders = false;
    // The platform's own functions, kept so that cleanup() can put them back over the stubs.
    std::function<QStringList()> m_platformLocales;
    std::function<std::shared_ptr<SecureSettings>()> m_platformFactory;
};

void TestTranslations::initTestCase()
{
    // Seen before any test installs a table or resets the state: with a
    // table in place, tr still only fills the placeholders.
    TranslationsAccess::placeTable({{QStringLiteral("Imported {n} {what}."), QStringLiteral("{n} {what} importiert.")}});
    // A tr that already used the table would give "3 customers importiert." here. The English
    // sentence shows that placing a table alone does not switch translation on.
    m_hookWasFillPlaceholders = kestrum::tr(QStringLiteral("Imported {n} {what}."),
                                            {{QStringLiteral("n"), 3}, {QStringLiteral("what"), "customers"}})
        == QStringLiteral("Imported 3 customers.");
    TranslationsAccess::placeTable({});

    QVERIFY(m_assets.isValid());
    // Both must be taken here, because init() runs after this and overwrites them. Taken any
    // later, they would hold the stubs.
    m_platformLocales = Translations::preferredLocales();
    m_platformFactory = Translations::secureSettingsFactory();
    // Three members are usable. The others cover an empty text and each JSON type that is not
    // text, and loadKeepsNonEmptyTextMembers expects them to be left out without spoiling the
    // rest.
    writeAsset(QStringLiteral("de"), R"({
        "Save": "Speichern",
        "Customer": "Kunde",
        "Installment {n}": "Rate {n}",
        "Empty": "",
        "Count": 5,
        "Flag": true,
        "Nested": {"Save": "x"},
        "Nothing": null
    })");
    writeAsset(QStringLiteral("ru"), "this is not JSON");
    // Valid JSON whose top level is an array, so checking for parse errors alone would not turn it
    // away. French gets no asset at all, which is the third way to have no table.
    writeAsset(QStringLiteral("tr"), R"(["Save", "Kaydet"])");
    writeAsset(QStringLiteral("ja"), R"({"Save": "保存"})");
    writeAsset(QStringLiteral("es"), R"({"Customer": "Cliente"})");
}

// Gives each test and row the same start: fresh state, the temporary assets, no preferred locales
// and an empty secure storage. A test that needs more replaces these functions itself, before it
// calls Translations::init().
void TestTranslations::init()
{
    TranslationsAccess::reset();
    TranslationsAccess::setAssetFolder(m_assets.path());
    // Tests never reach the real keychain or the machine's languages.
    Translations::preferredLocales() = [] { return QStringList(); };
    // Each call makes a new empty store that the test cannot reach. Tests that look at what was
    // saved install a factory that returns a store they hold themselves.
    Translations::secureSettingsFactory() = [] { return std::make_shared<MemorySecureSettings>(); };
}

void TestTranslations::cleanup()
{
    // Layout direction, default locale and Qt's own translators belong to the application, not to
    // Translations. Loading English takes the normal path that sets them back, so a right-to-left
    // row does not leak into the next test.
    QCoro::waitFor(Translations::load(QStringLiteral("en")));
    TranslationsAccess::reset();
    Translations::preferredLocales() = m_platformLocales;
    // The replaced function may have captured a test's store, and assigning over it lets go of
    // that reference too.
    Translations::secureSettingsFactory() = m_platformFactory;
}

void TestTranslations::writeAsset(const QString &code, const QByteArray &content)
{
    QFile file(m_assets.filePath(code + QStringLiteral(".json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Catches an error, reported as -1, as well as a short write, which would leave cut-off JSON
    // and make later tests fail for the wrong reason. The file is closed when it goes out of
    // scope.
    QCOMPARE(file.write(content), content.size());
}

void TestTranslations::hookStartsAsFillPlaceholders()
{
    QVERIFY(m_hookWasFillPlaceholders);
}

void TestTranslations::fillPlaceholders_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<ValueMap>("values");
    QTest::addColumn<QString>("expected");

    QTest::newRow("two placeholders") << "Imported {n} {what}."
        << ValueMap{{QStringLiteral("n"), 3}, {QStringLiteral("what"), "customers"}} << "Imported 3 customers.";
    QTest::newRow("every occurrence") << "{a} and {a}" << ValueMap{{QStringLiteral("a"), "x"}} << "x and x";
    // Values are filled in the order they are listed, each into the result of the one before:
    // "{a}" becomes "{b}!", then b turns that into "x!".
    QTest::newRow("value holding a later placeholder is filled")
        << "{a}" << ValueMap{{QStringLiteral("a"), "{b}!"}, {QStringLiteral("b"), "x"}} << "x!";
    // The same values in the other order: b finds nothing to fill in "{a}", then a brings in
    // "{b}!" and no later step looks at it. ValueMap must keep its order for these two rows to
    // differ.
    QTest::newRow("value holding an earlier placeholder stays")
        << "{a}" << ValueMap{{QStringLiteral("b"), "x"}, {QStringLiteral("a"), "{b}!"}} << "{b}!";
    // The text form keeps the decimal of a floating value, where QString::number would give
    // "1500".
    QTest::newRow("floating value by its text form") << "{v}" << ValueMap{{QStringLiteral("v"), 1500.0}} << "1500.0";
    QTest::newRow("boolean value") << "{v}" << ValueMap{{QStringLiteral("v"), false}} << "false";
    // A null value counts as given and empties its placeholder, unlike a value that is missing,
    // which leaves the placeholder standing in the next row.
    QTest::newRow("none value is empty") << "[{v}]" << ValueMap{{QStringLiteral("v"), nullptr}} << "[]";
    QTest::newRow("placeholder without value stays") << "Delete this {what}?" << ValueMap{} << "Delete this {what}?";
    QTest::newRow("unused value") << "Save" << ValueMap{{QStringLiteral("n"), 1}} << "Save";
}

void TestTranslations::fillPlaceholders()
{
    QFETCH(QString, text);
    QFETCH(ValueMap, values);
    QFETCH(QString, expected);
    QCOMPARE(kestrum::fillPlaceholders(text, values), expected);
}

void TestTranslations::translate_data()
{
    QTest::addColumn<PhraseTable>("table");
    QTest::addColumn<QString>("text");
    QTest::addColumn<ValueMap>("values");
    QTest::addColumn<QString>("expected");

    const ValueMap imported{{QStringLiteral("n"), 3}, {QStringLiteral("what"), "Kunden"}};
    const PhraseTable rates{{QStringLiteral("Installment {n}"), QStringLiteral("Rate {n}")},
                            {QStringLiteral("Save"), QStringLiteral("Speichern")}};

    QTest::newRow("no table fills placeholders") << PhraseTable{} << "Imported {n} {what}."
        << ValueMap{{QStringLiteral("n"), 3}, {QStringLiteral("what"), "customers"}} << "Imported 3 customers.";
    QTest::newRow("no table leaves numbers alone") << PhraseTable{} << "Installment 3" << ValueMap{} << "Installment 3";
    QTest::newRow("known phrase") << rates << "Save" << ValueMap{} << "Speichern";
    QTest::newRow("translation filled from values")
        << PhraseTable{{QStringLiteral("Imported {n} {what}."), QStringLiteral("{what}: {n} importiert.")}}
        << "Imported {n} {what}." << imported << "Kunden: 3 importiert.";
    QTest::newRow("unknown phrase stays English") << rates << "Cancel" << ValueMap{} << "Cancel";
    // "Installment 3" has no entry, so its number is swapped for {n}. "Installment {n}" is found
    // and gives "Rate {n}", and the 3 goes back in to make "Rate 3".
    QTest::newRow("number rule") << rates << "Installment 3" << ValueMap{} << "Rate 3";
    QTest::newRow("number put back at every {n}")
        << PhraseTable{{QStringLiteral("Installment {n}"), QStringLiteral("{n}. Rate ({n})")}}
        << "Installment 12" << ValueMap{} << "12. Rate (12)";
    // With the number swapped out there is still no entry, so the text comes back exactly as
    // given, leading zeros included.
    QTest::newRow("account number without entry unchanged") << rates << "ACC-0001" << ValueMap{} << "ACC-0001";
    // The number has to be taken with its comma and point. Stopping at the comma would look up
    // "{n},250.50 collected today" and find nothing.
    QTest::newRow("grouped number with decimals taken whole")
        << PhraseTable{{QStringLiteral("{n} collected today"), QStringLiteral("{n} heute eingenommen")}}
        << "1,250.50 collected today" << ValueMap{} << "1,250.50 heute eingenommen";
    // The key looked up is "Page {n} of 5". Replacing both numbers would ask for "Page {n} of
    // {n}", which this table does not have.
    QTest::newRow("only the first number is replaced")
        << PhraseTable{{QStringLiteral("Page {n} of 5"), QStringLiteral("Seite {n} von 5")}}
        << "Page 2 of 5" << ValueMap{} << "Seite 2 von 5";
    // A caller that passes values has its own placeholders, so just the exact text is looked up,
    // even when no value is called n. The text has no entry of its own and stays English.
    QTest::newRow("values turn the number rule off") << rates << "Installment 3"
        << ValueMap{{QStringLiteral("what"), "x"}} << "Installment 3";
    QTest::newRow("exact entry before number rule")
        << PhraseTable{{QStringLiteral("Installment 3"), QStringLiteral("Dritte Rate")},
                       {QStringLiteral("Installment {n}"), QStringLiteral("Rate {n}")}}
        << "Installment 3" << ValueMap{} << "Dritte Rate";
}

void TestTranslations::translate()
{
    QFETCH(PhraseTable, table);
    QFETCH(QString, text);
    QFETCH(ValueMap, values);
    QFETCH(QString, expected);

    // Rows without a table run as English, the others as German, whatever language their texts are
    // in.
    TranslationsAccess::setTable(table.isEmpty() ? QStringLiteral("en") : QStringLiteral("de"), table);
    QCOMPARE(kestrum::tr(text, values), expected);
    // The free function and the static method must agree for every row, so neither may gain a rule
    // the other lacks.
    QCOMPARE(Translations::translate(text, values), expected);
}

void TestTranslations::languageTable_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("nativeName");
    QTest::addColumn<bool>("rtl");

    // The order is part of the expectation, since each row is compared by its index: English
    // first, then the rest sorted by code. A new language needs its row at the right place here
    // and the count in languageTable raised.
    const struct {
        const char *code;
        const char *nativeName;
        bool rtl;
    } expected[] = {
        {"en", "English", false}, {"ar", "العربية", true}, {"bn", "বাংলা", false},
        {"de", "Deutsch", false}, {"es", "Español", false}, {"fr", "Français", false},
        {"hi", "हिन्दी", false}, {"id", "Bahasa Indonesia", false}, {"ja", "日本語", false},
        {"ko", "한국어", false}, {"pt", "Português", false}, {"ru", "Русский", false},
        {"sw", "Kiswahili", false}, {"tr", "Türkçe", false}, {"ur", "اردو", true},
        {"vi", "Tiếng Việt", false}, {"zh", "中文", false},
    };
    int index = 0;
    for (const auto &language : expected) {
        QTest::newRow(language.code) << index++ << QString::fromUtf8(language.code)
                                     << QString::fromUtf8(language.nativeName) << language.rtl;
    }
}

void TestTranslations::languageTable()
{
    QFETCH(int, index);
    QFETCH(QString, code);
    QFETCH(QString, nativeName);
    QFETCH(bool, rtl);

    // The rows alone would not notice an extra language at the end. The check also comes before
    // at(), so the index below is within range.
    QCOMPARE(Language::all().size(), size_t(17));
    const Language &language = Language::all().at(size_t(index));
    QCOMPARE(language.code, code);
    QCOMPARE(language.nativeName, nativeName);
    QCOMPARE(language.rtl, rtl);
}

void TestTranslations::byCode_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("expected");

    QTest::newRow("supported") << "ur" << "ur";
    QTest::newRow("unsupported gives English") << "xx" << "en";
    QTest::newRow("empty gives English") << "" << "en";
    // Case is not folded: "AR" is not "ar" and falls back to English like any unknown code.
    QTest::newRow("codes are compared exactly") << "AR" << "en";
}

void TestTranslations::byCode()
{
    QFETCH(QString, code);
    QFETCH(QString, expected);
    QCOMPARE(Language::byCode(code).code, expected);
}

void TestTranslations::loadKeepsNonEmptyTextMembers()
{
    QCoro::waitFor(Translations::load(QStringLiteral("de")));

    QCOMPARE(Translations::instance().currentLanguage(), QStringLiteral("de"));
    QCOMPARE(kestrum::tr(QStringLiteral("Save")), QStringLiteral("Speichern"));
    // The asset holds "Installment {n}" and not this text, so the number rule has to work on a
    // loaded table too.
    QCOMPARE(kestrum::tr(QStringLiteral("Installment 4")), QStringLiteral("Rate 4"));
    // These keys are all in the asset, yet tr has to return the key itself. Accepting the empty
    // text would show a blank label in place of an English one.
    for (const char *ignored : {"Empty", "Count", "Flag", "Nested", "Nothing"})
        QCOMPARE(kestrum::tr(QString::fromLatin1(ignored)), QString::fromLatin1(ignored));
}

void TestTranslations::loadWithoutUsableTableShowsEnglishUnderTheCode_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QLocale::Language>("locale");

    // Each code is a supported language, so what fails is its table and not the choice. An unknown
    // code behaves differently, see loadOfUnsupportedCodeIsEnglish.
    QTest::newRow("asset missing") << "fr" << QLocale::French;
    QTest::newRow("asset not JSON") << "ru" << QLocale::Russian;
    QTest::newRow("asset not an object") << "tr" << QLocale::Turkish;
}

void TestTranslations::loadWithoutUsableTableShowsEnglishUnderTheCode()
{
    QFETCH(QString, code);
    QFETCH(QLocale::Language, locale);

    // A table loaded before must not linger.
    QCoro::waitFor(Translations::load(QStringLiteral("de")));
    QCoro::waitFor(Translations::load(code));

    // The choice stands under its own code and the locale follows it, so dates and numbers take
    // that language's form. The phrases alone fall back to English.
    QCOMPARE(Translations::instance().currentLanguage(), code);
    QCOMPARE(kestrum::tr(QStringLiteral("Save")), QStringLiteral("Save"));
    QCOMPARE(kestrum::tr(QStringLiteral("Installment 4")), QStringLiteral("Installment 4"));
    QCOMPARE(QLocale().language(), locale);
}

void TestTranslations::loadOfUnsupportedCodeIsEnglish()
{
    // Leaves English first. Otherwise the checks below would hold even if the second load did
    // nothing.
    QCoro::waitFor(Translations::load(QStringLiteral("de")));
    QCoro::waitFor(Translations::load(QStringLiteral("xx")));

    QCOMPARE(Translations::instance().currentLanguage(), QStringLiteral("en"));
    QCOMPARE(kestrum::tr(QStringLiteral("Save")), QStringLiteral("Save"));
}

void TestTranslations::languageChangedOnlyWhenCodeChanges()
{
    QSignalSpy changes(&Translations::instance(), &Translations::languageChanged);

    QCoro::waitFor(Translations::load(QStringLiteral("en")));
    QCoro::waitFor(Translations::load(QStringLiteral("de")));
    QCoro::waitFor(Translations::load(QStringLiteral("de")));
    QCoro::waitFor(Translations::load(QStringLiteral("xx")));

    // Traced through the four loads: English is already current and stays silent, German signals,
    // German again stays silent, and "xx" resolves to English and signals. The argument is the
    // resolved code, never "xx".
    QCOMPARE(changes.size(), 2);
    QCOMPARE(changes.at(0).at(0).toString(), QStringLiteral("de"));
    QCOMPARE(changes.at(1).at(0).toString(), QStringLiteral("en"));
}

void TestTranslations::laterLoadWinsOverSlowerEarlierOne()
{
    // German is read from its asset in the background; English needs no
    // asset and is in place at once. The German table must not arrive late
    // and replace the later choice.
    QCoro::Task<> german = Translations::load(QStringLiteral("de"));
    QCoro::waitFor(Translations::load(QStringLiteral("en")));
    // Waiting for the overtaken load as well gives its result every chance to arrive before the
    // checks. Without this the test could pass simply by ending too soon.
    QCoro::waitFor(german);

    QCOMPARE(Translations::instance().currentLanguage(), QStringLiteral("en"));
    QCOMPARE(kestrum::tr(QStringLiteral("Save")), QStringLiteral("Save"));
}

void TestTranslations::loadSetsLayoutDirectionAndLocale_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::addColumn<QLocale::Language>("locale");

    // None of the first four languages has an asset in the test folder, so direction and locale
    // must come from the language itself and not from a loaded table.
    QTest::newRow("Arabic") << "ar" << Qt::RightToLeft << QLocale::Arabic;
    QTest::newRow("Urdu") << "ur" << Qt::RightToLeft << QLocale::Urdu;
    QTest::newRow("Bengali") << "bn" << Qt::LeftToRight << QLocale::Bangla;
    QTest::newRow("Chinese") << "zh" << Qt::LeftToRight << QLocale::Chinese;
    QTest::newRow("English") << "en" << Qt::LeftToRight << QLocale::English;
}

void TestTranslations::loadSetsLayoutDirectionAndLocale()
{
    QFETCH(QString, code);
    QFETCH(Qt::LayoutDirection, direction);
    QFETCH(QLocale::Language, locale);

    // Start from the opposite direction so the load has to set it.
    QGuiApplication::setLayoutDirection(direction == Qt::RightToLeft ? Qt::LeftToRight : Qt::RightToLeft);
    QCoro::waitFor(Translations::load(code));

    QCOMPARE(QGuiApplication::layoutDirection(), direction);
    QCOMPARE(QLocale().language(), locale);
}

void TestTranslations::loadReplacesToolkitTranslations()
{
    const QString qtTranslations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!QFile::exists(qtTranslations + QStringLiteral("/qtbase_de.qm")))
        QSKIP("Qt's German translations are not installed");
    // Asks Qt with its own context and source text, past the program's phrase tables, so the
    // answer shows which Qt translator is installed at the time of each call.
    const auto cancel = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };

    QCoro::waitFor(Translations::load(QStringLiteral("de")));
    QCOMPARE(cancel(), QStringLiteral("Abbrechen"));

    // Qt has no Swahili texts: the German ones go and nothing replaces them.
    QCoro::waitFor(Translations::load(QStringLiteral("sw")));
    QCOMPARE(cancel(), QStringLiteral("Cancel"));

    // Goes to English from German as well, because English loads no phrase asset and could skip
    // removing the Qt translator on that shorter path.
    QCoro::waitFor(Translations::load(QStringLiteral("de")));
    QCoro::waitFor(Translations::load(QStringLiteral("en")));
    QCOMPARE(cancel(), QStringLiteral("Cancel"));
}

void TestTranslations::labelInSentence_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("expected");

    QTest::newRow("English") << "en" << "customer";
    // The word is translated first and then fitted to the sentence: "Customer" gives "Cliente",
    // then "cliente". German stops after the first step and keeps "Kunde".
    QTest::newRow("Spanish lower-cases") << "es" << "cliente";
    QTest::newRow("German keeps the capital of a noun") << "de" << "Kunde";
    // There is no French asset, so the English word stays, and it is lower-cased because French is
    // not a language that capitalises nouns.
    QTest::newRow("language without its table") << "fr" << "customer";
}

void TestTranslations::labelInSentence()
{
    QFETCH(QString, code);
    QFETCH(QString, expected);

    QCoro::waitFor(Translations::load(code));

    QCOMPARE(kestrum::labelInSentence(QStringLiteral("Customer")), expected);
}

void TestTranslations::systemLanguage_data()
{
    QTest::addColumn<QStringList>("preferred");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no locales") << QStringList{} << "en";
    // "nl" is not supported and is passed over. "in" is the old code for Indonesian and has to be
    // read as "id" before the language table is asked.
    QTest::newRow("Dutch then retired Indonesian code") << QStringList{"nl", "in"} << "id";
    QTest::newRow("regional Dutch then Indonesian") << QStringList{"nl-NL", "in-ID"} << "id";
    QTest::newRow("first supported wins") << QStringList{"ar-EG", "en-US"} << "ar";
    QTest::newRow("Brazilian Portuguese") << QStringList{"pt-BR"} << "pt";
    QTest::newRow("script and region") << QStringList{"zh-Hans-CN"} << "zh";
    QTest::newRow("unsupported languages only") << QStringList{"nl-NL", "sv-SE"} << "en";
    QTest::newRow("C locale skipped") << QStringList{"C", "ur-PK"} << "ur";
    // The retired code stands for Hebrew, which the language table does not hold, so mapping old
    // codes must not make a language count as supported.
    QTest::newRow("retired Hebrew code is not supported") << QStringList{"iw"} << "en";
}

void TestTranslations::systemLanguage()
{
    QFETCH(QStringList, preferred);
    QFETCH(QString, expected);
    // Captured by value, since the function stays installed until cleanup(), after this test's
    // locals are gone.
    Translations::preferredLocales() = [preferred] { return preferred; };
    QCOMPARE(Translations::systemLanguage(), expected);
}

void TestTranslations::systemLanguageIsEnglishWhenPlatformFails()
{
    // The return type is spelled out because a body that only throws would be deduced as void and
    // would not fit the function type.
    Translations::preferredLocales() = []() -> QStringList { throw std::runtime_error("no locales"); };
    QCOMPARE(Translations::systemLanguage(), QStringLiteral("en"));
    // Calling an empty std::function throws std::bad_function_call, so this case also has to end
    // in English rather than reach the caller.
    Translations::preferredLocales() = nullptr;
    QCOMPARE(Translations::systemLanguage(), QStringLiteral("en"));
}

// How the secure storage behaves in a row: it answers, it reports a failed read, it throws on a
// read, or the factory returns no storage at all.
enum class Storage { Working, ReadsFail, ReadsThrow, Absent };
// Lets Qt Test carry the enum through a data column and QFETCH.
Q_DECLARE_METATYPE(Storage)

void TestTranslations::initPicksSavedOrSystemLanguage_data()
{
    QTest::addColumn<Storage>("storage");
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QStringList>("preferred");
    QTest::addColumn<QString>("expected");

    QTest::newRow("saved choice") << Storage::Working << "ja" << QStringList{"fr-FR"} << "ja";
    QTest::newRow("nothing saved takes system") << Storage::Working << "" << QStringList{"nl-NL", "in-ID"} << "id";
    // A saved code beats the system even when it is not supported: "xx" resolves to English and
    // not to the system's French.
    QTest::newRow("unsupported saved code is English") << Storage::Working << "xx" << QStringList{"fr-FR"} << "en";
    // The store does hold "ja", but a read that fails or throws counts as nothing saved. Start-up
    // then takes the system's French instead of stopping.
    QTest::newRow("failing read takes system") << Storage::ReadsFail << "ja" << QStringList{"fr-FR"} << "fr";
    QTest::newRow("throwing read takes system") << Storage::ReadsThrow << "ja" << QStringList{"fr-FR"} << "fr";
    QTest::newRow("no secure storage takes system") << Storage::Absent << "" << QStringList{"fr-FR"} << "fr";
    QTest::newRow("no supported system language") << Storage::Working << "" << QStringList{"sv-SE"} << "en";
}

void TestTranslations::initPicksSavedOrSystemLanguage()
{
    QFETCH(Storage, storage);
    QFETCH(QString, saved);
    QFETCH(QStringList, preferred);
    QFETCH(QString, expected);

    auto secure = std::make_shared<MemorySecureSettings>();
    // An empty column means that the key is absent from the store, not that an empty text is saved
    // under it.
    if (!saved.isEmpty())
        secure->values.insert(QStringLiteral("kx.lang.v1"), saved);
    secure->failReads = storage == Storage::ReadsFail;
    secure->throwOnRead = storage == Storage::ReadsThrow;
    Translations::secureSettingsFactory() = [storage, secure]() -> std::shared_ptr<SecureSettings> {
        return storage == Storage::Absent ? nullptr : secure;
    };
    Translations::preferredLocales() = [preferred] { return preferred; };

    // The menu stays off until start-up has picked a language, so this check has to come before
    // init() and its counterpart after it.
    QVERIFY(!languageMenuEnabled());
    QCoro::waitFor(Translations::init());

    QCOMPARE(Translations::instance().currentLanguage(), expected);
    QVERIFY(languageMenuEnabled());
    QCOMPARE(Translations::instance().secureSettings() != nullptr, storage != Storage::Absent);
    // Start-up reads the choice; it never writes one.
    QCOMPARE(secure->writeCount, 0);
    if (expected == QStringLiteral("ja"))
        QCOMPARE(kestrum::tr(QStringLiteral("Save")), QStringLiteral("保存"));
}

void TestTranslations::setLanguageSavesResolvedCode_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("saved");

    QTest::newRow("supported") << "de" << "de";
    // The resolved code is what gets stored. Saving "xx" as given would leave a code in the store
    // that no language has.
    QTest::newRow("unsupported saves English") << "xx" << "en";
    QTest::newRow("missing asset still saved") << "fr" << "fr";
}

void TestTranslations::setLanguageSavesResolvedCode()
{
    QFETCH(QString, code);
    QFETCH(QString, saved);

    auto secure = std::make_shared<MemorySecureSettings>();
    Translations::secureSettingsFactory() = [secure] { return secure; };
    // Start-up is what takes the store from the factory. Without it setLanguage would have nowhere
    // to save, as setLanguageWithoutSecureStorageOnlyLoads shows.
    QCoro::waitFor(Translations::init());

    QCoro::waitFor(Translations::setLanguage(code));

    QCOMPARE(Translations::instance().currentLanguage(), saved);
    QCOMPARE(secure->values.value(QStringLiteral("kx.lang.v1")), saved);
}

void TestTranslations::setLanguageIgnoresFailingWrite()
{
    auto secure = std::make_shared<MemorySecureSettings>();
    secure->failWrites = true;
    Translations::secureSettingsFactory() = [secure] { return secure; };
    QCoro::waitFor(Translations::init());

    QCoro::waitFor(Translations::setLanguage(QStringLiteral("de")));

    // Exactly one attempt: the failed write is not tried again, and the checks below show that it
    // does not undo the load either.
    QCOMPARE(secure->writeCount, 1);
    QCOMPARE(Translations::instance().currentLanguage(), QStringLiteral("de"));
    QCOMPARE(kestrum::tr(QStringLiteral("Save")), QStringLiteral("Speichern"));
}

void TestTranslations::startUpDoesNotWaitForALateSavedChoice_data()
{
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("afterAnswer");
    QTest::newRow("a saved choice takes over") << "ja" << "ja";
    QTest::newRow("nothing saved: the system's stays") << "" << "fr";
}

void TestTranslations::startUpDoesNotWaitForALateSavedChoice()
{
    QFETCH(QString, saved);
    QFETCH(QString, afterAnswer);
    // A locked keyring: the read answers only once the user unlocks it.
    auto secure = std::make_shared<MemorySecureSettings>();
    if (!saved.isEmpty())
        secure->values.insert(QStringLiteral("kx.lang.v1"), saved);
    secure->holdReads = true;
    Translations::secureSettingsFactory() = [secure] { return secure; };
    Translations::preferredLocales() = [] { return QStringList{QStringLiteral("fr-FR")}; };
    QSignalSpy changes(&Translations::instance(), &Translations::languageChanged);

    // Start-up ends while the keyring still holds the read.
    QVERIFY(startUpEnds());
    // One read is still waiting, so start-up ended on the system's French without dropping the
    // question.
    QCOMPARE(secure->heldReads(), 1);
    QCOMPARE(Translations::instance().currentLanguage(), QStringLiteral("fr"));
    QVERIFY(languageMenuEnabled());

    secure->answerHeldReads();
    // The answer resumes its coroutine through the event loop, so these checks poll instead of
    // comparing at once.
    QTRY_COMPARE(secure->heldReads(), 0);
    QTRY_COMPARE(Translations::instance().currentLanguage(), afterAnswer);
    // French at start-up is the first change. A saved "ja" adds a second one, while an empty
    // answer must not signal French again.
    QCOMPARE(changes.count(), afterAnswer == QLatin1String("fr") ? 1 : 2);
    if (afterAnswer == QLatin1String("ja"))
        QCOMPARE(kestrum::tr(QStringLiteral("Save")), QStringLiteral("保存"));
    // Reading the choice never writes one.
    QCOMPARE(secure->writeCount, 0);
}

void TestTranslations::aChoiceMadeBeforeTheLateAnswerStands()
{
    auto secure = std::make_shared<MemorySecureSettings>();
    secure->values.insert(QStringLiteral("kx.lang.v1"), QStringLiteral("ja"));
    secure->holdReads = true;
    Translations::secureSettingsFactory() = [secure] { return secure; };
    QVERIFY(startUpEnds());
    // init() installed an empty list of locales, so start-up without an answer settles on English.
    QCOMPARE(Translations::instance().currentLanguage(), QStringLiteral("en"));

    // Just the reads are held back, so the write of the user's choice goes through while the
    // start-up read is still open.
    QCoro::waitFor(Translations::setLanguage(QStringLiteral("de")));
    secure->answerHeldReads();
    QTRY_COMPARE(secure->heldReads(), 0);
    QTest::qWait(20); // any load the answer would start has run by now
    QCOMPARE(Translations::instance().currentLanguage(), QStringLiteral("de"));
    // The store began with "ja". The late answer may neither switch the language back nor put the
    // old code over the new one.
    QCOMPARE(secure->values.value(QStringLiteral("kx.lang.v1")), QStringLiteral("de"));
}

void TestTranslations::aFailedWriteOfTheChoiceIsToldOnce()
{
    auto secure = std::make_shared<MemorySecureSettings>();
    Translations::secureSettingsFactory() = [secure] { return secure; };
    QCoro::waitFor(Translations::init());
    QSignalSpy notKept(&Translations::instance(), &Translations::languageChoiceNotKept);

    QCoro::waitFor(Translations::setLanguage(QStringLiteral("de")));
    // A write that succeeds stays silent, so the single signal counted below belongs to the failed
    // one.
    QCOMPARE(notKept.count(), 0);
    secure->failWrites = true;
    QCoro::waitFor(Translations::setLanguage(QStringLiteral("ja")));
    QCOMPARE(notKept.count(), 1);
    // The choice holds for this run.
    QCOMPARE(Translations::instance().currentLanguage(), QStringLiteral("ja"));
    // The failed write leaves the last stored choice in place: the run shows Japanese while the
    // store still says German.
    QCOMPARE(secure->values.value(QStringLiteral("kx.lang.v1")), QStringLiteral("de"));
}

void TestTranslations::setLanguageWithoutSecureStorageOnlyLoads()
{
    // Before start-up there is no secure storage to save into.
    QCoro::waitFor(Translations::setLanguage(QStringLiteral("de")));
    QCOMPARE(Translations::instance().currentLanguage(), QStringLiteral("de"));
    QCOMPARE(kestrum::tr(QStringLiteral("Save")), QStringLiteral("Speichern"));
}

// Needs a GUI application object, since layout direction is a property of QGuiApplication.
QTEST_MAIN(TestTranslations)
#include "tst_translations.moc"
