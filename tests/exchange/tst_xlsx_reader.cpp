// Reading the first worksheet of a workbook: which part it is, shared and
// inline strings, dates by style, booleans and errors, column references,
// the row limit, XML that is refused, and workbooks written by real
// spreadsheet programs.
#include "exchange/import/import_error.h"
#include "exchange/import/import_reader.h"
#include "exchange/xlsx/xlsx_reader.h"
#include "support/corpus.h"
#include "support/zip_builder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryFile>
#include <QTest>

using namespace kestrum;

// Must stand outside any namespace and before the tests, since ImportRows travels through the Qt
// Test tables as a column type and QFETCH takes it back out by its meta type.
Q_DECLARE_METATYPE(kestrum::ImportRows)

namespace {

// Binds the r prefix as well as the default namespace. The r:id attributes in the workbook parts
// below rely on it, as a prefix bound to nothing makes the reader refuse the part.
const QByteArray ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

// Gives the reader's message, or an empty string when the workbook reads. Only ImportError is
// caught, so an exception of another kind is not mistaken for a refusal.
QString failureOf(const QByteArray &bytes)
{
    try {
        XlsxReader::read(bytes);
    } catch (const ImportError &error) {
        return error.message();
    }
    return QString();
}

// Styles whose cell formats are, by index: 0 general, 1 built-in date 14,
// 2 custom 164, 3 custom 165, 4 custom 166, 5 custom 167, 6 custom 168.
QByteArray stylesWith(const QStringList &customCodes)
{
    // Returns the inside of the styles part without a root element. The code at position i gets
    // number format 164 + i and cell format 2 + i: the third code has i = 2, so it is format 166
    // and a cell picks it with s="4".
    QByteArray formats = "<numFmts>";
    for (qsizetype i = 0; i < customCodes.size(); ++i) {
        // Escaped because a code may hold double quotes, as 0.00" days" does, which would
        // otherwise end the formatCode attribute early.
        QString code = customCodes.at(i).toHtmlEscaped();
        formats += "<numFmt numFmtId=\"" + QByteArray::number(164 + i) + "\" formatCode=\"" + code.toUtf8() + "\"/>";
    }
    // The general and the built-in date format come first, which is what moves the custom ones to
    // start at index 2. The loop after this must keep the order of the codes.
    formats += "</numFmts><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/>";
    for (qsizetype i = 0; i < customCodes.size(); ++i)
        formats += "<xf numFmtId=\"" + QByteArray::number(164 + i) + "\"/>";
    return formats + "</cellXfs>";
}

// The sheet elements go in unescaped, so that a test can pass a faulty entity or a prefix of its
// own.
QByteArray workbookPart(const QByteArray &sheets)
{
    return "<?xml version=\"1.0\"?><workbook " + ns + "><sheets>" + sheets + "</sheets></workbook>";
}

// Takes whole row elements as raw XML. Nothing is escaped or checked here, which the tests of
// refused XML depend on.
QByteArray sheetPart(const QByteArray &rows)
{
    return "<?xml version=\"1.0\"?><worksheet " + ns + "><sheetData>" + rows + "</sheetData></worksheet>";
}

// This is the namespace of the relationships part itself, not the one the r prefix is bound to in
// the workbook.
QByteArray relationships(const QByteArray &items)
{
    return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + items
        + "</Relationships>";
}

// A bare braced list cannot stand to the right of <<, so the tables go through this function,
// which also turns the string literals into QStringList rows.
ImportRows rows(std::initializer_list<QStringList> list)
{
    return ImportRows(list);
}

// The macro has to be a string literal, because it is joined to the rest of the path at compile
// time.
QString fixture(const QString &name)
{
    return QStringLiteral(KESTRUM_SOURCE_DIR "/tests/support/workbooks/") + name;
}

// A file that cannot be opened and a file with no bytes both give an empty array, so a caller that
// needs the file must check for that.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Qt Test runs each slot once for every row made by the slot of the same name ending in _data, or
// just once where there is none. The class has no fields, so no test depends on another having
// run.
class TestXlsxReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsCellsByType_data();
    void readsCellsByType();
    void findsTheFirstSheet_data();
    void findsTheFirstSheet();
    void datesBySerial_data();
    void datesBySerial();
    void plainSerialReadsAsTheGeneralReader_data();
    void plainSerialReadsAsTheGeneralReader();
    void datesByFormatCode_data();
    void datesByFormatCode();
    void columnIndexes_data();
    void columnIndexes();
    void sheetTargets_data();
    void sheetTargets();
    void refusesBadXml_data();
    void refusesBadXml();
    void readsTextCutBetweenPieces_data();
    void readsTextCutBetweenPieces();
    void staysWithinMemoryBound_data();
    void staysWithinMemoryBound();
    void reportsOutOfMemoryAsTooLarge();
    void keepsAHeaderAnd199999Rows();
    void refusesOneRowMore();
    void readsSpreadsheetProgramWorkbooks_data();
    void readsSpreadsheetProgramWorkbooks();
    void readsPeerWorkbooks();
};

