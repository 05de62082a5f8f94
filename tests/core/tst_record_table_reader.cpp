// Reading a table document piece by piece: whatever the pieces, the records
// (and the verdict on a damaged text) are those of one parse of the whole
// text.
#include "core/record_table_reader.h"

#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "core/record_database.h"

#include <QHash>
#include <QTest>

#include <optional>

using namespace kestrum;

// Holds a reader that takes a document in pieces against a reference made here from one parse of
// the whole text. Both results are turned into the same kind of list, one line per record in table
// order, or into nothing for a refused document, so one comparison covers order, ids, members and
// verdict. Documents reach the reader through readRecordTable with a piece size, or through
// readSplitAt, which makes the reader's calls itself. The last two tests use documents of several
// megabytes, where the cost of going over a long element again for each piece would show.
class TestRecordTableReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot with the _data slot of the same name and runs it once for each row, so
    // the two names must change together.
    void readsAsTheWholeText_data();
    void readsAsTheWholeText();
    void everyShortenedDocumentIsDamaged();
    void hostileDocumentsAreRefusedWithoutHoldingUp_data();
    void hostileDocumentsAreRefusedWithoutHoldingUp();
    void elementLargerThanAPiece();
};

namespace {

// One line per record, "id=members as JSON", in table order.
QStringList linesOf(const std::shared_ptr<RecordTable> &table)
{
    QStringList lines;
    // The id is written apart from the members, in just the form wholeTextLines builds; a change
    // to one of the two must be made to the other.
    for (const RecordPtr &record : table->all())
        lines << record->id + u'=' + QString::fromUtf8(writeJson(Value(record->values)));
    return lines;
}

// A refused document gives a null table and becomes nullopt, while "[]" gives a table without
// records and becomes an empty list. The two compare as different, so a reader that took damage
// for an empty table would fail.
std::optional<QStringList> linesOrNothing(const std::shared_ptr<RecordTable> &table)
{
    if (!table)
        return std::nullopt;
    return linesOf(table);
}

// The reference: the whole text parsed at once into values, then the
// table's rules applied to them (objects only, "id" apart, a repeated id
// replacing in place).
std::optional<QStringList> wholeTextLines(const QByteArray &document)
{
    const std::optional<Value> parsed = parseJson(document);
    if (!parsed || !parsed->isList())
        return std::nullopt;
    QStringList lines;
    // Where the line of each id stands in lines. The indexes stay right because lines are appended
    // or overwritten, never removed.
    QHash<QString, qsizetype> places;
    for (const Value &element : parsed->list()) {
        // An element of another kind is passed over and is no damage: [1,{"id":"a"}] gives one
        // line.
        if (!element.isMap())
            continue;
        // A record without an id and one whose id is null both keep this text as their id, so the
        // later of the two replaces the earlier.
        QString id = QStringLiteral("null");
        ValueMap members;
        for (const auto &[key, value] : element.map()) {
            if (key != QLatin1String("id"))
                members.append(key, value);
            else if (!value.isNone())
                id = value.textForm();
        }
        const QString line = id + u'=' + QString::fromUtf8(writeJson(Value(members)));
        const auto place = places.constFind(id);
        // The newer record takes the place of the older one: a, b, a gives two lines, with the
        // second a at index 0 and b still at index 1.
        if (place != places.cend()) {
            lines[*place] = line;
        } else {
            places.insert(id, lines.size());
            lines << line;
        }
    }
    return lines;
}

// The document handed over in two pieces, split before byte at.
std::optional<QStringList> readSplitAt(const QByteArray &document, qsizetype at)
{
    RecordTableReader reader(QStringLiteral("t"));
    // The reader is told the size of the whole document, not that of the first piece.
    reader.begin(document.size());
    for (const QByteArray &piece : {document.left(at), document.mid(at)}) {
        // A split at 0 or at the document's size leaves one side empty, and the other is then the
        // whole document in one piece. An empty document hands over nothing, so finish() has to
        // refuse it.
        if (piece.isEmpty())
            continue;
        // The bytes go straight into the room the reader offers, and take() then says how many
        // were written; the copy must therefore stand between the two calls.
        std::memcpy(reader.space(piece.size()), piece.constData(), size_t(piece.size()));
        if (!reader.take(piece.size()))
            return std::nullopt;
    }
    // Damage may show during a piece or only at the end, so a refusal by take() and one by
    // finish() count as the same verdict. The table is asked for only after both have agreed.
    if (!reader.finish())
        return std::nullopt;
    return linesOf(reader.table());
}

QString describe(const std::optional<QStringList> &lines)
{
    return lines ? lines->join(u'\n') : QStringLiteral("(damaged)");
}

QByteArray nested(int depth)
{
    // The depth is counted inside the outer array: nested(2) is [[[]],{"id":"after"}]. The record
    // behind the nesting shows whether the reader finds its place again.
    return "[" + QByteArray(depth, '[') + QByteArray(depth, ']') + ",{\"id\":\"after\"}]";
}

// A document with something of every kind, for cutting short.
const QByteArray richDocument = R"( [ {"id":"a","t":"[{,}] \"q\" \\","n":-12.5e-1,"l":[1,[2,{}],"]"]} ,
    7, "s,]" ,{"id":"b","id":null,"x":{"y":[true,false,null]}},[{"id":"c"}],{"id":"a","z":"\u00e9\ud83d\ude00 Ayşe"}
] )";

} // namespace

