// The reader of pull pages and blob plaintexts against the values the
// general JSON reader builds of the same texts: the same answers accepted,
// the same items, blobs, deletions and members, the same keys and contents.
#include "sync/pull_page_reader.h"

#include "core/json/json_reader.h"

#include <QTest>

using namespace kestrum;

// Qt Test runs each test once for every row of the function with the same name plus _data. A
// renamed test must take its _data function along, or it loses its rows.
class TestPullPageReader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pageReadsAsTheTreeOfIt_data();
    void pageReadsAsTheTreeOfIt();
    void plaintextReadsAsTheTreeOfIt_data();
    void plaintextReadsAsTheTreeOfIt();
};

// Rows hold input alone. What to expect is worked out from parseJson in the test, so a new row
// needs no result written by hand, and malformed answers can stand beside good ones.
void TestPullPageReader::pageReadsAsTheTreeOfIt_data()
{
    QTest::addColumn<QByteArray>("answer");
    // The brackets sit inside the outer object, the items array and the item, which adds three
    // levels: nested(510) reaches a depth of 513 and nested(511) one of 514. The two rows at the
    // end must stay on either side of the bound the general reader keeps.
    const auto nested = [](int levels) {
        return QByteArray(R"({"items":[{"blob":"QUJD","k":)") + QByteArray(levels, '[') + QByteArray(levels, ']')
               + "}]}";
    };
    QTest::newRow("a page") << QByteArray(R"({"items":[{"k":"a1","rev":1,"del":false,"blob":"QUJD"}],"seq":9,"more":true})");
    QTest::newRow("empty items") << QByteArray(R"({"items":[],"more":false})");
    QTest::newRow("no items") << QByteArray(R"({"more":false})");
    QTest::newRow("items an object") << QByteArray(R"({"items":{"a":1}})");
    // Whichever list the tree keeps for a repeated name, the reader must keep the same one,
    // without items left over from the other. The next row does this with a null in second place.
    QTest::newRow("items repeated") << QByteArray(R"({"items":[{"blob":"QQ=="}],"items":[{"blob":"Qg=="},3]})");
    QTest::newRow("items repeated, last null") << QByteArray(R"({"items":[{"blob":"QQ=="}],"items":null})");
    QTest::newRow("elements of every kind") << QByteArray(R"({"items":[1,"x",null,true,[{"blob":"QQ=="}],{}]})");
    QTest::newRow("blob of every kind")
        << QByteArray(R"({"items":[{"blob":12},{"blob":1.5e3},{"blob":null},{"blob":true},{"blob":[1]},{"blob":{"a":"b"}}]})");
    QTest::newRow("blob and del repeated") << QByteArray(R"({"items":[{"blob":"QQ==","del":true,"blob":"Qg==","del":false}]})");
    QTest::newRow("del of every kind") << QByteArray(R"({"items":[{"del":1},{"del":"true"},{"del":true},{"del":null}]})");
    // The names decode to items, blob, del and seq, so a reader that compares raw bytes with the
    // plain names would miss them.
    QTest::newRow("escaped names") << QByteArray(R"({"\u0069tems":[{"bl\u006fb":"QQ==","\u0064el":true}],"s\u0065q":"7"})");
    // Decodes to "QQ/==", so the blob cannot be handed on as the bytes between its quotes.
    QTest::newRow("escaped blob") << QByteArray(R"({"items":[{"blob":"Q\u0051\/\u003d\u003d"}]})");
    // Half of a surrogate pair has no UTF-8 form, yet both readers must arrive at the same text or
    // both refuse it.
    QTest::newRow("blob with a lone surrogate") << QByteArray(R"({"items":[{"blob":"Q\ud800Q"}]})");
    QTest::newRow("blob not ASCII") << QByteArray("{\"items\":[{\"blob\":\"Q\xc3\xa9Q\"}]}");
    QTest::newRow("white space everywhere") << QByteArray(" \r\n\t{ \"items\" : [ { \"blob\" : \"QQ==\" } ] , \"more\" : true } \n");
    // Too large for a 64-bit integer; the seq read must still equal the value in the tree.
    QTest::newRow("a large number") << QByteArray(R"({"items":[],"seq":123456789012345678901234567890})");
    QTest::newRow("verifier repeated") << QByteArray(R"({"items":[],"verifier":"a","verifier":{"b":[1,2]}})");
    QTest::newRow("truncated") << QByteArray(R"({"items":[{"blob":"QQ=="}],"more":tr)");
    QTest::newRow("text after the object") << QByteArray(R"({"items":[]} {})");
    QTest::newRow("an array") << QByteArray(R"([{"items":[]}])");
    QTest::newRow("a text") << QByteArray(R"("items")");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("a byte order mark") << QByteArray("\xEF\xBB\xBF{\"items\":[]}");
    QTest::newRow("not UTF-8") << QByteArray("{\"items\":[],\"x\":\"\xff\"}");
    QTest::newRow("a bad escape") << QByteArray(R"({"items":[{"k":"\x"}]})");
    QTest::newRow("a bad number") << QByteArray(R"({"items":[{"rev":-}]})");
    QTest::newRow("a trailing comma") << QByteArray(R"({"items":[{"blob":"QQ=="},]})");
    QTest::newRow("nested to the bound") << nested(510);
    QTest::newRow("nested beyond the bound") << nested(511);
}