// sheetData holds what goes inside the sheetData element and sharedStrings the si items. The
// expected rows show exact widths: an empty string is a cell that counts, while a column missing
// at the end is a cell never made.
void TestXlsxReader::readsCellsByType_data()
{
    QTest::addColumn<QByteArray>("sheetData");
    QTest::addColumn<QByteArray>("sharedStrings");
    QTest::addColumn<ImportRows>("expected");
    const QByteArray three = "<si><t>zero</t></si><si><t>one</t></si><si><t>two</t></si>";

    // The index is read with the spaces around it ignored. An index out of range, negative, not a
    // number or absent gives an empty cell, and that cell still takes its column, hence six cells.
    QTest::newRow("shared strings")
        << QByteArray("<row><c t=\"s\"><v>0</v></c><c t=\"s\"><v> 1 </v></c><c t=\"s\"><v>5</v></c>"
                      "<c t=\"s\"><v>-1</v></c><c t=\"s\"><v>x</v></c><c t=\"s\"/></row>")
        << three << rows({{"zero", "one", "", "", "", ""}});
    // The two runs give "Tana" and "ka ", joined with the last space kept. The text inside rPh is
    // a reading aid and must not get into the value.
    QTest::newRow("rich runs joined, phonetic runs left out")
        << QByteArray("<row><c t=\"s\"><v>0</v></c></row>")
        << QByteArray("<si><r><t>Tana</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\">ka </t></r>"
                      "<rPh sb=\"0\" eb=\"1\"><t>\xE3\x81\x9F</t></rPh><phoneticPr fontId=\"1\"/></si>")
        << rows({{"Tanaka "}});
    // Text directly in the is element and text in its runs are joined in order. For booleans the
    // value 1 gives TRUE, while the word true and a missing value give FALSE. An error cell is
    // emptied, and a formula cell gives its stored result, not the formula.
    QTest::newRow("inline strings, booleans, errors")
        << QByteArray("<row><c t=\"inlineStr\"><is><t>in</t><r><t>line</t></r></is></c><c t=\"b\"><v>1</v></c>"
                      "<c t=\"b\"><v>true</v></c><c t=\"b\"/><c t=\"e\"><v>#DIV/0!</v></c><c><v>3.5</v></c>"
                      "<c t=\"str\"><f>A1</f><v>formula text</v></c></row>")
        << QByteArray() << rows({{"inline", "TRUE", "FALSE", "FALSE", "", "3.5", "formula text"}});
    // B is index 1 and D is index 3, so the columns passed over, 0 and 2, are filled with empty
    // strings.
    QTest::newRow("references with gaps")
        << QByteArray("<row><c r=\"B1\"><v>b</v></c><c r=\"D1\"><v>d</v></c></row>") << QByteArray()
        << rows({{"", "b", "", "d"}});
    // A cell without a reference takes the column after the previous cell. The reference "1" has
    // no letters and counts as none, so after C (index 2) the next two land at 3 and 4.
    QTest::newRow("cells without references follow")
        << QByteArray("<row><c r=\"C1\"><v>c</v></c><c><v>d</v></c><c r=\"1\"><v>e</v></c></row>") << QByteArray()
        << rows({{"", "", "c", "d", "e"}});
    // Cells may come out of column order: each is stored at the index its reference gives, and the
    // last one written there stays.
    QTest::newRow("later cell at the same column replaces")
        << QByteArray("<row><c r=\"B1\"><v>first</v></c><c r=\"A1\"><v>a</v></c><c r=\"B1\"><v>second</v></c></row>")
        << QByteArray() << rows({{"a", "second"}});
    // XFD, index 16,383, is the last column kept. The cell after XFE has no reference, so it
    // follows on past the limit and is dropped too. Dropped cells must not widen the row, which
    // stays one cell long.
    QTest::newRow("column XFE ignored")
        << QByteArray("<row><c r=\"A1\"><v>a</v></c><c r=\"XFE1\"><v>far</v></c><c><v>beyond</v></c></row>"
                      "<row><c r=\"XFD2\"><v>last</v></c></row>")
        << QByteArray() << rows({{"a"}, [] {
               // Room for 16,384 empty cells, so that last() is index 16,383, the column XFD.
               QStringList row(16'384);
               row.last() = QStringLiteral("last");
               return row;
           }()});
    // A row whose cells hold only spaces is dropped like one with no cells. The row number 9
    // leaves no gap: b comes directly after a.
    QTest::newRow("blank rows dropped, row numbers not read")
        << QByteArray("<row r=\"1\"><c><v>a</v></c></row><row r=\"2\"><c t=\"inlineStr\"><is><t> </t></is></c></row>"
                      "<row r=\"3\"/><row r=\"9\"><c><v>b</v></c></row>")
        << QByteArray() << rows({{"a"}, {"b"}});
    // A numeric reference may have leading zeros, CDATA text keeps its markup and spaces, and both
    // CR LF and a lone CR become LF. The expected literal is split before "A" because A is a hex
    // digit and would otherwise be taken into the \xAC escape.
    QTest::newRow("entities, CDATA and line ends")
        << QByteArray("<row><c t=\"inlineStr\"><is><t>a&amp;b&#233;&#x20AC;&#0065;</t></is></c>"
                      "<c t=\"inlineStr\"><is><t><![CDATA[<raw> & ]]></t></is></c>"
                      "<c t=\"inlineStr\"><is><t>x\r\ny\rz</t></is></c></row>")
        << QByteArray() << rows({{QString::fromUtf8("a&b\xC3\xA9\xE2\x82\xAC" "A"), "<raw> & ", "x\ny\nz"}});
    // Elements are matched by their name without the prefix. The prefix is declared on the row,
    // and without that the sheet would be refused.
    QTest::newRow("prefixed element names")
        << QByteArray("<x:row xmlns:x=\"urn:x\"><x:c t=\"s\"><x:v>2</x:v></x:c></x:row>") << three
        << rows({{"two"}});
    // References are resolved before an attribute is used: &#115; is s, so 2 is a shared string
    // index, &#68;1 is D1, and inline&#x53;tr is inlineStr. The last type is a lone quotation
    // mark, which names no known type, so the value is taken as it stands.
    QTest::newRow("references in attribute values")
        << QByteArray("<row><c t=\"&#115;\"><v>2</v></c><c r=\"&#68;1\" t=\"inline&#x53;tr\"><is><t>d</t></is></c>"
                      "<c t=\'&quot;\'><v>q</v></c></row>")
        << three << rows({{"two", "", "", "d", "q"}});
    // A second v element is neither joined to the first nor put in its place.
    QTest::newRow("first value element only")
        << QByteArray("<row><c><v>1</v><v>2</v></c></row>") << QByteArray() << rows({{"1"}});
}

void TestXlsxReader::readsCellsByType()
{
    QFETCH(QByteArray, sheetData);
    QFETCH(QByteArray, sharedStrings);
    QFETCH(ImportRows, expected);
    QCOMPARE(XlsxReader::readFirstWorksheet(simpleWorkbook(sheetData, sharedStrings)), expected);
}

// Each workbook is built part by part, and every sheet holds a different text, so the first cell
// tells which part was read.
void TestXlsxReader::findsTheFirstSheet_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected"); // the first cell, or the message

    const QByteArray one = sheetPart("<row><c t=\"inlineStr\"><is><t>sheet one</t></is></c></row>");
    const QByteArray two = sheetPart("<row><c t=\"inlineStr\"><is><t>sheet two</t></is></c></row>");
    const QByteArray three = sheetPart("<row><c t=\"inlineStr\"><is><t>sheet three</t></is></c></row>");
    // The order is deliberately the reverse of the ids and of the part names, so that picking the
    // lowest sheetId or sheet1.xml gives the wrong text.
    const QByteArray sheets = "<sheet name=\"Last made\" sheetId=\"3\" r:id=\"rId3\"/>"
                              "<sheet name=\"First made\" sheetId=\"1\" r:id=\"rId1\"/>";
    const QByteArray rels = relationships("<Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/>"
                                          "<Relationship Id=\"rId3\" Target=\"worksheets/sheet3.xml\"/>");
    QTest::newRow("workbook order, not sheet1")
        << buildWorkbook({{"xl/workbook.xml", workbookPart(sheets)}, {"xl/_rels/workbook.xml.rels", rels},
                          {"xl/worksheets/sheet1.xml", one}, {"xl/worksheets/sheet3.xml", three}})
        << "sheet three";
    // A target with a leading slash starts from the root of the archive, whereas a relative one
    // starts from the xl folder.
    QTest::newRow("absolute target")
        << buildWorkbook({{"xl/workbook.xml", workbookPart("<sheet r:id=\"rId7\"/>")},
                          {"xl/_rels/workbook.xml.rels",
                           relationships("<Relationship Id=\"rId7\" Target=\"/xl/worksheets/sheet2.xml\"/>")},
                          {"xl/worksheets/sheet2.xml", two}})
        << "sheet two";
    // The prefix o is bound to a namespace of its own and the id is still found. The sheetId holds
    // rId1 on purpose: if it were taken for the relationship id, the result would be sheet one.
    QTest::newRow("any id prefix, sheetId ignored")
        << buildWorkbook({{"xl/workbook.xml", workbookPart("<sheet sheetId=\"rId1\" o:id=\"rId2\" xmlns:o=\"urn:o\"/>")},
                          {"xl/_rels/workbook.xml.rels",
                           relationships("<Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/>"
                                         "<Relationship Id=\"rId2\" Target=\"worksheets/sheet2.xml\"/>")},
                          {"xl/worksheets/sheet1.xml", one}, {"xl/worksheets/sheet2.xml", two}})
        << "sheet two";
    // Without relationships the id leads nowhere, and the reader falls back to
    // xl/worksheets/sheet1.xml even though sheet3.xml is in the archive.
    QTest::newRow("no relationships part")
        << buildWorkbook({{"xl/workbook.xml", workbookPart("<sheet r:id=\"rId3\"/>")}, {"xl/worksheets/sheet1.xml", one},
                          {"xl/worksheets/sheet3.xml", three}})
        << "sheet one";
    // The relationships name rId1 and rId3 only, so rId9 ends in the same fallback as a missing
    // relationships part.
    QTest::newRow("relationship not found")
        << buildWorkbook({{"xl/workbook.xml", workbookPart("<sheet r:id=\"rId9\"/>")},
                          {"xl/_rels/workbook.xml.rels", rels}, {"xl/worksheets/sheet1.xml", one}})
        << "sheet one";
    // The fallback is a fixed path, not a search: the sheet that is there is not used, and the
    // message names the path that was tried.
    QTest::newRow("fallback part missing")
        << buildWorkbook({{"xl/workbook.xml", workbookPart("<sheet r:id=\"rId3\"/>")}, {"xl/worksheets/sheet3.xml", three}})
        << "The XLSX file is missing xl/worksheets/sheet1.xml.";
    // The fallback needs at least one sheet element in the workbook. A list without any has its
    // own message.
    QTest::newRow("no sheet")
        << buildWorkbook({{"xl/workbook.xml", workbookPart("")}}) << "No worksheet was found in this XLSX file.";
    QTest::newRow("no workbook")
        << buildWorkbook({{"xl/worksheets/sheet1.xml", one}}) << "The XLSX file is missing xl/workbook.xml.";
}