void TestRecordTableReader::readsAsTheWholeText_data()
{
    QTest::addColumn<QByteArray>("document");
    // The expected verdict is written down for each row, so that an error shared by the reference
    // and the reader does not pass as agreement.
    QTest::addColumn<bool>("valid");

    QTest::newRow("empty array") << QByteArray("[]") << true;
    QTest::newRow("empty array with spaces") << QByteArray(" \t[ \r\n ]\n") << true;
    QTest::newRow("white space everywhere")
        << QByteArray("\n[\n\t{ \"id\" : \"a\" , \"v\" : 1 }\r\n,\n{\"id\":\"b\"}  ]  \n") << true;
    QTest::newRow("brackets, commas and quotes in strings")
        << QByteArray(R"([{"id":"a","t":"[{,}]\"x\\\"y\\\\"},{"id":"b]","u":"\\\\"},{"id":"c\\","v":"}"}])") << true;
    // The first two backslashes make one escaped backslash, the third escapes the quote after it,
    // and only the next quote ends the string. In pieces of one byte this state has to be carried
    // over from piece to piece.
    QTest::newRow("escaped quote before a piece boundary") << QByteArray(R"(["\\\"",{"id":"\"]"}])") << true;
    QTest::newRow("nested arrays and objects")
        << QByteArray(R"([{"id":"a","v":[1,[2,{"w":[3,{}]}],{"x":{"y":[]}}]},[[[]]],{},{"id":"b","o":{"p":{}}}])")
        << true;
    // Five objects make three records: a with v 2, b, and "null" with v 4.
    QTest::newRow("duplicate ids replace in place")
        << QByteArray(R"([{"id":"a","v":1},{"id":"b"},{"id":"a","v":2},{"v":3},{"id":null,"v":4}])") << true;
    QTest::newRow("ids of every kind")
        << QByteArray(R"([{"id":5},{"id":1.5},{"id":true},{"id":"x","id":7},{"id":-0},{"id":"\u0041"}])") << true;
    // 1e-400 is too small for a double and is still accepted, unlike 1e400 further down. Only the
    // object makes a record.
    QTest::newRow("elements that are not objects")
        << QByteArray(R"([1,-2.5e3,"s",true,false,null,[1,2],{"id":"a"},1e-400,123456789012345678901234567890])")
        << true;
    // The row does not say what becomes of the first x, only that the reader treats it as the
    // whole parse does.
    QTest::newRow("repeated member names") << QByteArray(R"([{"x":1,"y":2,"x":3,"id":"a"}])") << true;
    // The literal is broken before the e because e is a hex digit and would otherwise be read as
    // part of the \x9F escape.
    QTest::newRow("non-ASCII text") << QByteArray("[{\"id\":\"\xC3\xA9\",\"n\":\"Ay\xC5\x9F" "e \xF0\x9F\x98\x80\"}]")
                                    << true;
    QTest::newRow("nesting within the limit") << nested(100) << true;

    QTest::newRow("empty document") << QByteArray() << false;
    QTest::newRow("only white space") << QByteArray(" \n ") << false;
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[]") << false;
    QTest::newRow("byte-order mark before records") << QByteArray("\xEF\xBB\xBF[{\"id\":\"a\"}]") << false;
    QTest::newRow("object instead of array") << QByteArray(R"({"id":"a"})") << false;
    QTest::newRow("string instead of array") << QByteArray(R"("[]")") << false;
    QTest::newRow("number instead of array") << QByteArray("1") << false;
    QTest::newRow("not UTF-8 inside an element") << QByteArray("[{\"id\":\"a\",\"n\":\"\xFF\"}]") << false;
    // C3 opens a sequence of two bytes, and the quote that follows cannot be its second.
    QTest::newRow("truncated UTF-8 inside an element") << QByteArray("[{\"id\":\"a\xC3\"}]") << false;
    QTest::newRow("not UTF-8 between elements") << QByteArray("[{\"id\":\"a\"},\xFF{\"id\":\"b\"}]") << false;
    // C3 A9 is a complete character; what makes this damage is its place outside a string.
    QTest::newRow("not UTF-8 after a comma") << QByteArray("[{\"id\":\"a\"} ,\xC3\xA9 {\"id\":\"b\"}]") << false;
    QTest::newRow("not UTF-8 before the array") << QByteArray("\xC3\xA9[]") << false;
    QTest::newRow("not UTF-8 after the array") << QByteArray("[]\xC3") << false;
    QTest::newRow("control character in a string") << QByteArray("[{\"id\":\"a\nb\"}]") << false;
    QTest::newRow("truncated in a string") << QByteArray(R"([{"id":"a","n":"Ay)") << false;
    QTest::newRow("truncated after an element") << QByteArray(R"([{"id":"a"},)") << false;
    QTest::newRow("truncated before the end") << QByteArray(R"([{"id":"a"})") << false;
    QTest::newRow("trailing garbage") << QByteArray(R"([{"id":"a"}]x)") << false;
    QTest::newRow("second closing bracket") << QByteArray("[]]") << false;
    QTest::newRow("second array") << QByteArray("[][]") << false;
    QTest::newRow("comma after the array") << QByteArray(R"([{"id":"a"}],)") << false;
    QTest::newRow("only a comma") << QByteArray("[,]") << false;
    QTest::newRow("comma before the end") << QByteArray(R"([{"id":"a"},])") << false;
    QTest::newRow("comma at the start") << QByteArray(R"([,{"id":"a"}])") << false;
    QTest::newRow("two commas") << QByteArray(R"([{"id":"a"},,{"id":"b"}])") << false;
    QTest::newRow("two commas with space") << QByteArray(R"([{"id":"a"}, ,{"id":"b"}])") << false;
    QTest::newRow("missing comma") << QByteArray(R"([{"id":"a"} {"id":"b"}])") << false;
    QTest::newRow("missing comma between scalars") << QByteArray("[1 2]") << false;
    QTest::newRow("brace closes the array") << QByteArray(R"([{"id":"a"}})") << false;
    QTest::newRow("mismatched brackets") << QByteArray(R"([{"a":[}]},{"id":"b"}])") << false;
    // Three brackets open and three close, and the depth is back at zero only at the end. Counting
    // depth alone would accept this; the kinds of bracket have to match as well.
    QTest::newRow("mismatched brackets across elements") << QByteArray(R"([{"a":1],[}])") << false;
    QTest::newRow("bad literal") << QByteArray("[tru,{\"id\":\"a\"}]") << false;
    QTest::newRow("bad number") << QByteArray(R"([{"id":01}])") << false;
    // A number makes no record, yet it must still be valid: elements that are passed over are
    // checked too.
    QTest::newRow("number beyond the double range") << QByteArray(R"([{"id":"a"},1e400])") << false;
    QTest::newRow("number beyond the double range in a record")
        << QByteArray(R"([{"id":"a","v":[1,{"w":-1e400}]},{"id":"b"}])") << false;
    QTest::newRow("member without value") << QByteArray(R"([{"id":"a","x"}])") << false;
    QTest::newRow("nesting beyond the parser's limit") << nested(100'000) << false;
}

