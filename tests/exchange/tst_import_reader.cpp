// Reading import files as text: decoding, the separator, quotes and line
// ends, the row limit, header keys and the choice between text and
// workbook.
#include "exchange/import/import_error.h"
#include "exchange/import/import_reader.h"
#include "exchange/import/import_text.h"
#include "exchange/import/match_key.h"
#include "support/corpus.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace kestrum;

// Lets ImportRows be used as a test data column. The macro has to stand outside any namespace,
// hence the full type name.
Q_DECLARE_METATYPE(kestrum::ImportRows)

namespace {

// Gives the message of a failed read, or an empty string when a table was read. Exceptions other
// than ImportError pass through and fail the test.
QString readError(const QByteArray &bytes, const QString &name)
{
    try {
        ImportReader::read(bytes, name);
    } catch (const ImportError &error) {
        return error.message();
    }
    return QString();
}

// Nested braces cannot follow << directly, so the data rows wrap their expected tables in this
// call.
ImportRows rows(std::initializer_list<QStringList> list)
{
    return ImportRows(list);
}

// Many lines of "a,b" without a quote, with a header first.
QString csvLines(qsizetype dataRows)
{
    QString text = QStringLiteral("h1,h2\n");
    // Each data line is four characters, "a,b" and the line feed, so 200000 rows need 800000 more
    // and the text is allocated once.
    text.reserve(text.size() + dataRows * 4);
    for (qsizetype i = 0; i < dataRows; ++i)
        text += QStringLiteral("a,b\n");
    return text;
}

} // namespace

// The reader's steps are tested one at a time: decoding bytes to text, finding the separator,
// splitting into rows, making header keys and building the table. Other tests go through
// ImportReader::read, which takes the bytes and the file name and runs the whole path, including
// the size check and the choice between text and workbook. Failures are compared by their message,
// since that is what tells them apart.
class TestImportReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void detectsDelimiter_data();
    void detectsDelimiter();
    void parsesFields_data();
    void parsesFields();
    void keepsAHeaderAnd200000Rows();
    void refusesOneRowMore();
    void headerKeys_data();
    void headerKeys();
    void buildsRowsByHeader();
    void needsAHeaderAndADataRow_data();
    void needsAHeaderAndADataRow();
    void decodesText_data();
    void decodesText();
    void choosesReaderByNameAndContent_data();
    void choosesReaderByNameAndContent();
    void acceptsExactlyTheSizeLimit();
    void matchKeys_data();
    void matchKeys();
    void readsPeerCsvFiles();
};

void TestImportReader::detectsDelimiter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("commas") << "a,b,c\n1,2,3" << ",";
    // The separator found most often wins: four semicolons against one comma.
    QTest::newRow("more semicolons") << "a;b;c,d\n1;2;3" << ";";
    QTest::newRow("tie goes to comma") << "a;b,c" << ",";
    QTest::newRow("tabs") << "a\tb\tc\n1\t2\t3" << "\t";
    // On a tie the comma comes first, then the semicolon, then the tab.
    QTest::newRow("tab ties semicolon") << "a;b\tc" << ";";
    QTest::newRow("nothing counted") << "just text\nmore" << ",";
    // Three commas stand inside quotes, so the two semicolons outside win.
    QTest::newRow("quoted commas do not count") << "\"a,b,c,d\";x;y" << ";";
    // The doubled quote opens and closes at once, so what follows is outside quotes and counts:
    // two semicolons against one comma.
    QTest::newRow("doubled quote stays outside") << "a\"\"b;c;d,e" << ";";
    // Only the first 8 physical lines are looked at.
    QTest::newRow("ninth line ignored") << "a,b\n1,2\n1,2\n1,2\n1,2\n1,2\n1,2\n1,2\n;;;;;;;;;;;;;;;;;;;;;;" << ",";
    // The quoted field holds seven line breaks, so the four semicolons are on the eighth line and
    // the nine commas on the ninth. If breaks inside quotes were not counted, the commas would be
    // looked at and would win.
    QTest::newRow("quoted line break counts as a line")
        << "\"x\n\n\n\n\n\n\n\";;;;\n" + QStringLiteral(",,,,,,,,,") << ";";
}