void TestPullPageReader::pageReadsAsTheTreeOfIt()
{
    QFETCH(QByteArray, answer);
    const std::optional<Value> tree = parseJson(answer);
    // An answer counts as a page when it parses, is an object and has a list under items. Other
    // members may be missing.
    const bool expected = tree && tree->isMap() && tree->map().value(QStringLiteral("items")).isList();

    PullPageReader reader;
    QCOMPARE(reader.read(answer), expected);
    if (!expected) {
        // A refused answer must leave no items behind, even if some were complete before the
        // error: the "truncated" row breaks off after a whole item.
        QVERIFY(reader.items().empty());
        return;
    }
    const ValueMap &members = tree->map();
    // Compares presence before value, so a member that is absent and one that is present as null
    // are told apart. The last test also guards the dereference of built.
    const auto sameMember = [&members](const std::optional<Value> &read, const char *name) {
        const Value *built = members.find(QString::fromLatin1(name));
        return read.has_value() == (built != nullptr) && (!built || *read == *built);
    };
    QVERIFY(sameMember(reader.verifier(), "verifier"));
    QVERIFY(sameMember(reader.seq(), "seq"));
    QVERIFY(sameMember(reader.more(), "more"));
    const ValueList &elements = members.value(QStringLiteral("items")).list();
    // Elements that are not objects count too, so that the indices below line up. In "elements of
    // every kind" there are six elements, of which only the last is an object.
    QCOMPARE(reader.items().size(), elements.size());
    for (size_t i = 0; i < elements.size(); ++i) {
        const PullPageReader::Item &item = reader.items()[i];
        const Value &element = elements[i];
        QCOMPARE(item.isObject, element.isMap());
        if (!element.isMap())
            continue;
        // The tree's own toBool settles what 1, "true" or null mean for del, and the reader has to
        // agree with that conversion.
        QCOMPARE(item.deleted, element.map().value(QStringLiteral("del")).toBool());
        const Value *blob = element.map().find(QStringLiteral("blob"));
        QCOMPARE(item.blobIsText, blob && blob->isText());
        // A text blob is compared through its UTF-8 bytes, any other kind through the text form of
        // its value. An absent blob must give an empty form.
        if (item.blobIsText)
            QCOMPARE(QString::fromUtf8(item.blobUtf8.data(), qsizetype(item.blobUtf8.size())), blob->textForm());
        else
            QCOMPARE(item.blobForm, blob ? blob->textForm() : QString());
    }
}