// The first cell and the error message share one string, so one table covers both outcomes. A
// sheet without rows gives an empty string here, as front() may not be called on it.
void TestXlsxReader::findsTheFirstSheet()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QString first;
    try {
        const ImportRows read = XlsxReader::readFirstWorksheet(bytes);
        first = read.empty() ? QString() : read.front().value(0);
    } catch (const ImportError &error) {
        first = error.message();
    }
    QCOMPARE(first, expected);
}

// In the 1900 system day 0 is 1899-12-30, in the 1904 system 1904-01-01, which is 1,462 days
// later. So 45000 is 2023-03-15 in the first and 2027-03-16 in the second.
void TestXlsxReader::datesBySerial_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<int>("style");
    QTest::addColumn<bool>("date1904");
    QTest::addColumn<QString>("expected");
    QTest::newRow("format 14") << "45000" << 1 << false << "2023-03-15";
    QTest::newRow("1904 system") << "45000" << 1 << true << "2027-03-16";
    QTest::newRow("general style") << "45000" << 0 << false << "45000";
    // A style of -1 stands for a cell without an s attribute.
    QTest::newRow("no style") << "45000" << -1 << false << "45000";
    QTest::newRow("half a day") << "0.5" << 1 << false << "1899-12-30";
    // The day is rounded down, not towards zero: -0.5 belongs to day -1, and 0.5 to day 0.
    QTest::newRow("minus half a day") << "-0.5" << 1 << false << "1899-12-29";
    QTest::newRow("last day") << "2958465" << 1 << false << "9999-12-31";
    // Past 9999-12-31, serial 2958465, there is no date to give, and the cell keeps its text. Text
    // that is not a number does the same.
    QTest::newRow("too far") << "3000000" << 1 << false << "3000000";
    QTest::newRow("with a time") << "45000.75" << 1 << false << "2023-03-15";
    QTest::newRow("not a number") << "soon" << 1 << false << "soon";
    QTest::newRow("custom dd/mm/yyyy") << "45000" << 2 << false << "2023-03-15";
}