void TestImportReader::detectsDelimiter()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(ImportReader::detectDelimiter(text), expected);
}

void TestImportReader::parsesFields_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<ImportRows>("expected");
    QTest::newRow("plain") << "a,b\n1,2" << rows({{"a", "b"}, {"1", "2"}});
    QTest::newRow("final line break adds nothing") << "a,b\n1,2\n" << rows({{"a", "b"}, {"1", "2"}});
    QTest::newRow("CRLF same as LF") << "a,b\r\n1,2\r\n" << rows({{"a", "b"}, {"1", "2"}});
    // Only a line feed ends a row; a carriage return is dropped just when it comes right before
    // one outside quotes.
    QTest::newRow("lone CR stays in the field") << "a\rb,c\n1,2" << rows({{"a\rb", "c"}, {"1", "2"}});
    QTest::newRow("quoted comma") << "\"a,b\",c" << rows({{"a,b", "c"}});
    QTest::newRow("doubled quote inside quotes") << "\"say \"\"hi\"\"\",x" << rows({{"say \"hi\"", "x"}});
    QTest::newRow("quoted line break") << "\"one\ntwo\",x\ny,z" << rows({{"one\ntwo", "x"}, {"y", "z"}});
    // A quote opens quoting even in the middle of a field, so the comma between c and d is content
    // and both quote marks vanish.
    QTest::newRow("quote inside a field") << "ab\"c,d\"e,f" << rows({{"abc,de", "f"}});
    QTest::newRow("quoted CRLF keeps CR inside") << "\"a\r\nb\",c\r\n" << rows({{"a\r\nb", "c"}});
    // A quote that is never closed is not an error: the rest of the text, with its line break and
    // comma, becomes one field.
    QTest::newRow("open quote runs to the end") << "a,\"b\nc,d" << rows({{"a", "b\nc,d"}});
    // A row counts as blank when all its cells are empty or only spaces, whatever the number of
    // separators.
    QTest::newRow("blank lines dropped") << "a,b\n\n , \n,,\n1,2" << rows({{"a", "b"}, {"1", "2"}});
    // The semicolon is the separator here, so the decimal comma in 1,5 stays in its cell.
    QTest::newRow("semicolons") << "a;b\n1,5;2" << rows({{"a", "b"}, {"1,5", "2"}});
    // The parser leaves spaces alone; cells are trimmed later, in buildTable.
    QTest::newRow("tabs keep spaces") << "a\tb\n x \t y " << rows({{"a", "b"}, {" x ", " y "}});
    QTest::newRow("empty fields kept") << "a,,c" << rows({{"a", "", "c"}});
    QTest::newRow("empty text") << "" << rows({});
}

void TestImportReader::parsesFields()
{
    QFETCH(QString, text);
    QFETCH(ImportRows, expected);
    QCOMPARE(ImportReader::parseCsv(text), expected);
}

void TestImportReader::keepsAHeaderAnd200000Rows()
{
    // Blank lines in between do not count toward the limit.
    const QString text = csvLines(importRowLimit) + QStringLiteral("\n,,\n   \n");
    // buildTable takes the header off, so the table holds exactly the limit although the text has
    // one row more.
    const ImportTable table = ImportReader::buildTable(ImportReader::parseCsv(text));
    QCOMPARE(qsizetype(table.rows.size()), importRowLimit);
}

void TestImportReader::refusesOneRowMore()
{
    const QString text = csvLines(importRowLimit + 1);
    // The limit is enforced while parsing, before a table is built.
    QVERIFY_THROWS_EXCEPTION(ImportError, ImportReader::parseCsv(text));
    // The text is about 800 KB, far below the size limit, so the row limit is the one that
    // answers.
    QCOMPARE(readError(text.toUtf8(), QStringLiteral("big.csv")), QStringLiteral("The file has more than 200000 rows."));
}

