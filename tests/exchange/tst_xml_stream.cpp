// The workbook parts' XML pass on its own: what a conforming XML 1.0 parser
// with namespaces accepts and refuses, names by XML's character ranges,
// UTF-8 read with each ill-formed sequence replaced, and time that grows
// with each construct's bytes, not faster.
#include "exchange/import/import_error.h"
#include "exchange/xlsx/xml_stream.h"
#include "support/piece_source.h"

#include <QProcess>
#include <QTest>

#include <algorithm>
#include <cstring>

using namespace kestrum;

namespace {

// Does nothing with elements, so whatever outcomeOf reports comes from the scan itself. The
// constructor turns on wantsText, as the driver's counting handler also does, because the text
// tests need what lies between the tags.
class TextHandler : public XmlHandler {
public:
    TextHandler() { wantsText = true; }
    void startElement(const XmlStartTag &) override {}
    void endElement(int) override {}
    // Appends, since one run of text can arrive in several calls; assigning would leave just the
    // last piece.
    void text(QByteArrayView piece) override { collected += piece; }
    QByteArray collected;
};

// "accept", "refuse" or "declarations", the same in whole pieces and in
// pieces of one and of seven bytes; otherwise what each gave.
QString outcomeOf(const QByteArray &part, QByteArray *text = nullptr)
{
    QStringList outcomes;
    for (const qsizetype piece : {qsizetype(1) << 20, qsizetype(1), qsizetype(7)}) {
        PieceSource source(part, piece);
        // A fresh handler for each pass, so that text from one piece size is not added to that of
        // the next.
        TextHandler handler;
        QString outcome = QStringLiteral("accept");
        try {
            scanXml(source, handler);
        } catch (const MalformedXml &) {
            // The exception's type alone decides the word. An ImportError that is not a
            // MalformedXml becomes "declarations" whatever its message says, and any other
            // exception leaves outcomeOf and fails the test.
            outcome = QStringLiteral("refuse");
        } catch (const ImportError &) {
            outcome = QStringLiteral("declarations");
        }
        // Runs after a throw too, so text collected before a refusal is handed over. Each pass
        // overwrites the last, which leaves the caller with the text of the seven-byte pass.
        if (text)
            *text = handler.collected;
        outcomes.append(outcome);
    }
    // Three equal outcomes shrink to one word. If the one-byte pass alone refused, the result
    // would be "accept/refuse", which equals none of the constants below, so the comparison fails
    // and its output shows the disagreement.
    outcomes.removeDuplicates();
    return outcomes.join(QLatin1Char('/'));
}

const QString accept = QStringLiteral("accept");
const QString refuse = QStringLiteral("refuse");
const QString declarations = QStringLiteral("declarations");

} // namespace

// Qt Test calls each _data slot first and then runs the slot of the same name once for each row it
// added. The column names and types in a _data slot must therefore match the QFETCH lines of its
// partner.
class TestXmlStream : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsLikeAConformingParser_data();
    void readsLikeAConformingParser();
    void readsNamespacesLikeAConformingParser_data();
    void readsNamespacesLikeAConformingParser();
    void readsNameCharactersByTheirRanges_data();
    void readsNameCharactersByTheirRanges();
    void replacesEachIllFormedSubpartOnce_data();
    void replacesEachIllFormedSubpartOnce();
    void costsTimeInProportionToEachConstruct_data();
    void costsTimeInProportionToEachConstruct();
};