void TestXlsxReader::datesBySerial()
{
    QFETCH(QString, serial);
    QFETCH(int, style);
    QFETCH(bool, date1904);
    QFETCH(QString, expected);
    // With no style the whole attribute is left out, which is a different case from s="0".
    const QByteArray styleAttribute = style >= 0 ? " s=\"" + QByteArray::number(style) + "\"" : QByteArray();
    const QByteArray sheet = "<row><c" + styleAttribute + "><v>" + serial.toUtf8() + "</v></c></row>";
    // One custom code is passed, so the cell formats are 0 to 2, and the style column must stay in
    // that range or be negative.
    const ImportRows read = XlsxReader::readFirstWorksheet(
        simpleWorkbook(sheet, {}, stylesWith({QStringLiteral("dd/mm/yyyy")}), date1904));
    QCOMPARE(read.front().front(), expected);
}

// Has no expected column, because the text conversion is the measure. The values gather around the
// last valid day and around spellings that number parsers treat differently: signs, bare points,
// exponents, overflow, spaces, hex, nan and inf.
void TestXlsxReader::plainSerialReadsAsTheGeneralReader_data()
{
    QTest::addColumn<QByteArray>("serial");
    for (const char *serial : {"45000", "0", "-0", "0.5", "-0.5", ".5", "5.", "60", "2958465", "2958465.99999",
                               "2958466", "2958466.5", "-2958466", "3000000", "45000.75", "4.5e4", "1E5", "1e-300",
                               "1e400", "00045000", "+45000", " 45000", "45000 ", "0x10", "nan", "inf", "-inf", "soon",
                               ""})
        QTest::newRow(serial) << QByteArray(serial);
}

void TestXlsxReader::plainSerialReadsAsTheGeneralReader()
{
    // The sheet reader takes a cell's bytes straight to a date where they
    // are a plain number, and the text's way otherwise: both must agree
    // wherever the first one answers.
    QFETCH(QByteArray, serial);
    for (const bool date1904 : {false, true}) {
        const std::optional<QString> plain = XlsxReader::plainSerialToIsoDate(serial, date1904);
        // No value means that the fast way leaves the cell to the text way, so there is nothing to
        // compare. An answer has to be the same string in both date systems.
        if (plain)
            QCOMPARE(*plain, XlsxReader::serialToIsoDate(QString::fromLatin1(serial), date1904));
    }
}

// A code is a date if a date or time letter is left once bracketed parts, quoted text and escaped
// characters are set aside. The d in [Red], in \d and in " days" does not count, while the one
// after [$-409] does.
void TestXlsxReader::datesByFormatCode_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("isDate");
    QTest::newRow("red number") << "[Red]0.00" << false;
    QTest::newRow("day month year") << "dd/mm/yyyy" << true;
    QTest::newRow("time") << "h:mm" << true;
    QTest::newRow("escaped d") << "0\\d" << false;
    QTest::newRow("letters only quoted") << "0.00\" days\"" << false;
    QTest::newRow("locale and date") << "[$-409]mmm d, yyyy" << true;
    QTest::newRow("upper case") << "YYYY-MM-DD" << true;
    QTest::newRow("plain number") << "#,##0.00" << false;
    QTest::newRow("currency in brackets") << "[$Rs-420]#,##0" << false;
}

void TestXlsxReader::datesByFormatCode()
{
    QFETCH(QString, code);
    QFETCH(bool, isDate);
    // The cell picks format 2, the single custom code. The serial 45000 tells the two outcomes
    // apart: a date code turns it into 2023-03-15, another code leaves the digits.
    const ImportRows read = XlsxReader::readFirstWorksheet(
        simpleWorkbook("<row><c s=\"2\"><v>45000</v></c></row>", {}, stylesWith({code})));
    QCOMPARE(read.front().front(), isDate ? QStringLiteral("2023-03-15") : QStringLiteral("45000"));
}

