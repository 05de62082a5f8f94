// The workbook's ZIP archive: finding the directory, path normalisation,
// the size and count limits, and damaged or hostile archives, each ending
// with its message instead of a crash or unbounded memory.
#include "exchange/import/import_error.h"
#include "exchange/xlsx/capped_byte_sink.h"
#include "exchange/xlsx/xlsx_archive.h"
#include "exchange/xlsx/xlsx_reader.h"
#include "exchange/xlsx/zip_limits.h"
#include "support/zip_builder.h"

#include <QBuffer>
#include <QTest>

#include <functional>

using namespace kestrum;

namespace {

// Turns an expected exception into a value that QCOMPARE can check: the message of an ImportError,
// or an empty string when the step succeeds. That is why QString() in the data tables means "no
// failure". An exception of another type is not caught here and passes on to Qt Test.
QString failureOf(const std::function<void()> &step)
{
    try {
        step();
    } catch (const ImportError &error) {
        return error.message();
    }
    return QString();
}

// Covers the directory alone. No entry is decoded, so sizes and offsets can be tested without real
// data behind them.
QString openFailure(const QByteArray &bytes)
{
    return failureOf([&] { XlsxArchive::readCentralDirectory(bytes); });
}

// Opens the archive and then reads one entry, so the message can come from either step. The
// entry's bytes are dropped, and a path that isn't in the archive counts as success too, because
// entryBytes returns nullopt for it. Test archives must therefore name their entry as the path
// says.
QString entryFailure(const QByteArray &bytes, const QString &path = QStringLiteral("a.xml"))
{
    return failureOf([&] {
        XlsxArchive archive = XlsxArchive::readCentralDirectory(bytes);
        archive.entryBytes(path);
    });
}

const QString truncatedArchive = QStringLiteral("The XLSX archive is truncated.");
const QString entryTooLarge = QStringLiteral("An XLSX archive entry expands beyond the safe limit.");

} // namespace

// The slots without a _data partner run once. The others run once for each row that the partner
// adds, with the columns fetched by name through QFETCH.
class TestXlsxArchive : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsStoredAndDeflatedEntries();
    void normalisesPaths_data();
    void normalisesPaths();
    void laterEntryWithTheSamePathWins();
    void findsTheEndRecord_data();
    void findsTheEndRecord();
    void limitsTheEntryCount();
    void limitsDeclaredSizes_data();
    void limitsDeclaredSizes();
    void stopsAZipBomb();
    void stopsAnEntryAtItsDeclaredSize_data();
    void stopsAnEntryAtItsDeclaredSize();
    void decodesExactlyTheEntryLimit();
    void refusesDamagedEntries_data();
    void refusesDamagedEntries();
    void countsEveryReadTowardTheArchiveLimit();
    void refusesDamagedDirectories_data();
    void refusesDamagedDirectories();
    void namesAMissingRequiredEntry();
    void sinkChecksEveryWrite();
    void sinkCopiesOverlappingReferences();
    void sinkSlices();
};