void TestRecordTableReader::readsAsTheWholeText()
{
    QFETCH(QByteArray, document);
    QFETCH(bool, valid);

    const std::optional<QStringList> whole = wholeTextLines(document);
    QCOMPARE(whole.has_value(), valid);
    // Pieces of one byte put a boundary at every possible place at once, while 4096 bytes hold
    // most of these documents whole.
    for (const qsizetype piece : {1, 2, 3, 5, 8, 13, 64, 4096}) {
        const std::optional<QStringList> read = linesOrNothing(readRecordTable(document, QStringLiteral("t"), piece));
        QVERIFY2(read == whole, qPrintable(QStringLiteral("pieces of %1 bytes:\n%2\ninstead of\n%3")
                                               .arg(piece)
                                               .arg(describe(read), describe(whole))));
    }
    // Each split reads the whole document again, so the work grows with the square of its size.
    // The deeply nested row, some 200,000 bytes long, is left to the piece sizes above.
    if (document.size() > 1000)
        return;
    for (qsizetype at = 0; at <= document.size(); ++at) {
        const std::optional<QStringList> read = readSplitAt(document, at);
        QVERIFY2(read == whole, qPrintable(QStringLiteral("split before byte %1:\n%2\ninstead of\n%3")
                                               .arg(at)
                                               .arg(describe(read), describe(whole))));
    }
}