// Letters count in base 26 with A as 1, less one at the end: ab is 1 * 26 + 2 - 1 = 27, and XFD is
// 24 * 676 + 6 * 26 + 4 - 1 = 16,383. Either case is taken, and -1 means no letters.
void TestXlsxReader::columnIndexes_data()
{
    QTest::addColumn<QString>("reference");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("A1") << "A1" << qint64(0);
    QTest::newRow("lower case") << "ab7" << qint64(27);
    QTest::newRow("XFD") << "XFD1" << qint64(16'383);
    QTest::newRow("XFE") << "XFE1" << qint64(16'384);
    QTest::newRow("no letters") << "12" << qint64(-1);
    QTest::newRow("empty") << "" << qint64(-1);
    // Sixteen letters would overflow 64 bits, so the result stops at 1,048,576, still far beyond
    // the last column and so ignored like XFE.
    QTest::newRow("very long") << "ZZZZZZZZZZZZZZZZ1" << qint64(1'048'576);
}

void TestXlsxReader::columnIndexes()
{
    QFETCH(QString, reference);
    QFETCH(qint64, expected);
    QCOMPARE(XlsxReader::columnIndexOf(reference), expected);
}

// Relative targets start in xl, so ".." climbs to the archive root before going down again. The
// result has no leading slash, as the names in the archive have none.
void TestXlsxReader::sheetTargets_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("expected");
    QTest::newRow("relative") << "worksheets/sheet2.xml" << "xl/worksheets/sheet2.xml";
    QTest::newRow("absolute") << "/xl/worksheets/sheet2.xml" << "xl/worksheets/sheet2.xml";
    QTest::newRow("climbing") << "../xl/worksheets/sheet2.xml" << "xl/worksheets/sheet2.xml";
}

void TestXlsxReader::sheetTargets()
{
    QFETCH(QString, target);
    QFETCH(QString, expected);
    QCOMPARE(XlsxReader::resolveSheetTarget(target), expected);
}

// The expected message names the part at fault, so a row also shows which part was refused. An
// empty message means that the workbook reads.
void TestXlsxReader::refusesBadXml_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    // Two rows serve as a header and one data row, so that the fault a table row puts in is the
    // only thing to refuse.
    const QByteArray goodSheet = sheetPart("<row><c><v>1</v></c></row><row><c><v>2</v></c></row>");
    const auto withSheet = [&](const QByteArray &sheet) {
        // The sheet element has no id and there is no relationships part, so the reader falls back
        // to sheet1.xml, the part under test.
        return buildWorkbook({{"xl/workbook.xml", workbookPart("<sheet/>")}, {"xl/worksheets/sheet1.xml", sheet}});
    };
    const QString declarations = QStringLiteral("The XLSX file contains unsupported XML declarations.");
    const QString badSheet = QStringLiteral("The XLSX file contains invalid first worksheet.");

    QTest::newRow("doctype in lower case")
        << withSheet("<?xml version=\"1.0\"?><!doctype worksheet><worksheet/>") << declarations;
    // The part is not well-formed either, but the message about declarations comes before the one
    // about invalid metadata.
    QTest::newRow("entity in the workbook")
        << buildWorkbook({{"xl/workbook.xml", "<!ENTITY x \"y\"><workbook/>"}, {"xl/worksheets/sheet1.xml", goodSheet}})
        << declarations;
    // &lol2; would expand to "lollol", and longer chains grow many times over. The message shows
    // that the declaration is what is refused, not the reference in the cell.
    QTest::newRow("billion laughs")
        << withSheet("<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;\">]>"
                     "<worksheet><sheetData><row><c t=\"inlineStr\"><is><t>&lol2;</t></is></c></row></sheetData></worksheet>")
        << declarations;
    QTest::newRow("broken workbook")
        << buildWorkbook({{"xl/workbook.xml", "<workbook><sheets>"}, {"xl/worksheets/sheet1.xml", goodSheet}})
        << QStringLiteral("The XLSX file contains invalid workbook metadata.");
    // The row before the break is complete, but a sheet that ends early is refused as a whole
    // instead of giving the rows read so far.
    QTest::newRow("unclosed sheet") << withSheet("<worksheet><sheetData><row><c><v>1</v></c></row>") << badSheet;
    QTest::newRow("crossed tags") << withSheet("<worksheet><row><c></row></c></worksheet>") << badSheet;
    QTest::newRow("unquoted attribute") << withSheet("<worksheet><row><c r=A1><v>1</v></c></row></worksheet>") << badSheet;
    // A part needs exactly one root element: a second one, none at all and text after it are each
    // refused.
    QTest::newRow("two roots") << withSheet("<worksheet/><worksheet/>") << badSheet;
    QTest::newRow("empty part") << withSheet("") << badSheet;
    QTest::newRow("text after the root") << withSheet("<worksheet/>junk") << badSheet;
    // No cell in the good sheet uses a shared string, so the part is checked even when nothing
    // refers to it. The styles below are treated the same way.
    QTest::newRow("broken shared strings")
        << buildWorkbook({{"xl/workbook.xml", workbookPart("<sheet/>")}, {"xl/worksheets/sheet1.xml", goodSheet},
                          {"xl/sharedStrings.xml", "<sst><si><t>x</si></sst>"}})
        << QStringLiteral("The XLSX file contains invalid shared strings.");
    QTest::newRow("broken styles")
        << buildWorkbook({{"xl/workbook.xml", workbookPart("<sheet/>")}, {"xl/worksheets/sheet1.xml", goodSheet},
                          {"xl/styles.xml", "<styleSheet"}})
        << QStringLiteral("The XLSX file contains invalid styles.");
    // Shows the limits of the refusals: a comment and a processing instruction before the root and
    // a line end after it are allowed.
    QTest::newRow("sound sheet with a comment and an instruction")
        << withSheet("<?xml version=\"1.0\"?><!-- made by hand --><?pi x?><worksheet><sheetData>"
                     "<row><c><v>1</v></c></row><row><c><v>2</v></c></row></sheetData></worksheet>\n")
        << QString();
    // What a conforming XML parser refuses is refused too, in every part,
    // with the part's message (the pass's own tests hold the rules).
    const QByteArray goodRows = "<row><c><v>1</v></c></row><row><c><v>2</v></c></row>";
    // The fault inside the first cell's value of a sound sheet.
    const auto valueWith = [&](const QByteArray &value) {
        // The good rows follow the faulty one, so the sheet has enough rows and would read if the
        // value were sound.
        return withSheet(sheetPart("<row><c><v>" + value + "</v></c></row>" + goodRows));
    };
    // Adds one part beside a good workbook and sheet, so path should be neither of those two.
    const auto partWith = [&](const char *path, const QByteArray &part) {
        return buildWorkbook({{"xl/workbook.xml", workbookPart("<sheet/>")},
                              {"xl/worksheets/sheet1.xml", sheetPart(goodRows)}, {path, part}});
    };
    const QString sheet = badSheet;

    // XML itself defines only amp, lt, gt, quot and apos. The HTML name nbsp is undefined without
    // a declaration.
    QTest::newRow("undefined entity") << valueWith("&nbsp;") << sheet;
    QTest::newRow("undefined entity in shared strings")
        << partWith("xl/sharedStrings.xml", "<sst><si><t>&bogus;</t></si></sst>")
        << QStringLiteral("The XLSX file contains invalid shared strings.");
    // XML 1.0 does not allow the character NUL even as a reference, and this one sits in an
    // attribute value, so attributes have to be checked as well as text.
    QTest::newRow("NUL by reference in styles")
        << partWith("xl/styles.xml", "<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"&#0;\"/></numFmts>"
                                     "</styleSheet>")
        << QStringLiteral("The XLSX file contains invalid styles.");
    // The sheet name plays no part in finding the sheet, yet a fault in it still refuses the
    // workbook.
    QTest::newRow("undefined entity in the workbook")
        << buildWorkbook({{"xl/workbook.xml", workbookPart("<sheet name=\"&x;\"/>")},
                          {"xl/worksheets/sheet1.xml", sheetPart(goodRows)}})
        << QStringLiteral("The XLSX file contains invalid workbook metadata.");
    // The counterpart of the prefixed row that reads: here x is declared nowhere, so the same kind
    // of element is refused.
    QTest::newRow("prefix bound to no namespace")
        << withSheet(sheetPart("<row><x:c r=\"A1\"><x:v>1</x:v></x:c></row>" + goodRows)) << sheet;
}