void TestXlsxArchive::readsStoredAndDeflatedEntries()
{
    ZipBuilder zip;
    // The last argument picks the method: false stores the bytes as they are, and the default
    // deflates them.
    zip.add("stored.xml", "plain bytes", false);
    zip.add("packed.xml", QByteArray(10'000, 'x'));
    XlsxArchive archive = XlsxArchive::readCentralDirectory(zip.build());
    QCOMPARE(archive.entryBytes("stored.xml"), std::optional<QByteArray>("plain bytes"));
    QCOMPARE(archive.entryBytes("packed.xml"), std::optional<QByteArray>(QByteArray(10'000, 'x')));
    // A missing entry is no error for entryBytes. requiredEntry is the call that throws.
    QCOMPARE(archive.entryBytes("missing.xml"), std::nullopt);
    // The 11 bytes of "plain bytes" plus 10,000. The total counts expanded bytes, and the missing
    // entry adds nothing.
    QCOMPARE(archive.expandedTotal(), 10'011);
}

void TestXlsxArchive::normalisesPaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    // The leading slash, the empty segment and the single dot vanish, and the double dot takes
    // "worksheets" away with it.
    QTest::newRow("dots and slashes") << "/xl//./worksheets/../workbook.xml" << "xl/workbook.xml";
    // A double dot with no segment left to remove is ignored, so a path can't climb above the
    // archive's root.
    QTest::newRow("climbing out stays inside") << "../../etc/passwd" << "etc/passwd";
    // The first double dot removes "xl". The other two find nothing and are ignored.
    QTest::newRow("climbing past the top") << "xl/../../../a.xml" << "a.xml";
    // Only the forward slash separates segments. A backslash is an ordinary character of the name.
    QTest::newRow("backslashes kept") << "xl\\workbook.xml" << "xl\\workbook.xml";
    QTest::newRow("case kept") << "XL/Workbook.xml" << "XL/Workbook.xml";
    // Nothing remains, so the result is an empty path and not a slash or a dot.
    QTest::newRow("only dots") << "/./.." << "";
}

void TestXlsxArchive::normalisesPaths()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(XlsxReader::normaliseZipPath(path), expected);
}

void TestXlsxArchive::laterEntryWithTheSamePathWins()
{
    ZipBuilder zip;
    zip.add("/xl//./worksheets/../workbook.xml", "first");
    zip.add("xl/workbook.xml", "second");
    // The first double dot removes "xl" and the second is ignored, which leaves evil.xml at the
    // root.
    zip.add("xl/../../evil.xml", "outside");
    XlsxArchive archive = XlsxArchive::readCentralDirectory(zip.build());
    // Three entries were added, but the first two normalise to the same path and share one place,
    // so the count is of distinct paths.
    QCOMPARE(archive.entryCount(), 2);
    QCOMPARE(archive.requiredEntry("xl/workbook.xml"), QByteArray("second"));
    QCOMPARE(archive.requiredEntry("evil.xml"), QByteArray("outside"));
}

void TestXlsxArchive::findsTheEndRecord_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    const QString invalid = QStringLiteral("This XLSX file is not a valid ZIP-based workbook.");
    ZipBuilder zip;
    zip.add("a.xml", "content");
    // The end record takes at least 22 bytes, so a file of 21 can't hold one.
    QTest::newRow("21 bytes") << QByteArray(21, 'P') << invalid;
    // Longer than the 65,557 bytes in which an end record can start, so the search has to give up
    // and not merely run out of file.
    QTest::newRow("no signature") << QByteArray(70'000, 'x') << invalid;
    ZipBuilder longComment = zip;
    // The comment length is a 16-bit field, so 65,535 is its maximum. With the 22 bytes of the
    // record this makes a window of 65,557 bytes, and the signature sits at its very first byte.
    longComment.comment = QByteArray(65'535, 'c');
    QTest::newRow("longest comment") << longComment.build() << QString();
    // A comment longer than the window hides the record.
    QByteArray hidden = longComment.build();
    // One more byte at the end pushes the signature just outside the window.
    hidden.append("x");
    QTest::newRow("record out of the window") << hidden << invalid;
    // A signature inside the comment is nearer the end and is taken: its
    // zero directory offset then holds a local header, not a directory.
    ZipBuilder fakeInComment = zip;
    // The signature and 18 further bytes make up the 22 bytes of a complete record. Filled with
    // ones, its entry count reads as 257, under the limit, and its directory offset as 16,843,009,
    // past the end of this small file.
    fakeInComment.comment = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\x01');
    QTest::newRow("signature in the comment") << fakeInComment.build() << QStringLiteral("The XLSX archive is truncated.");
}

void TestXlsxArchive::findsTheEndRecord()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QCOMPARE(openFailure(bytes), expected);
}

void TestXlsxArchive::limitsTheEntryCount()
{
    ZipBuilder zip;
    // Empty stored entries keep the archive small. 4096 is the highest count allowed, and the
    // entry added next makes it 4097.
    for (int i = 0; i < 4096; ++i)
        zip.add(QStringLiteral("e%1").arg(i), QByteArray(), false);
    QCOMPARE(openFailure(zip.build()), QString());
    zip.add("one more", QByteArray(), false);
    QCOMPARE(openFailure(zip.build()), QStringLiteral("This XLSX workbook contains too many archive entries."));
    // The count is checked before any entry is looked at.
    ZipBuilder lying;
    lying.declaredCount = 4097;
    QCOMPARE(openFailure(lying.build()), QStringLiteral("This XLSX workbook contains too many archive entries."));
}

void TestXlsxArchive::limitsDeclaredSizes_data()
{
    QTest::addColumn<QList<quint32>>("sizes");
    QTest::addColumn<QString>("expected");
    // Sizes in the directory are 32-bit fields, hence the cast.
    const quint32 entry = quint32(zipEntrySizeLimit);
    QTest::newRow("entry at the cap") << QList<quint32>{entry} << QString();
    QTest::newRow("entry one over") << QList<quint32>{entry + 1} << entryTooLarge;
    // The cap on the sum is exactly twice the cap on an entry: two full entries pass, and one byte
    // more fails.
    QTest::newRow("sum at the cap") << QList<quint32>{entry, entry} << QString();
    // Each of the three sizes is allowed by itself, so the refusal can only come from the sum.
    QTest::newRow("sum one over") << QList<quint32>{entry, entry, 1}
                                  << QStringLiteral("This XLSX workbook expands beyond the safe limit.");
}

void TestXlsxArchive::limitsDeclaredSizes()
{
    QFETCH(QList<quint32>, sizes);
    QFETCH(QString, expected);
    ZipBuilder zip;
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        zip.add(QStringLiteral("e%1").arg(i), "x", false);
        // The entry really holds one byte. Overwriting the declared size is enough, because the
        // limits are checked from the directory alone, before anything is inflated.
        zip.entries.back().declaredSize = sizes.at(i);
    }
    QCOMPARE(openFailure(zip.build()), expected);
}

void TestXlsxArchive::stopsAZipBomb()
{
    // A small stream that inflates past the entry cap while declaring it.
    ZipBuilder zip;
    zip.add("a.xml", QByteArray());
    // Replaces the compressed bytes that add() made with a stream that inflates to one byte more
    // than the cap.
    zip.entries.back().compressed = deflatedRun(zipEntrySizeLimit + 1);
    // Declared at the cap exactly, so the directory check lets it through and the limit has to act
    // during inflation.
    zip.entries.back().declaredSize = quint32(zipEntrySizeLimit);
    const QByteArray bomb = zip.build();
    QVERIFY(bomb.size() < 2'000'000);
    // The output passes the declared size and the cap at the same byte, and the cap's message is
    // the one reported. An entry that passes a smaller declared size is called damaged instead, as
    // the next test shows.
    QCOMPARE(entryFailure(bomb), entryTooLarge);
}

void TestXlsxArchive::stopsAnEntryAtItsDeclaredSize_data()
{
    QTest::addColumn<bool>("deflated");
    QTest::newRow("deflated") << true;
    QTest::newRow("stored") << false;
}

void TestXlsxArchive::stopsAnEntryAtItsDeclaredSize()
{
    // Declaring 1 KB and holding 200 MB: refused as damaged once the
    // kilobyte is passed, not after inflating it all.
    QFETCH(bool, deflated);
    ZipBuilder zip;
    // The stored variant holds 4096 spaces against the declared 1024. The deflated one starts
    // empty and gets its stream below.
    zip.add("a.xml", deflated ? QByteArray() : QByteArray(4096, ' '), deflated);
    if (deflated)
        zip.entries.back().compressed = deflatedRun(200'000'000, ' ');
    zip.entries.back().declaredSize = 1024;
    // The archive is kept in a variable, not opened through entryFailure, because its total is
    // needed after the failure.
    XlsxArchive archive = XlsxArchive::readCentralDirectory(zip.build());
    QCOMPARE(failureOf([&] { archive.entryBytes("a.xml"); }),
             QStringLiteral("The XLSX archive contains a damaged file entry."));
    // The 1024 declared bytes, plus at most the one byte that reveals the overrun. A higher total
    // would mean that decoding had gone on past the declared size.
    QVERIFY2(archive.expandedTotal() <= 1025, qPrintable(QString::number(archive.expandedTotal())));
}

void TestXlsxArchive::decodesExactlyTheEntryLimit()
{
    ZipBuilder zip;
    zip.add("a.xml", QByteArray());
    zip.entries.back().compressed = deflatedRun(zipEntrySizeLimit);
    zip.entries.back().declaredSize = quint32(zipEntrySizeLimit);
    XlsxArchive archive = XlsxArchive::readCentralDirectory(zip.build());
    // The counterpart to the ZIP bomb test: one byte less in the stream, and the entry is decoded
    // whole.
    QCOMPARE(archive.entryBytes("a.xml")->size(), zipEntrySizeLimit);
}

void TestXlsxArchive::refusesDamagedEntries_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");

    ZipBuilder encrypted;
    encrypted.add("a.xml", "secret", false);
    // Bit 0 of the flags marks an encrypted entry in the ZIP format. It must be checked for stored
    // entries as well, which would otherwise be returned as unreadable bytes.
    encrypted.entries.back().flags = 1;
    QTest::newRow("encrypted stored entry") << encrypted.build()
                                            << QStringLiteral("Password-protected XLSX files are not supported.");

    ZipBuilder method12;
    method12.add("a.xml", "bzip2?", false);
    // Changed after add(), so the entry is otherwise sound. Stored (0) and deflate (8) are the
    // methods the reader is shown to accept in these tests.
    method12.entries.back().method = 12;
    QTest::newRow("method 12") << method12.build()
                               << QStringLiteral("This XLSX file uses an unsupported ZIP compression method.");

    ZipBuilder garbage;
    garbage.add("a.xml", QByteArray());
    // The low three bits of the first byte are all set: a final block of type 3, which deflate
    // reserves, so decoding fails at once.
    garbage.entries.back().compressed = QByteArray("\xFF\xFF\xFF\xFF\xFF\xFF", 6);
    QTest::newRow("not deflate") << garbage.build() << QStringLiteral("The XLSX file contains a damaged part.");

    // A size that claims more data than the file holds.
    ZipBuilder longer;
    longer.add("a.xml", "abc", false);
    QByteArray longerBytes = longer.build();
    const qsizetype central = longerBytes.indexOf(QByteArray("PK\x01\x02", 4));
    // Bytes 20 to 23 of a central header hold the compressed size, lowest byte first. Setting the
    // first two makes it 65,535 for an entry of 3 bytes.
    longerBytes[central + 20] = char(0xFF);
    longerBytes[central + 21] = char(0xFF);
    QTest::newRow("compressed size past the end") << longerBytes << QStringLiteral("The XLSX archive entry is truncated.");

    ZipBuilder badLocal;
    badLocal.add("a.xml", "abc", false);
    QByteArray badLocalBytes = badLocal.build();
    // The first local header starts at byte 0, so this breaks the third byte of its signature. The
    // directory stays intact, and the fault shows only when the entry is read.
    badLocalBytes[2] = 'X';
    QTest::newRow("local header damaged") << badLocalBytes
                                          << QStringLiteral("The XLSX archive contains a damaged file entry.");

    ZipBuilder farLocal;
    farLocal.add("a.xml", "abc", false);
    QByteArray farLocalBytes = farLocal.build();
    const qsizetype farCentral = farLocalBytes.indexOf(QByteArray("PK\x01\x02", 4));
    // Bytes 42 to 45 hold the local header's offset, and 45 is the highest of them, so the offset
    // becomes 0x7F000000, over two billion.
    farLocalBytes[farCentral + 45] = char(0x7F); // offset far beyond the file
    QTest::newRow("local header past the end") << farLocalBytes << truncatedArchive;

    // A deflated stream cut short yields what came so far.
    ZipBuilder cut;
    cut.add("a.xml", QByteArray());
    cut.entries.back().compressed = rawDeflate(QByteArray(100'000, 'y')).left(20);
    cut.entries.back().declaredSize = 100'000;
    // The empty expectation means success. Falling short of the declared 100,000 bytes is
    // accepted, while going past the declared size is not.
    QTest::newRow("deflate cut short") << cut.build() << QString();

    // Large entries are inflated ahead of their reader: the same outcomes.
    QByteArray large;
    // The multiplied number varies from row to row, for example 13 gives 102,947 % 100,003 =
    // 2,944. This keeps the compressed stream from shrinking to almost nothing, so that cutting
    // 1000 bytes off its end still leaves plenty to inflate.
    for (int i = 0; large.size() < 3'000'000; ++i)
        large += "<row r=\"" + QByteArray::number(i) + "\"><c><v>" + QByteArray::number(i * 7919 % 100'003) + "</v></c></row>";
    ZipBuilder largeCut;
    largeCut.add("a.xml", QByteArray());
    largeCut.entries.back().compressed = rawDeflate(large).chopped(1000);
    largeCut.entries.back().declaredSize = quint32(large.size());
    QTest::newRow("large deflate cut short") << largeCut.build() << QString();
    ZipBuilder largeDamaged;
    largeDamaged.add("a.xml", QByteArray());
    // The stream must be left unfinished here, otherwise the decoder would stop at its last block
    // and not reach the extra byte.
    largeDamaged.entries.back().compressed = rawDeflate(large, false) + "\x07"; // a block of the reserved type
    largeDamaged.entries.back().declaredSize = quint32(large.size());
    QTest::newRow("large deflate damaged after its first megabytes")
        << largeDamaged.build() << QStringLiteral("The XLSX file contains a damaged part.");
}

void TestXlsxArchive::refusesDamagedEntries()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QCOMPARE(entryFailure(bytes), expected);
}

void TestXlsxArchive::countsEveryReadTowardTheArchiveLimit()
{
    // Three reads of one 200 MB entry pass the 512 MiB output limit.
    ZipBuilder zip;
    zip.add("a.xml", QByteArray());
    // One declared size of 200,000,000 passes the directory check. The limit has to come from what
    // the reads put out.
    zip.entries.back().compressed = deflatedRun(200'000'000, ' ');
    zip.entries.back().declaredSize = 200'000'000;
    XlsxArchive archive = XlsxArchive::readCentralDirectory(zip.build());
    QVERIFY(archive.entryBytes("a.xml"));
    QVERIFY(archive.entryBytes("a.xml"));
    // Two reads make 400,000,000 bytes, below 536,870,912, and the third would make 600,000,000.
    // Reading the same entry again counts in full.
    QCOMPARE(failureOf([&] { archive.entryBytes("a.xml"); }), QStringLiteral("This XLSX file is too large to open safely."));
}

void TestXlsxArchive::refusesDamagedDirectories_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    ZipBuilder zip;
    zip.add("xl/workbook.xml", "<workbook/>");
    zip.add("xl/styles.xml", "<styleSheet/>");
    const QByteArray whole = zip.build();
    // The first match is the header of xl/workbook.xml. The rows below patch copies of the whole
    // archive at fixed offsets from here or from the end record.
    const qsizetype central = whole.indexOf(QByteArray("PK\x01\x02", 4));
    const qsizetype end = whole.indexOf(QByteArray("PK\x05\x06", 4));

    // The directory cut off after its first header: the end record now
    // starts where the second header was.
    QByteArray cutDirectory = whole.left(central + 46 + 15) + whole.mid(end);
    // 46 bytes are the fixed part of a central header and 15 the length of "xl/workbook.xml". The
    // end record still counts two entries, so the reader looks for a second header and meets the
    // wrong signature.
    QTest::newRow("truncated directory") << cutDirectory << QStringLiteral("The XLSX archive directory is damaged.");

    QByteArray badSignature = whole;
    // The last byte of the first header's signature, 0x02 in a sound file.
    badSignature[central + 3] = 0x09;
    QTest::newRow("damaged directory") << badSignature << QStringLiteral("The XLSX archive directory is damaged.");

    QByteArray offsetPastEnd = whole;
    // Bytes 16 to 19 of the end record hold the directory's offset, lowest byte first. Changing
    // the highest one moves it beyond two billion.
    offsetPastEnd[end + 19] = char(0x7F);
    QTest::newRow("directory offset past the end") << offsetPastEnd << truncatedArchive;

    // A name length that runs past the end of the file.
    QByteArray longName = whole;
    // Starts the search 4 bytes on, past the first header's signature, to find the second one.
    const qsizetype second = whole.indexOf(QByteArray("PK\x01\x02", 4), central + 4);
    // The high byte of the 16-bit name length at 28. The 13 characters of "xl/styles.xml" become
    // 0x7F0D, which is 32,525.
    longName[second + 29] = char(0x7F);
    QTest::newRow("name past the end") << longName << QStringLiteral("The XLSX archive directory is truncated.");

    // A header that starts within the last bytes of the file.
    QByteArray tail = whole.left(end);
    QByteArray record = whole.mid(end);
    // The patched file keeps its length, so this offset leaves 2 bytes to read, fewer than the 4
    // of a signature.
    const quint32 nearEnd = quint32(tail.size() + record.size() - 2);
    // Written lowest byte first. The upper two bytes can be zero because the file is far smaller
    // than 65,536 bytes.
    record[16] = char(nearEnd & 0xFF);
    record[17] = char((nearEnd >> 8) & 0xFF);
    record[18] = 0;
    record[19] = 0;
    QTest::newRow("header past the end") << tail + record << truncatedArchive;
}

void TestXlsxArchive::refusesDamagedDirectories()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QCOMPARE(openFailure(bytes), expected);
}

void TestXlsxArchive::namesAMissingRequiredEntry()
{
    ZipBuilder zip;
    zip.add("other.xml", "x");
    XlsxArchive archive = XlsxArchive::readCentralDirectory(zip.build());
    // The message names the missing path. The same lookup through entryBytes would quietly give
    // nullopt.
    QCOMPARE(failureOf([&] { archive.requiredEntry("xl/workbook.xml"); }),
             QStringLiteral("The XLSX file is missing xl/workbook.xml."));
}

void TestXlsxArchive::sinkChecksEveryWrite()
{
    CappedByteSink sink(4);
    sink.writeBytes("abc", 3);
    // 3 + 1 bytes fill the sink to its cap exactly, which is still allowed. The next byte is the
    // first to be refused.
    sink.writeByte('d');
    QVERIFY_THROWS_EXCEPTION(EntryTooLargeError, sink.writeByte('e'));
    // The distance of 1 is valid, so it is the cap that refuses this call. Back references need
    // the same check as plain writes, since they also make the output grow.
    QVERIFY_THROWS_EXCEPTION(EntryTooLargeError, sink.copyBack(1, 1));
    QCOMPARE(sink.length(), 4); // nothing written by the refused calls

    CappedByteSink streamed(5);
    QBuffer device;
    device.setData("123456");
    device.open(QIODevice::ReadOnly);
    // Six bytes against a cap of five. The length of 0 below shows that a refused stream leaves no
    // partial data behind.
    QVERIFY_THROWS_EXCEPTION(EntryTooLargeError, streamed.writeStream(device));
    QCOMPARE(streamed.length(), 0);
}

void TestXlsxArchive::sinkCopiesOverlappingReferences()
{
    // Built without a cap, as the tests from here on are about the contents.
    CappedByteSink sink;
    sink.writeBytes("abc", 3);
    // The distance of 2 is shorter than the length of 5, so the copy has to read bytes it has just
    // written. Copying the range as one block would read past the data present at the start.
    sink.copyBack(2, 5); // bc bc b
    QCOMPARE(sink.slice(0), QByteArray("abcbcbcb"));
    // Here distance and length are equal, so nothing overlaps: the last three bytes, "bcb", are
    // appended once more.
    sink.copyBack(3, 3);
    QCOMPARE(sink.takeBytes(), QByteArray("abcbcbcbbcb"));
    // takeBytes hands the contents over and leaves the sink empty, whereas slice leaves it as it
    // was.
    QCOMPARE(sink.length(), 0);
}

void TestXlsxArchive::sinkSlices()
{
    CappedByteSink sink;
    sink.writeBytes("abcdef", 6);
    // The end index is exclusive: 1 to 3 gives the bytes at 1 and 2.
    QCOMPARE(sink.slice(1, 3), QByteArray("bc"));
    // A negative index counts from the end. With 6 bytes, -2 means 4, and in the next line -4 as
    // the end means 2.
    QCOMPARE(sink.slice(-2), QByteArray("ef"));
    QCOMPARE(sink.slice(0, -4), QByteArray("ab"));
    // A start behind the end gives an empty result and not an error.
    QCOMPARE(sink.slice(4, 2), QByteArray());
}

// The archive code works on bytes alone, so a core application without a display is enough. The
// moc output is included below because the class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestXlsxArchive)
#include "tst_xlsx_archive.moc"