void TestXmlStream::readsLikeAConformingParser_data()
{
    QTest::addColumn<QByteArray>("part");
    QTest::addColumn<QString>("outcome");
    // Two sound rows that most cases place after their fault, so the scan meets good markup again
    // once it is past the bad spot.
    const QByteArray goodRows = "<row><c><v>1</v></c></row><row><c><v>2</v></c></row>";
    const auto sheet = [&](const QByteArray &rows) {
        return "<?xml version=\"1.0\"?><worksheet><sheetData>" + rows + "</sheetData></worksheet>";
    };
    // The fault inside the first cell's value of a sound sheet.
    const auto valueWith = [&](const QByteArray &value) {
        return sheet("<row><c><v>" + value + "</v></c></row>" + goodRows);
    };

    QTest::newRow("sound sheet") << sheet(goodRows) << accept;
    QTest::newRow("undefined entity") << valueWith("&nbsp;") << refuse;
    // The explicit length 3 keeps the NUL, at which the plain constructor would stop. The literal
    // is split because "\02" would be read as a single octal escape.
    QTest::newRow("NUL") << valueWith(QByteArray("1\0" "2", 3)) << refuse;
    QTest::newRow("NUL by reference") << valueWith("1&#0;2") << refuse;
    QTest::newRow("control character by reference") << valueWith("&#x1F;") << refuse;
    QTest::newRow("control character") << valueWith("\x01") << refuse;
    QTest::newRow("U+FFFE") << valueWith("\xEF\xBF\xBE") << refuse;
    QTest::newRow("U+FFFF by reference") << valueWith("&#xFFFF;") << refuse;
    QTest::newRow("surrogate by reference") << valueWith("&#xD800;") << refuse;
    QTest::newRow("past U+10FFFF") << valueWith("&#x110000;") << refuse;
    // Twenty digits exceed what 64 bits hold, so a scanner that sums the digits has to stop at the
    // limit rather than let the sum wrap round.
    QTest::newRow("far past U+10FFFF") << valueWith("&#99999999999999999999;") << refuse;
    // Both references name 65, hexadecimal 41, the letter A. The value decides, not the number of
    // digits, so a cap on digits would wrongly refuse this.
    QTest::newRow("leading zeros in a reference") << valueWith("&#00000000000065;&#x0000041;") << accept;
    QTest::newRow("bare ampersand") << valueWith("1 & 2") << refuse;
    QTest::newRow("reference without semicolon") << valueWith("&amp 2") << refuse;
    QTest::newRow("empty character reference") << valueWith("&#;") << refuse;
    QTest::newRow("end of CDATA in text") << valueWith("a]]>b") << refuse;
    // An XML declaration counts as one only at the very start. After a single space, "<?xml" is an
    // instruction with a reserved name.
    QTest::newRow("text before the declaration") << " " + sheet(goodRows) << refuse;
    QTest::newRow("declaration after a comment") << "<!-- x -->" + sheet(goodRows) << refuse;
    // Written out in full because sheet() would put its own sound declaration in front.
    QTest::newRow("declaration without version")
        << "<?xml encoding=\"UTF-8\"?><worksheet><sheetData>" + goodRows + "</sheetData></worksheet>" << refuse;
    QTest::newRow("declaration with a bad version")
        << "<?xml version=\"one\"?><worksheet><sheetData>" + goodRows + "</sheetData></worksheet>" << refuse;
    QTest::newRow("declaration with a bad standalone")
        << "<?xml version=\"1.0\" standalone=\"maybe\"?><worksheet><sheetData>" + goodRows + "</sheetData></worksheet>"
        << refuse;
    QTest::newRow("unclosed declaration")
        << "<?xml version=\"1.0\"<worksheet><sheetData>" + goodRows + "</sheetData></worksheet>" << refuse;
    QTest::newRow("reserved instruction name")
        << "<worksheet><?XML x?><sheetData>" + goodRows + "</sheetData></worksheet>" << refuse;
    // After the target must come white space or "?>". Here the question mark is followed by x, so
    // it neither ends the instruction nor begins its data.
    QTest::newRow("instruction with a question mark after its target") << sheet("<?pi?x?>" + goodRows) << refuse;
    QTest::newRow("instruction with a colon in its target") << sheet("<?p:i x?>" + goodRows) << refuse;
    // The name is reserved only when it is exactly "xml", in either case, so "xml-stylesheet"
    // passes. In the last instruction the question marks and the ">" are not adjacent until the
    // end, so the data runs on to the final "?>".
    QTest::newRow("sound instructions") << sheet("<?pi?><?xml-stylesheet href='a'?><?pi ?? > ?>" + goodRows)
                                        << accept;
    QTest::newRow("less-than in an attribute") << sheet("<row><c r=\"A<1\"><v>1</v></c></row>" + goodRows) << refuse;
    QTest::newRow("undefined entity in an attribute") << sheet("<row><c t=\"&s;\"><v>1</v></c></row>" + goodRows)
                                                      << refuse;
    QTest::newRow("NUL by reference in an attribute") << sheet("<row><c t=\"&#0;\"><v>1</v></c></row>" + goodRows)
                                                      << refuse;
    QTest::newRow("attribute twice") << sheet("<row><c r=\"A1\" r=\"B1\"><v>1</v></c></row>" + goodRows) << refuse;
    QTest::newRow("attributes run together") << sheet("<row><c r=\"A1\"s=\"1\"><v>1</v></c></row>" + goodRows)
                                             << refuse;
    QTest::newRow("white space in tags") << sheet("<row \n\t r = '1'\r\n ><c\n></c  ></row\t>" + goodRows) << accept;
    QTest::newRow("name starting with a digit") << sheet("<row><1c><v>1</v></1c></row>" + goodRows) << refuse;
    QTest::newRow("two colons in a name") << sheet("<row><a:b:c/></row>" + goodRows) << refuse;
    QTest::newRow("two hyphens in a comment") << sheet("<!-- a -- b -->" + goodRows) << refuse;
    QTest::newRow("comment ending in three hyphens") << sheet("<!-- a --->" + goodRows) << refuse;
    // The accepted counterpart of the two rows above: an empty comment, and hyphens that stand
    // alone, with a space before the closing "-->".
    QTest::newRow("sound comments") << sheet("<!----><!-- - a - -->" + goodRows) << accept;
    // The undefined entity comes first, yet the expected outcome is the declaration. A fault must
    // therefore not end the search: the rest of the part is still looked through, even past the
    // root's end tag.
    QTest::newRow("declaration after the fault")
        << "<worksheet><sheetData>&bogus;" + goodRows + "</sheetData></worksheet><!DOCTYPE x>" << declarations;
    // The lengths 11 + 4 + 262126 + 3 put the "<" of the declaration at offset 262144, exactly 256
    // KiB in. In the seven-byte pass a piece starts at offset 262143, so "<!DOCT" ends one piece
    // and "YPE" begins the next.
    QTest::newRow("declaration across the first piece")
        << "<worksheet><!--" + QByteArray(256 * 1024 - 18, 'x') + "--><!DOCTYPE x><sheetData>" + goodRows
            + "</sheetData></worksheet>"
        << declarations;
    QTest::newRow("declaration after a forbidden character")
        << QByteArray("<w>\x01</w><!DOCTYPE x>") << declarations;
    // XML keywords are case-sensitive, but this row still expects "declarations" rather than
    // "refuse", so the search for them must ignore case.
    QTest::newRow("entity declaration in lower case") << "<!entity x 'y'>" + sheet(goodRows) << declarations;
    QTest::newRow("sound declaration, byte-order mark, white space and references")
        << QByteArray("\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>\r\n<worksheet>"
                      "<sheetData>\t<row><c><v>&#x9;&#10;1&#13;</v></c></row><row><c t=\"inlineStr\"><is><t>&lt;&gt;"
                      "</t></is></c></row></sheetData></worksheet>\n<!-- end -->")
        << accept;
    // The limit itself is allowed. The next row is just as well formed and differs by one level,
    // so its refusal comes from depth alone.
    QTest::newRow("nesting at the limit")
        << QByteArray("<a>").repeated(xmlDepthLimit) + QByteArray("</a>").repeated(xmlDepthLimit) << accept;
    QTest::newRow("nesting past the limit")
        << QByteArray("<a>").repeated(xmlDepthLimit + 1) + QByteArray("</a>").repeated(xmlDepthLimit + 1) << refuse;
}