void TestXlsxReader::refusesBadXml()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QCOMPARE(failureOf(bytes), expected);
}

// A part arrives in pieces: a reference, a line end or the end of a CDATA
// section cut by the end of the first piece reads as if it were whole.
void TestXlsxReader::readsTextCutBetweenPieces_data()
{
    // The number of bytes before the cut places it inside the construct: 4 of &amp; leaves only
    // the semicolon for the next piece, and 5 of &#x20AC; cuts through the digits.
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<int>("before"); // bytes of it before the cut
    QTest::addColumn<QString>("read");
    QTest::newRow("entity after its ampersand") << QByteArray("&amp;") << 1 << "&";
    QTest::newRow("entity before its semicolon") << QByteArray("&amp;") << 4 << "&";
    QTest::newRow("character reference") << QByteArray("&#x20AC;") << 5 << QString::fromUtf8("\xE2\x82\xAC");
    QTest::newRow("line end between CR and LF") << QByteArray("\r\n") << 1 << "\n";
    // Two brackets at the end of a piece might begin "]]>", so what they are is known only from
    // the next piece. Here they are plain text and must not be lost.
    QTest::newRow("brackets that end no CDATA") << QByteArray("]]x") << 2 << "]]x";
    // The opening takes 9 bytes and <a> another 3, so 13 puts the cut after the first closing
    // bracket.
    QTest::newRow("CDATA end") << QByteArray("<![CDATA[<a>]]>") << 13 << "<a>";
    QTest::newRow("multi-byte character") << QByteArray("\xD8\xB9") << 1 << QString::fromUtf8("\xD8\xB9");
}

void TestXlsxReader::readsTextCutBetweenPieces()
{
    QFETCH(QByteArray, written);
    QFETCH(int, before);
    QFETCH(QString, read);
    const QByteArray start = "<sst><si><t>";
    // Fills the part so that the cut falls at byte 262,144. With the 12 bytes of the start and 1
    // byte before the cut, the padding is 262,131. This must match the size of the reader's
    // pieces: with another size the test would still pass, but no longer cut anything.
    const qsizetype pad = 256 * 1024 - start.size() - before;
    const QByteArray part = start + QByteArray(pad, 'x') + written + "yz</t></si></sst>";
    const QByteArray bytes = buildWorkbook(
        {{"xl/workbook.xml", workbookPart("<sheet/>")}, {"xl/sharedStrings.xml", part},
         {"xl/worksheets/sheet1.xml", sheetPart("<row><c t=\"s\"><v>0</v></c></row>")}});
    const ImportRows rows = XlsxReader::readFirstWorksheet(bytes);
    // The padding and the closing yz show that the text on both sides of the cut is whole, with
    // nothing lost or doubled.
    QCOMPARE(rows.front().front(), QString(pad, QLatin1Char('x')) + read + QStringLiteral("yz"));
}