void TestImportReader::headerKeys_data()
{
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<QStringList>("expected");
    // A cell with nothing usable gets its position, column2, and a repeated name gets a count,
    // name_2. Reserved names such as Prototype get the position with an underscore, column_5.
    QTest::newRow("duplicates, empty, symbols, reserved")
        << QStringList{"Name", "", "Name", "Phone #", "Prototype"}
        << QStringList{"name", "column2", "name_2", "phone", "column_5"};
    // Repeats are counted on the finished key, so names that differ only in case are the same
    // name.
    QTest::newRow("third of a kind") << QStringList{"Name", "name", "NAME"} << QStringList{"name", "name_2", "name_3"};
    QTest::newRow("spaces and case") << QStringList{"Customer  ID", "Sale\tDate"}
                                     << QStringList{"customerid", "saledate"};
    QTest::newRow("constructor") << QStringList{"a", "constructor"} << QStringList{"a", "column_2"};
    // Only a-z and digits survive in a key, so the accented letter leaves nothing and its column
    // is named by position.
    QTest::newRow("only symbols") << QStringList{"#", "é"} << QStringList{"column1", "column2"};
    // The reserved name in position 2 becomes column_2, and so does the second "column". Keys are
    // therefore not guaranteed to be unique.
    QTest::newRow("collision with a made key keeps both")
        << QStringList{"column", "Prototype", "column"} << QStringList{"column", "column_2", "column_2"};
}

void TestImportReader::headerKeys()
{
    QFETCH(QStringList, cells);
    QFETCH(QStringList, expected);
    QCOMPARE(ImportReader::headerKeys(cells), expected);
}

void TestImportReader::buildsRowsByHeader()
{
    // The rows are passed in directly, without the parser, so the blank last row shows that
    // buildTable drops blank rows itself.
    const ImportTable table = ImportReader::buildTable(
        {{" Name ", "Phone", "Name"}, {"  Ann ", "555"}, {"Bob", "1", "Robert", "extra"}, {"", " "}});
    QCOMPARE(table.headers, (QStringList{"name", "phone", "name_2"}));
    QCOMPARE(table.rows.size(), size_t(2));
    QCOMPARE(table.rows[0].valueOf("name"), QStringLiteral("Ann"));
    QCOMPARE(table.rows[0].valueOf("name_2"), QString()); // the row stopped short
    QCOMPARE(table.rows[1].valueOf("name_2"), QStringLiteral("Robert"));
    QCOMPARE(table.rows[1].values.size(), 3); // the extra field is dropped
    // An unknown key gives empty text, just like a cell the row did not reach.
    QCOMPARE(table.rows[1].valueOf("nothing"), QString());
}

void TestImportReader::needsAHeaderAndADataRow_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("header only") << QByteArray("a,b\n");
    QTest::newRow("header and blank lines") << QByteArray("a,b\n\n,\n  \n");
    // The file has two bytes, so it is not reported as empty, but nothing is left once the mark is
    // removed.
    QTest::newRow("only a UTF-16 mark") << QByteArray("\xFF\xFE");
    QTest::newRow("only blank") << QByteArray("\n\n");
}

void TestImportReader::needsAHeaderAndADataRow()
{
    QFETCH(QByteArray, bytes);
    QCOMPARE(readError(bytes, QStringLiteral("a.csv")),
             QStringLiteral("The file needs a header row and at least one data row."));
}