void TestXmlStream::readsLikeAConformingParser()
{
    QFETCH(QByteArray, part);
    QFETCH(QString, outcome);
    QCOMPARE(outcomeOf(part), outcome);
}

void TestXmlStream::readsNamespacesLikeAConformingParser_data()
{
    QTest::addColumn<QByteArray>("part");
    QTest::addColumn<QString>("outcome");
    const QByteArray xml = "http://www.w3.org/XML/1998/namespace";
    const QByteArray xmlns = "http://www.w3.org/2000/xmlns/";

    QTest::newRow("element prefix bound nowhere") << QByteArray("<w><x:c r=\"A1\"><x:v>1</x:v></x:c></w>") << refuse;
    QTest::newRow("attribute prefix bound nowhere") << QByteArray("<w><c x:r=\"A1\"/></w>") << refuse;
    QTest::newRow("binding out of scope")
        << QByteArray("<w><a xmlns:x=\"u\"><x:b/></a><x:b/></w>") << refuse;
    // The default namespace may be undeclared with an empty value, as an accepted row below does,
    // but a prefix may not.
    QTest::newRow("prefix bound to nothing") << QByteArray("<w xmlns:p=\"\"/>") << refuse;
    QTest::newRow("xmlns bound") << "<w xmlns:xmlns=\"" + xmlns + "\"/>" << refuse;
    QTest::newRow("xml bound elsewhere") << QByteArray("<w xmlns:xml=\"u\"/>") << refuse;
    QTest::newRow("another prefix bound to xml's namespace") << "<w xmlns:p=\"" + xml + "\"/>" << refuse;
    QTest::newRow("default namespace of xml") << "<w xmlns=\"" + xml + "\"/>" << refuse;
    QTest::newRow("prefix bound to xmlns's namespace") << "<w xmlns:p=\"" + xmlns + "\"/>" << refuse;
    QTest::newRow("element prefix xmlns") << QByteArray("<w><xmlns:a/></w>") << refuse;
    // The names differ as written, but both prefixes stand for "u", so the two attributes are the
    // same one. Duplicates have to be compared after prefixes are resolved.
    QTest::newRow("same namespace and local name")
        << QByteArray("<w xmlns:p=\"u\" xmlns:q=\"u\"><c p:x=\"1\" q:x=\"2\"/></w>") << refuse;
    // Eleven attributes, with the equal pair ninth and eleventh and another between them, so
    // comparing neighbours would not find it.
    QTest::newRow("same namespace and local name among many")
        << QByteArray("<w xmlns:p=\"u\" xmlns:q=\"u\"><c a=\"\" b=\"\" c=\"\" d=\"\" e=\"\" f=\"\" g=\"\" h=\"\" "
                      "p:x=\"1\" i=\"\" q:x=\"2\"/></w>")
        << refuse;
    QTest::newRow("declaration with an empty prefix") << QByteArray("<w xmlns:=\"u\"/>") << refuse;

    QTest::newRow("spreadsheet namespaces")
        << QByteArray("<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                      "xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\">"
                      "<row x14ac:dyDescent=\"0.25\"/></worksheet>")
        << accept;
    // Both uses of p come before its binding, so prefixes can be resolved only when the whole tag
    // has been read.
    QTest::newRow("binding after its use in the same tag") << QByteArray("<p:w p:a=\"1\" xmlns:p=\"u\"/>") << accept;
    QTest::newRow("xml bound to its own namespace") << "<w xmlns:xml=\"" + xml + "\" xml:lang=\"en\"/>" << accept;
    QTest::newRow("xml prefix without a binding") << QByteArray("<xml:w xml:space=\"preserve\"/>") << accept;
    QTest::newRow("default namespace undeclared") << QByteArray("<w xmlns=\"u\"><c xmlns=\"\"/></w>") << accept;
    QTest::newRow("one local name in two namespaces")
        << QByteArray("<w xmlns:p=\"u\" xmlns:q=\"v\"><c x=\"0\" p:x=\"1\" q:x=\"2\"/></w>") << accept;
    // The inner binding hides the outer one for its own element only. The second p:c must find p
    // bound to "u" again, so leaving an element restores the earlier binding instead of dropping
    // the prefix.
    QTest::newRow("prefix bound again within")
        << QByteArray("<p:w xmlns:p=\"u\"><p:c xmlns:p=\"v\"/><p:c/></p:w>") << accept;
}