namespace {

// The message of reading the workbook in a fresh process whose address
// space may grow by no more than the given bytes; "" when it reads.
QString failureWithin(const QByteArray &bytes, qint64 growth)
{
    QTemporaryFile file;
    // The child opens the file by its name, so the bytes must be flushed before it starts. The
    // file object has to outlive the child, as its destructor removes the file.
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        return QStringLiteral("no workbook file");
    QProcess child;
    child.start(QStringLiteral(KESTRUM_XLSX_READ_LIMITED), {file.fileName(), QString::number(growth)});
    // A child that does not start, crashes, takes longer than two minutes or exits with another
    // code gives a text that is never empty, so it cannot pass for a workbook that reads.
    if (!child.waitForFinished(120'000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return QStringLiteral("the reading process failed: ") + QString::fromUtf8(child.readAllStandardError());
    // Only the first line of the output is the message. An empty first line, or no output, means
    // success.
    return QString::fromUtf8(child.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0);
}

// About 32 MiB of a part that costs many times its size as a document
// tree: one-letter shared strings, cell formats, or a sheet of rows.
QByteArray hostileWorkbook(const QString &kind)
{
    const QByteArray header = "<row><c t=\"inlineStr\"><is><t>h</t></is></c></row>";
    if (kind == QLatin1String("shared strings")) {
        // Each item is 17 bytes, so two million make 34,000,000 bytes, about 32.4 MiB. The cell
        // asks for the last index, 1999999, so the reader cannot get by with only the first
        // strings.
        const QByteArray items = QByteArray("<si><t>a</t></si>").repeated(2'000'000);
        return simpleWorkbook(header + "<row><c t=\"s\"><v>1999999</v></c></row>", items);
    }
    if (kind == QLatin1String("styles")) {
        // Each format is 19 bytes, about 32.6 MiB in all, and the cell again uses the last one.
        const QByteArray formats = "<cellXfs>" + QByteArray("<xf numFmtId=\"14\"/>").repeated(1'800'000) + "</cellXfs>";
        return simpleWorkbook(header + "<row><c s=\"1799999\"><v>45000</v></c></row>", {}, formats);
    }
    // Any other kind gives the sheet. A filler row is 5,037 bytes, mostly spaces after an empty
    // cell, and 6,600 of them come to about 31.7 MiB. They are blank rows, so they add nothing to
    // the result and stay clear of the row limit.
    const QByteArray filler = "<row><c r=\"A1\" s=\"0\" t=\"n\"></c>" + QByteArray(" ").repeated(5'000) + "</row>";
    return simpleWorkbook(header + "<row><c><v>1</v></c></row>" + filler.repeated(6'600));
}

} // namespace

// A workbook stays within 2.5 times its largest part plus 64 MiB, whatever
// the parts hold.
void TestXlsxReader::staysWithinMemoryBound_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("one-letter shared strings") << "shared strings";
    QTest::newRow("cell formats") << "styles";
    QTest::newRow("worksheet") << "worksheet";
}

void TestXlsxReader::staysWithinMemoryBound()
{
    QFETCH(QString, kind);
    // Rounded up from the 32 to 33 MiB the parts really take. The limit is then 34 * 2.5 + 64 =
    // 149 MiB.
    const qint64 largestPart = 34 * 1024 * 1024;
    QCOMPARE(failureWithin(hostileWorkbook(kind), largestPart * 5 / 2 + 64 * 1024 * 1024), QString());
}

// The message reaches the test only if the child ends normally with code 0, so this also shows
// that running out of memory becomes an ImportError and not a crash.
void TestXlsxReader::reportsOutOfMemoryAsTooLarge()
{
    // Two million shared strings do not fit in 4 MiB more.
    QCOMPARE(failureWithin(hostileWorkbook(QStringLiteral("shared strings")), 4 * 1024 * 1024),
             QStringLiteral("This XLSX file is too large to open safely."));
}

void TestXlsxReader::keepsAHeaderAnd199999Rows()
{
    QByteArray sheet = "<row><c><v>1</v></c></row>";
    // A row is 26 bytes, so 28 for each leaves room for the two rows added at the end without
    // moving the buffer.
    sheet.reserve(200'000 * 28);
    for (int i = 0; i < 199'999; ++i)
        sheet += "<row><c><v>2</v></c></row>";
    sheet += "<row><c t=\"inlineStr\"><is><t> </t></is></c></row>"; // blank: not counted
    // One header and 199,999 data rows make 200,000 rows that count. The blank one after them must
    // not tip the total over the limit.
    QCOMPARE(failureOf(simpleWorkbook(sheet)), QString());
    sheet += "<row><c><v>3</v></c></row>";
    // The same sheet with one more filled row fails, which fixes the limit at exactly 200,000 rows
    // with the header counted.
    QCOMPARE(failureOf(simpleWorkbook(sheet)), QStringLiteral("The file has more than 200000 rows."));
}

void TestXlsxReader::refusesOneRowMore()
{
    // The text reader takes a header and 200,000 data rows; the workbook
    // reader one data row fewer, with the same message.
    QByteArray sheet;
    sheet.reserve(200'001 * 28);
    // One header and 200,000 data rows, all filled, so that every one of them counts.
    for (int i = 0; i < 200'001; ++i)
        sheet += "<row><c><v>2</v></c></row>";
    QCOMPARE(failureOf(simpleWorkbook(sheet)), QStringLiteral("The file has more than 200000 rows."));
}

// Small workbooks saved by LibreOffice and by openpyxl (see
// tests/support/workbooks/README), read as the shop would import them.
void TestXlsxReader::readsSpreadsheetProgramWorkbooks_data()
{
    // Rows keep their own width: they are neither cut nor filled to match the header. One row has
    // a seventh cell under no heading, and another ends after five.
    QTest::addColumn<QString>("file");
    QTest::addColumn<ImportRows>("expected");
    QTest::newRow("LibreOffice") << "libreoffice.xlsx"
                                 // LibreOffice writes booleans as the numbers 1 and 0.
                                 << rows({{"Name", "Phone", "Sale date", "Amount", "Paid", "Note"},
                                          {"Ayesha Khan", "0300 1234567", "2024-03-05", "1500", "1", "bold and plain"},
                                          {"Bilal Ahmed", "", "2023-12-31", "2750.5", "0", "", "extra"},
                                          {"", "", "2024-02-29", "-12", "", "#DIV/0! was here"}});
    // The Time cell holds only part of a day, so its whole day is 0 and it reads as 1899-12-30.
    QTest::newRow("openpyxl 1900") << "openpyxl_1900.xlsx"
                                   << rows({{"Name", "Sale date", "Amount", "Paid", "Custom date", "Time"},
                                            {"Ayesha Khan", "2024-03-05", "1500", "TRUE", "2024-03-05", "1899-12-30"},
                                            {"Bilal Ahmed", "2023-12-31", "2750.5", "FALSE", "2023-12-31"}});
    // The same sale date as in the 1900 workbook has to come out, although the days are counted
    // from another start.
    QTest::newRow("openpyxl 1904") << "openpyxl_1904.xlsx"
                                   << rows({{"Name", "Sale date"}, {"Ayesha Khan", "2024-03-05"}});
}

void TestXlsxReader::readsSpreadsheetProgramWorkbooks()
{
    QFETCH(QString, file);
    QFETCH(ImportRows, expected);
    const QByteArray bytes = readFile(fixture(file));
    // Reports the path of a fixture that is absent, which would otherwise show up as a complaint
    // from the reader about an empty file.
    QVERIFY2(!bytes.isEmpty(), qPrintable(fixture(file)));
    QCOMPARE(XlsxReader::readFirstWorksheet(bytes), expected);
}

// Every calamine workbook reads or fails with one of the reader's own
// messages; where the program's rules say what a cell gives, that is
// checked (the peer's readings differ in places: dates with times, ISO
// cells, phonetic runs).
void TestXlsxReader::readsPeerWorkbooks()
{
    const QString corpus = corpusFolder();
    // The corpus lies outside the source tree, so a machine without it skips the test instead of
    // failing.
    if (corpus.isEmpty())
        QSKIP("The peer corpus (../shared/corpus) is not there.");
    const QString folder = corpus + QStringLiteral("/xlsx/calamine/");
    const QStringList files = QDir(folder).entryList({"*.xlsx", "*.xlsm"}, QDir::Files, QDir::Name);
    // Guards against an empty or partly copied folder, with which the loop below would prove
    // little.
    QVERIFY(files.size() >= 30);

    // The two maps can overlap: the rows are stored before the import reader runs, so a sheet that
    // reads but is then refused as an import is in both. An exception other than ImportError is
    // not caught.
    QHash<QString, ImportRows> read;
    QHash<QString, QString> failed;
    for (const QString &file : files) {
        const QByteArray bytes = readFile(folder + file);
        try {
            read.insert(file, XlsxReader::readFirstWorksheet(bytes));
            ImportReader::read(bytes, file);
        } catch (const ImportError &error) {
            failed.insert(file, error.message());
        }
    }
    // An encrypted workbook is an OLE container, not a ZIP archive.
    QCOMPARE(failed.value("pass_protected.xlsx"), QStringLiteral("This XLSX file is not a valid ZIP-based workbook."));
    QCOMPARE(failed.value("empty_sheet.xlsx"), QStringLiteral("The file needs a header row and at least one data row."));

    QCOMPARE(read.value("date.xlsx").front(), (QStringList{"2021-01-01", "15"}));
    QCOMPARE(read.value("date_1904.xlsx").front(), (QStringList{"2021-01-01", "15"}));
    // Day 10 of the 1904 system, whose day 0 is 1904-01-01.
    QCOMPARE(read.value("date_1904.xlsx").at(2).front(), QStringLiteral("1904-01-11"));
    // The count is checked first, because the loop below would pass on an empty table without
    // comparing anything.
    QCOMPARE(read.value("date_quoted_format.xlsx").size(), size_t(4));
    for (const QStringList &row : read.value("date_quoted_format.xlsx"))
        QCOMPARE(row.front(), QStringLiteral("2021-01-01"));
    // The phonetic readings (katakana) are left out of the name.
    QCOMPARE(read.value("rph.xlsx").front().front(), QString::fromUtf16(u"\u8ab2\u304d\u304f\u3000\u6bdb\u3053"));
    QCOMPARE(read.value("nonstandard-xml-ns-prefix.xlsx"), rows({{"a", "b"}, {"1", "3"}, {"2", "4"}}));
    QCOMPARE(read.value("table_with_absolute_paths.xlsx").front(), (QStringList{"Item", "Name"}));
    QCOMPARE(read.value("encoded_entities.xlsx").front().front().left(1), QStringLiteral("&"));
    QCOMPARE(read.value("inlineStr_cdata.xlsx").front(), (QStringList{"Hello CDATA", "World"}));
    // Spaces around a value are kept. They are disregarded only when deciding whether a row is
    // blank.
    QCOMPARE(read.value("whitespace_trim.xlsx").front().front(), QStringLiteral("  trimmed value  "));
    QCOMPARE(read.value("issue3.xlsm").front(), (QStringList{"1", "a"}));
    QCOMPARE(read.value("errors.xlsx").size(), size_t(0)); // error cells read as empty, so every row is blank

    // Other workbooks may fail with an ImportError without failing the test, so the messages are
    // printed for someone to look through.
    for (auto it = failed.cbegin(); it != failed.cend(); ++it)
        qInfo("%s: %s", qPrintable(it.key()), qPrintable(it.value()));
}

// Runs without a GUI application object, so the tests need no display.
QTEST_GUILESS_MAIN(TestXlsxReader)
#include "tst_xlsx_reader.moc"