void TestImportReader::decodesText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("UTF-8") << QByteArray("na\xC3\xAFve") << QString::fromUtf8("naïve");
    QTest::newRow("UTF-8 mark skipped") << QByteArray("\xEF\xBB\xBFx") << QStringLiteral("x");
    // Only the first mark is removed; a second one is content.
    QTest::newRow("second mark kept") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFx") << QString(QChar(0xFEFF)) + "x";
    // A UTF-8 sequence cut short makes the text invalid as UTF-8, so it is read one character per
    // byte and C3 becomes U+00C3.
    QTest::newRow("sequence cut off at the end") << QByteArray("ab\xC3") << QString::fromUtf16(u"ab\u00C3");
    // The length is given because the text contains zero bytes. The literal is split because the
    // letter a is a hex digit and would otherwise be taken into the \xFE escape.
    QTest::newRow("UTF-16 LE") << QByteArray("\xFF\xFE" "a\0b\0", 6) << QStringLiteral("ab");
    QTest::newRow("UTF-16 LE odd byte dropped") << QByteArray("\xFF\xFE" "a\0b\0c", 7) << QStringLiteral("ab");
    // The two units D83D and DE00 are carried over unchanged and together form U+1F600.
    QTest::newRow("UTF-16 surrogates as they are")
        << QByteArray("\xFF\xFE\x3D\xD8\x00\xDE", 6) << QString::fromUtf16(u"\U0001F600");
    // Only the little-endian mark is known. FE FF is not valid UTF-8 either, so each byte becomes
    // one character, the zero byte included.
    QTest::newRow("UTF-16 BE not recognised") << QByteArray("\xFE\xFF\0a", 4) << QString::fromUtf16(u"\u00FE\u00FF\0a", 4);
    // The decision is made for the whole file: because of the final E9, even the valid pair C3 A9
    // is read as two characters.
    QTest::newRow("one bad byte makes it all single-byte")
        << QByteArray("caf\xC3\xA9 \xE9") << QString::fromUtf16(u"caf\u00C3\u00A9 \u00E9");
    // Single bytes are read as Windows-1252, where 80 to 9F hold the euro sign, curly quotes and
    // dashes that Latin-1 lacks.
    QTest::newRow("Windows punctuation")
        << QByteArray("\x80 \x93q\x94 \x96 \x92") << QString::fromUtf16(u"\u20AC \u201Cq\u201D \u2013 \u2019");
    // Windows-1252 leaves the first five of these bytes undefined; they keep their own value, so
    // no byte is lost or refused.
    QTest::newRow("undefined bytes keep Latin-1") << QByteArray("\x81\x8D\x8F\x90\x9D\xFF")
                                                  << QString::fromUtf16(u"\u0081\u008D\u008F\u0090\u009D\u00FF");
    QTest::newRow("empty") << QByteArray() << QString();
}

void TestImportReader::decodesText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QCOMPARE(decodeImportText(bytes), expected);
}

void TestImportReader::choosesReaderByNameAndContent_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected"); // the message, or "" for a table
    const QByteArray csv = "a,b\n1,2\n";
    const QString notZip = QStringLiteral("This XLSX file is not a valid ZIP-based workbook.");
    QTest::newRow("empty") << QByteArray() << "a.csv" << "The file is empty.";
    QTest::newRow("upper-case xlsx name") << csv << "DATA.XLSX" << notZip;
    QTest::newRow("xlsm name") << csv << "book.xlsm" << notZip;
    // The content counts as well as the name: a ZIP signature sends the file to the workbook
    // reader even when it is called .csv.
    QTest::newRow("PK content named csv") << QByteArray("PK\x03\x04x") << "export.csv" << notZip;
    // The signature alone, with nothing after it, is too short to count as a workbook. It is read
    // as text with a single row.
    QTest::newRow("four bytes of PK are text") << QByteArray("PK\x03\x04") << "a.csv"
                                               << "The file needs a header row and at least one data row.";
    QTest::newRow("old xls") << csv << "old.xls" << "Old .xls files are not supported. Save the file as .xlsx or .csv.";
    // The signature is looked at before the .xls ending, so this file gets the workbook message
    // and not the one about old files.
    QTest::newRow("old xls that is a zip") << QByteArray("PK\x03\x04xx") << "old.xls" << notZip;
    // A name too short to have an ending is treated as text.
    QTest::newRow("short name") << csv << "s" << "";
    QTest::newRow("text") << csv << "a.txt" << "";
    QTest::newRow("tsv") << QByteArray("a\tb\n1\t2") << "a.tsv" << "";
}

void TestImportReader::choosesReaderByNameAndContent()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(readError(bytes, name), expected);
}

void TestImportReader::acceptsExactlyTheSizeLimit()
{
    QByteArray bytes = "a,b\n1,2\n";
    // 15 * 1024 * 1024 = 15728640 bytes. The spaces form a blank last line, which is dropped, so
    // the padded file still reads as a table.
    bytes.append(QByteArray(15'728'640 - bytes.size(), ' '));
    QCOMPARE(readError(bytes, QStringLiteral("a.csv")), QString());
    // One byte more is refused for its size alone, since the content is otherwise the same.
    bytes.append(' ');
    QCOMPARE(readError(bytes, QStringLiteral("a.csv")), QStringLiteral("The file is larger than 15 MB."));
}