void TestXmlStream::readsNamespacesLikeAConformingParser()
{
    QFETCH(QByteArray, part);
    QFETCH(QString, outcome);
    QCOMPARE(outcomeOf(part), outcome);
}

void TestXmlStream::readsNameCharactersByTheirRanges_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("outcome");
    // U+00D7 sits in a one-character gap between two ranges of letters, so a single wide range
    // over the accented letters would let it through.
    QTest::newRow("multiplication sign") << QStringLiteral("c\u00D7") << refuse;
    QTest::newRow("ideographic space first") << QStringLiteral("\u3000c") << refuse;
    QTest::newRow("combining mark first") << QStringLiteral("\u0301c") << refuse;
    QTest::newRow("middle dot first") << QStringLiteral("\u00B7c") << refuse;
    QTest::newRow("non-breaking space") << QStringLiteral("c\u00A0d") << refuse;
    QTest::newRow("replacement of a stray byte") << QStringLiteral("c\uFFFD") << accept;
    // Holds the same combining mark and middle dot that are refused above as first characters;
    // here they come later in the name, where they are allowed.
    QTest::newRow("letters with marks") << QStringLiteral("\u00E9t\u00E9\u0301\u00B7") << accept;
    QTest::newRow("ideographs") << QStringLiteral("\u8868\u683C") << accept;
    // The two ends of the highest range. The next row takes the character just past it, U+F0000.
    QTest::newRow("beyond the basic plane") << QStringLiteral("\U00010000\U000EFFFF") << accept;
    QTest::newRow("plane 15 end") << QStringLiteral("c\U000F0000") << refuse;
}