// The flag is written by hand, because false does not mean bad JSON: the rows with unicode escapes
// or another member are valid, but the reader declines them and leaves them to a general parse.
void TestPullPageReader::plaintextReadsAsTheTreeOfIt_data()
{
    QTest::addColumn<QByteArray>("plaintext");
    QTest::addColumn<bool>("readWithoutTree");
    QTest::newRow("as written") << QByteArray(R"({"key":"customers/c1","json":"{\"name\":\"Ayesha \\\"A\\\"\"}"})") << true;
    QTest::newRow("long texts")
        << QByteArray(R"({"key":"customers/a-rather-long-identifier-0123456789","json":"{\"name\":\"Customer number 12345 with a long name\",\"phone\":\"0300-1234567\",\"note\":\"a\\\\b\"}"})")
        << true;
    // Mixes two-byte, three-byte and four-byte UTF-8 sequences with one short escape between them,
    // so positions in bytes and in characters drift apart.
    QTest::newRow("long texts not ASCII")
        << QByteArray("{\"key\":\"k/\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\",\"json\":\"\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\\n\xf0\x9f\x98\x80\xf0\x9f\x98\x80\"}")
        << true;
    QTest::newRow("a deletion") << QByteArray(R"({"key":"customers/c1","json":null})") << true;
    // The key decodes to "a/b", a tab and "c"; the json text holds the eight short escapes of
    // JSON, one after another.
    QTest::newRow("short escapes") << QByteArray(R"({"key":"a\/b\tc","json":"\b\f\n\r\t\/\\\""})") << true;
    QTest::newRow("not ASCII") << QByteArray("{\"key\":\"customers/\xc3\xa9\",\"json\":\"{\\\"n\\\":\\\"\xe2\x82\xac\\\"}\"}")
                               << true;
    // The mark is part of the key here. A conversion that strips a leading byte order mark would
    // give "k/1" and fail the comparison with the tree.
    QTest::newRow("a leading U+FEFF in the key") << QByteArray("{\"key\":\"\xEF\xBB\xBFk/1\",\"json\":\"{}\"}") << true;
    QTest::newRow("white space") << QByteArray(R"( {"key" : "k/1", "json":"{}"} )") << true;
    QTest::newRow("members the other way") << QByteArray(R"({"json":"{}","key":"k/1"})") << true;
    QTest::newRow("key repeated") << QByteArray(R"({"key":"k/1","key":"k/2","json":"{}"})") << true;
    QTest::newRow("json repeated, last null") << QByteArray(R"({"key":"k/1","json":"{}","json":null})") << true;
    QTest::newRow("unicode escapes") << QByteArray(R"({"key":"k\u002f1","json":"{\"n\":\"\u00e9\"}"})") << false;
    QTest::newRow("another member") << QByteArray(R"({"key":"k/1","json":"{}","rev":1})") << false;
    QTest::newRow("key a number") << QByteArray(R"({"key":1,"json":"{}"})") << false;
    QTest::newRow("json a number") << QByteArray(R"({"key":"k/1","json":1})") << false;
    QTest::newRow("no json") << QByteArray(R"({"key":"k/1"})") << false;
    QTest::newRow("no key") << QByteArray(R"({"json":"{}"})") << false;
    QTest::newRow("a control character") << QByteArray("{\"key\":\"k/1\",\"json\":\"a\x01\"}") << false;
    QTest::newRow("a control character far in") << QByteArray("{\"key\":\"k/1\",\"json\":\"abcdefghijklm\x1fnopqrstuvwxyz\"}")
                                                << false;
    QTest::newRow("a quote far in never closed") << QByteArray(R"({"key":"k/1","json":"abcdefghijklmnopqrstuvwxyz)") << false;
    QTest::newRow("a bad escape") << QByteArray(R"({"key":"k/1","json":"\q"})") << false;
    QTest::newRow("a key not UTF-8") << QByteArray("{\"key\":\"k/\xff\",\"json\":\"{}\"}") << false;
    // The byte c3 announces a two-byte sequence, but a backslash follows instead of a continuation
    // byte.
    QTest::newRow("a content not UTF-8") << QByteArray("{\"key\":\"k/1\",\"json\":\"{\\\"n\\\":\\\"\xc3\\\"}\"}") << false;
    // The bytes c0 af spell "/" in two bytes where one is enough, which UTF-8 forbids.
    QTest::newRow("an overlong form") << QByteArray("{\"key\":\"k/\xc0\xaf\",\"json\":null}") << false;
    QTest::newRow("truncated") << QByteArray(R"({"key":"k/1","json":"{})") << false;
    QTest::newRow("text after it") << QByteArray(R"({"key":"k/1","json":null}x)") << false;
    QTest::newRow("an array") << QByteArray(R"([{"key":"k/1","json":null}])") << false;
}

void TestPullPageReader::plaintextReadsAsTheTreeOfIt()
{
    QFETCH(QByteArray, plaintext);
    QFETCH(bool, readWithoutTree);
    PullPageReader reader;
    QString key;
    // Filled beforehand so that a null json must clear it: the last comparison then expects an
    // empty array, and old contents would show.
    QByteArray json = "left from before";
    bool jsonIsNull = false;
    QCOMPARE(reader.readDocumentPlaintext(plaintext, key, json, jsonIsNull), readWithoutTree);
    // After a refusal the outputs are not looked at, so this test promises nothing about what key
    // and json then hold.
    if (!readWithoutTree)
        return;
    const std::optional<Value> tree = parseJson(plaintext);
    // A text the reader accepts must also be an object to the general reader, so a wrong true in
    // the table fails here.
    QVERIFY(tree && tree->isMap());
    QCOMPARE(key, tree->map().value(QStringLiteral("key")).textForm());
    const Value built = tree->map().value(QStringLiteral("json"));
    QCOMPARE(jsonIsNull, built.isNone());
    QCOMPARE(json, jsonIsNull ? QByteArray() : built.textForm().toUtf8());
}

// Runs without a GUI application. The .moc file included below is needed because the Q_OBJECT
// class is defined in a source file; without it the program would not link.
QTEST_GUILESS_MAIN(TestPullPageReader)
#include "tst_pull_page_reader.moc"