void TestImportReader::matchKeys_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("label") << "Installment price (total)" << "installmentpricetotal";
    // The no-break space and the ideographic space at the ends go, and so do the inner space and
    // the symbol.
    QTest::newRow("trimmed with no-break spaces") << QString::fromUtf16(u"\u00A0Phone #\u3000") << "phone";
    // Accented letters are dropped, not turned into their base letter: Café becomes caf.
    QTest::newRow("letters outside a-z dropped") << QString::fromUtf8("Café Nº 2") << "cafn2";
    QTest::newRow("upper case") << "CUSTOMER ID" << "customerid";
}

void TestImportReader::matchKeys()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(normaliseMatchKey(text), expected);
}

// Every PapaParse case runs through the reader. The program's own rules
// differ from PapaParse in places (a quote opens quotes anywhere in a
// field, blank rows are dropped, cells are trimmed), so the check is that
// each file reads or fails with one of the reader's own messages, and that
// the rows agree with the peer wherever the rules agree: files without
// quotes, blank rows or separators other than the detected one.
void TestImportReader::readsPeerCsvFiles()
{
    const QString corpus = corpusFolder();
    if (corpus.isEmpty())
        QSKIP("The peer corpus (../shared/corpus) is not there.");
    QFile manifestFile(corpus + QStringLiteral("/csv/papaparse/manifest.json"));
    QVERIFY(manifestFile.open(QIODevice::ReadOnly));
    const QJsonArray entries = QJsonDocument::fromJson(manifestFile.readAll()).object().value("entries").toArray();
    // Unreadable JSON would give an empty list, and the loop would then pass without testing
    // anything.
    QVERIFY(entries.size() > 50);

    // The only two failures that are acceptable here; a message about size, rows or workbooks
    // fails the test.
    const QStringList messages{QStringLiteral("The file needs a header row and at least one data row."),
                               QStringLiteral("The file is empty.")};
    int compared = 0;
    for (const QJsonValue &value : entries) {
        const QJsonObject entry = value.toObject();
        const QString name = entry.value("file").toString();
        QFile file(corpus + QStringLiteral("/csv/papaparse/") + name);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(name));
        const QByteArray bytes = file.readAll();

        // Every file goes through the full reader, also those the comparison further down leaves
        // out.
        try {
            ImportReader::read(bytes, name);
        } catch (const ImportError &error) {
            QVERIFY2(messages.contains(error.message()), qPrintable(name + ": " + error.message()));
        }

        // Quotes, carriage returns and empty lines are where the two parsers follow different
        // rules, so such files are not compared.
        const QString text = decodeImportText(bytes);
        if (text.contains(QLatin1Char('"')) || text.contains(QLatin1Char('\r')) || text.contains(QStringLiteral("\n\n"))
            || text.isEmpty())
            continue;
        ImportRows expected;
        for (const QJsonValue &row : entry.value("peer_expected_rows").toArray()) {
            QStringList fields;
            for (const QJsonValue &field : row.toArray())
                fields.append(field.toString());
            // The peer keeps rows whose cells are all blank, while parseCsv drops them, so they
            // are taken out of the expected rows. Trimming is only for this test; the fields are
            // compared as they are.
            bool blank = true;
            for (const QString &field : fields)
                blank = blank && field.trimmed().isEmpty();
            if (!blank)
                expected.push_back(fields);
        }
        const ImportRows actual = ImportReader::parseCsv(text);
        // Files where another separator was detected, or where no row is left, say nothing about
        // agreement.
        if (ImportReader::detectDelimiter(text) != QStringLiteral(",") || actual.empty())
            continue;
        QCOMPARE(actual, expected);
        ++compared;
    }
    // Guards against the filters above skipping nearly all files, which would leave the comparison
    // empty but passing.
    QVERIFY(compared >= 5);
}

QTEST_GUILESS_MAIN(TestImportReader)
#include "tst_import_reader.moc"