void TestXmlStream::readsNameCharactersByTheirRanges()
{
    QFETCH(QString, name);
    QFETCH(QString, outcome);
    const QByteArray utf8 = name.toUtf8();
    // The name serves as element, attribute and end tag here, and as an instruction's target
    // below. All of these uses must follow the same ranges.
    QCOMPARE(outcomeOf("<w><" + utf8 + " " + utf8 + "=\"1\"></" + utf8 + "></w>"), outcome);
    QCOMPARE(outcomeOf("<w><?" + utf8 + "?></w>"), outcome);
}

void TestXmlStream::replacesEachIllFormedSubpartOnce_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // The next byte is the "<" of the end tag. It must not be swallowed as the missing third byte,
    // or the part would no longer be well formed.
    QTest::newRow("cut three-byte sequence") << QByteArray("\xE2\x82") << QStringLiteral("\uFFFD");
    QTest::newRow("cut four-byte sequence") << QByteArray("a\xF0\x9F\x98z") << QStringLiteral("a\uFFFDz");
    // After ED a second byte may go no higher than 9F, so A0 already breaks the sequence. ED is
    // replaced alone, then A0 and 80 as stray bytes, which makes three.
    QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80") << QStringLiteral("\uFFFD\uFFFD\uFFFD");
    QTest::newRow("overlong NUL") << QByteArray("\xC0\x80") << QStringLiteral("\uFFFD\uFFFD");
    QTest::newRow("overlong slash") << QByteArray("\xE0\x80\xAF") << QStringLiteral("\uFFFD\uFFFD\uFFFD");
    // After F4 a second byte may go no higher than 8F, so 90 does not belong to it and each of the
    // four bytes is replaced separately.
    QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << QStringLiteral("\uFFFD\uFFFD\uFFFD\uFFFD");
    QTest::newRow("stray continuation bytes") << QByteArray("\x80\xBF") << QStringLiteral("\uFFFD\uFFFD");
    QTest::newRow("never a lead byte") << QByteArray("\xFF\xFE") << QStringLiteral("\uFFFD\uFFFD");
    QTest::newRow("lead byte before a good character") << QByteArray("\xE2\xD8\xB9") << QStringLiteral("\uFFFD\u0639");
    // Behind "<w>" the euro sign's three bytes lie at offsets 5 to 7, so the seven-byte pass cuts
    // it after the second. A character cut by a piece's end must be joined again, not replaced.
    QTest::newRow("sound characters") << QByteArray("\xD8\xB9\xE2\x82\xAC\xF0\x9F\x98\x80")
                                      << QStringLiteral("\u0639\u20AC\U0001F600");
}