void TestRecordTableReader::everyShortenedDocumentIsDamaged()
{
    const std::optional<QStringList> whole = wholeTextLines(richDocument);
    QVERIFY(whole);
    QCOMPARE(linesOrNothing(readRecordTable(richDocument, QStringLiteral("t"), 7)), whole);
    // Cut after the closing bracket only white space goes, which is fine.
    const qsizetype closing = richDocument.lastIndexOf(']');
    // The full length is left out here, as it was compared just above.
    for (qsizetype length = 0; length < richDocument.size(); ++length) {
        const QByteArray shortened = richDocument.left(length);
        // left(length) ends at index length - 1, so the closing bracket is included only once
        // length is greater than its index.
        const bool complete = length > closing;
        QCOMPARE(wholeTextLines(shortened).has_value(), complete);
        for (const qsizetype piece : {1, 7, 4096}) {
            const std::optional<QStringList> read = linesOrNothing(readRecordTable(shortened, QStringLiteral("t"), piece));
            QVERIFY2(read == (complete ? whole : std::nullopt),
                     qPrintable(QStringLiteral("%1 bytes in pieces of %2").arg(length).arg(piece)));
        }
    }
}

void TestRecordTableReader::hostileDocumentsAreRefusedWithoutHoldingUp_data()
{
    QTest::addColumn<QByteArray>("document");

    QByteArray unclosed = R"([{"id":"a"},{"id":")";
    unclosed.append(QByteArray(16 << 20, 'x'));
    QTest::newRow("string without its closing quote") << unclosed;
    // Eight megabytes in which each quote after the opening one is escaped: many places that look
    // like the end of the string, and none that is.
    QByteArray escapes = R"([{"id":")";
    for (int i = 0; i < (4 << 20); ++i)
        escapes.append("\\\"");
    QTest::newRow("string of escaped quotes without its end") << escapes;
    // Depth without end instead of length: a parser that called itself for each bracket without a
    // limit would run out of stack.
    QTest::newRow("millions of opening brackets") << QByteArray(4 << 20, '[');
    QTest::newRow("millions of nested objects") << "[" + QByteArray(4 << 20, '{');
}

// A quadratic scan or copy would take minutes here; the reader refuses
// each of these in one pass.
void TestRecordTableReader::hostileDocumentsAreRefusedWithoutHoldingUp()
{
    QFETCH(QByteArray, document);
    QVERIFY(!readRecordTable(document, QStringLiteral("t")));
    // With 1000 bytes at a time the 16 MiB string spans more than 16,000 pieces; starting again at
    // its first byte for each piece would be the quadratic case.
    QVERIFY(!readRecordTable(document, QStringLiteral("t"), 1000));
}

void TestRecordTableReader::elementLargerThanAPiece()
{
    QByteArray document = R"([{"id":"small"},{"id":"large","text":")";
    // About 2.4 MB of text inside one string. Every thousandth part is an escaped quote followed
    // by ],{ which would look like the end of the element to a scan that lost track of the string
    // between pieces.
    for (int i = 0; i < 300'000; ++i)
        document.append(i % 1000 == 0 ? "\\\"],{" : "abcdefgh");
    document.append(R"("},{"id":"after","n":[1,2,3]}])");
    const std::optional<QStringList> whole = wholeTextLines(document);
    QVERIFY(whole);
    QCOMPARE(whole->size(), 3);
    // The large element covers nearly 600 pieces of the smallest size, and the small records on
    // both sides must come out unharmed.
    for (const qsizetype piece : {qsizetype(4096), qsizetype(100'000), documentPieceBytes})
        QCOMPARE(linesOrNothing(readRecordTable(document, QStringLiteral("t"), piece)), whole);
}

QTEST_GUILESS_MAIN(TestRecordTableReader)
#include "tst_record_table_reader.moc"