void TestXmlStream::replacesEachIllFormedSubpartOnce()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QByteArray read;
    // Ill-formed bytes are replaced, not refused, so each row must be accepted before its text is
    // compared.
    QCOMPARE(outcomeOf("<w>" + bytes + "</w>", &read), accept);
    QCOMPARE(QString::fromUtf8(read), text);
}

// Each construct in a part of 4 MiB and of 64 MiB, in a process of its
// own: the larger may take up to 64 times as long (16 times is in
// proportion); a cost growing with the square of the length takes about
// 256 times as long.
void TestXmlStream::costsTimeInProportionToEachConstruct_data()
{
    QTest::addColumn<QString>("construct");
    // These words must match those partWith knows in the driver. For an unknown word it builds an
    // empty part, the driver exits with 2, and the test fails instead of timing nothing.
    for (const char *construct : {"comment", "instruction", "instruction-target", "cdata", "text", "reference",
                                  "attribute-value", "attribute-name", "element-name", "tag-space", "declaration",
                                  "space"})
        QTest::newRow(construct) << QString::fromLatin1(construct);
}

void TestXmlStream::costsTimeInProportionToEachConstruct()
{
    QFETCH(QString, construct);
    // Gives the driver's seconds, or a negative number: -1 when the child did not start or finish
    // in time, -2 when it crashed or reported failure, as it does for a part that was not
    // accepted. Output that is no number becomes 0, which the checks below reject too.
    const auto secondsFor = [&](qint64 bytes, int timeoutMs) -> double {
        QProcess child;
        // Every large block mapped afresh and given back when freed, in
        // both runs alike: otherwise the small part reuses memory that the
        // large one must first be given.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Added to a copy of the system's environment, because setProcessEnvironment replaces the
        // child's whole environment. Setting the threshold also stops glibc from raising it as
        // large blocks are freed.
        environment.insert(QStringLiteral("MALLOC_MMAP_THRESHOLD_"), QStringLiteral("131072"));
        child.setProcessEnvironment(environment);
        child.start(QStringLiteral(KESTRUM_XML_PASS_DRIVER),
                    {QStringLiteral("time"), construct, QString::number(bytes), QStringLiteral("3")});
        // This limit is in wall-clock time and covers building the part and all three runs, while
        // the figure printed is the processor time of the fastest run.
        if (!child.waitForFinished(timeoutMs)) {
            child.kill();
            // Waits for the killed child to be gone before the QProcess is destroyed at the end of
            // the call.
            child.waitForFinished();
            return -1;
        }
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            return -2;
        return child.readAllStandardOutput().trimmed().toDouble();
    };
    const double small = secondsFor(4 << 20, 30'000);
    QVERIFY2(small > 0, "the small part was not read");
    // Read in proportion, the large part takes a second or two.
    const double large = secondsFor(64 << 20, 30'000);
    QVERIFY2(large > 0, "the large part was not read in time");
    const double floor = 0.002; // below it the clock says little
    // With 0.01 s for the small part, growth in proportion gives 0.16 s, the bound is 0.64 s and
    // quadratic growth would give 2.56 s. With 0.0005 s the floor takes over and the bound is
    // 0.128 s, not 0.032 s.
    QVERIFY2(large < 64 * std::max(small, floor),
             qPrintable(QStringLiteral("4 MiB: %1 s, 64 MiB: %2 s").arg(small).arg(large)));
}

// Starts a core application without a window system, which is enough for QProcess. The moc output
// is included below because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestXmlStream)
#include "tst_xml_stream.moc"
