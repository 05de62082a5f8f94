// The store folder's documents: names, the folder, safe reads that yield
// nothing on any failure, and writes through a temporary file that leave
// the old document whole when they fail.
#include "core/file_store.h"

#include "support/temp_store.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QStringDecoder>
#include <QTest>

#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrum;

// Lets QVariant hold the state, which is how QTest keeps the "state" column until QFETCH reads it
// back. The macro belongs at global scope, hence the full name.
Q_DECLARE_METATYPE(kestrum::DocumentRead::State)

namespace {

// A FileStore over "<temporary>/kestrum".
struct Folder {
    // Declared before the store, so it is destroyed after it: the folder is removed from disk only
    // once the store is gone.
    QTemporaryDir base;
    FileStore files{QStringLiteral("kestrum")};

    // Only points the store at the temporary directory. The "kestrum" folder does not exist until
    // put() or the store's first access makes it.
    Folder() { files.setBaseDirectory(base.path()); }
    QString folder() const { return base.path() + QStringLiteral("/kestrum"); }
    // Takes the name on disk, not the document's name: the document "settings.json" lies in
    // "settings.json.json", so callers write the second ".json" themselves.
    QString path(const QString &file) const { return folder() + QLatin1Char('/') + file; }

    // Replaces a file that is already there. The file is closed when this returns, so the store
    // then sees all the bytes. A failed check leaves only this function; the calling test runs on,
    // though it is marked as failed.
    void put(const QString &file, const QByteArray &bytes) const
    {
        QDir().mkpath(folder());
        QFile out(path(file));
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(bytes), bytes.size());
    }

    // A file that cannot be opened gives "<missing>" instead of no bytes, so a comparison can tell
    // it from an empty file.
    QByteArray contents(const QString &file) const
    {
        QFile in(path(file));
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<missing>");
    }

    // Sorted by name, so tests can compare the whole list. Folders are listed too, because some
    // tests put one where a temporary file would go.
    QStringList entries() const
    {
        return QDir(folder()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }
};

} // namespace

// Puts what the row asks for in the place of the document's file.
void placeDocument(Folder &folder, const QString &inPlace, const QByteArray &bytes)
{
    // Made first because a file, a link and a pipe all need their parent folder. A row whose text
    // matches none of the branches below ends with an empty folder and no document.
    QVERIFY(QDir().mkpath(folder.folder()));
    const QString file = folder.path(QStringLiteral("settings.json.json"));
    if (inPlace == QLatin1String("file"))
        folder.put(QStringLiteral("settings.json.json"), bytes);
    else if (inPlace == QLatin1String("dangling link"))
        QVERIFY(QFile::link(folder.path(QStringLiteral("gone")), file));
    else if (inPlace == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(file));
    else if (inPlace == QLatin1String("pipe"))
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
}

// Gathers the pieces and, as a reader of the document would, refuses bytes
// that are not UTF-8.
class GatheringSink : public DocumentSink {
public:
    void begin(qint64 size) override { announced = size; }
    // Grows the buffer and returns where the new part starts: with 7 bytes gathered and 7 more
    // asked for, it holds 14 and the pointer is at offset 7. The pointer is good only until the
    // next call, which may move the buffer.
    char *space(qsizetype size) override
    {
        gathered.resize(gathered.size() + size);
        pending = size;
        return gathered.data() + gathered.size() - size;
    }
    // Cuts off what was asked for but not filled: if space(7) is followed by take(3), the last 4
    // bytes go. Without this, a short last piece would leave stray bytes at the end.
    bool take(qsizetype count) override
    {
        gathered.chop(pending - count);
        ++pieces;
        return true;
    }
    // The encoding is judged here over all the bytes at once, so a character split between two
    // pieces is not taken for an error.
    bool finish() override
    {
        finished = true;
        QStringDecoder decoder(QStringDecoder::Utf8);
        // The decoder works only when its result is turned into a QString. With "auto" here
        // nothing would be decoded yet, and hasError() would have nothing to report.
        const QString text = decoder(gathered);
        return !decoder.hasError();
    }

    QByteArray gathered;
    // Stays -1 until begin() is called, which tells "never announced" from an announced size of 0.
    qint64 announced = -1;
    // Bytes handed out by the latest space() call; take() needs it to know how many of them stayed
    // unfilled.
    qsizetype pending = 0;
    int pieces = 0;
    // Set as soon as finish() is called, even when it then refuses the bytes.
    bool finished = false;
};

// Runs a real FileStore against real temporary folders. A typical test lays out files, runs one of
// the store's coroutines to its end, and then compares the result and the files on disk with what
// should be there. awaitTask() hands on the task's value or throws its exception, while runTask()
// returns the exception as a pointer, null on success, so its type and message can both be
// checked. Each test makes its own folder, so no test depends on files left by another.
class TestFileStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void checkDocumentNameAccepts_data();
    void checkDocumentNameAccepts();
    void checkDocumentNameRefuses_data();
    void checkDocumentNameRefuses();
    void folderNameIsChecked();
    void firstAccessCreatesFolderAndParents();
    void folderThatCannotBeCreated();
    void readText_data();
    void readText();
    void readRefusesFileOverLimit();
    void hostileNamesTouchNothing_data();
    void hostileNamesTouchNothing();
    void writeGoesThroughDoubleJsonFileAndLeavesNoTemporary();
    void writeAtLimitProceedsAndOneByteMoreIsRefused();
    void failedWriteLeavesOldFileWhole();
    void writesOfOneDocumentRunInOrder();
    void changeThatCannotWriteOneDocumentWritesNone();
    void startFinishesAChangeCutShortAfterItsMarker();
    void readDocumentTellsWhatItFound_data();
    void readDocumentTellsWhatItFound();
    // QTest finds rows by the test's name plus "_data". Forwarding to the other function holds the
    // whole read and the piecewise read to the same table.
    void readInPiecesTellsTheSame_data() { readDocumentTellsWhatItFound_data(); }
    void readInPiecesTellsTheSame();
    void pipeInPlaceOfTheTemporaryFileDoesNotHoldTheWrite();
    void shortWriteSaysWhy();
};

void TestFileStore::checkDocumentNameAccepts_data()
{
    QTest::addColumn<QString>("name");
    // The last name has 36 + 28 = 64 characters, the longest that is accepted; the refusing rows
    // include one of 65.
    for (const char *name : {"settings.json", "sync-state.json", "customers.json", "kestrum", "0", "a_b-c.d",
                             "abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz01"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestFileStore::checkDocumentNameAccepts()
{
    QFETCH(QString, name);
    // Guards the table, not the store: a longer name added to the rows by mistake is caught here.
    QCOMPARE(name.size() <= 64, true);
    QCOMPARE(checkDocumentName(name), name);
}

void TestFileStore::checkDocumentNameRefuses_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << QString();
    QTest::newRow("reserved dirty name") << QStringLiteral("_settings");
    QTest::newRow("upper case") << QStringLiteral("Settings.json");
    QTest::newRow("two points in a row") << QStringLiteral("a..json");
    QTest::newRow("parent folder") << QStringLiteral("../x");
    QTest::newRow("space") << QStringLiteral("my settings");
    QTest::newRow("slash") << QStringLiteral("a/b");
    QTest::newRow("backslash") << QStringLiteral("a\\b");
    QTest::newRow("leading point") << QStringLiteral(".hidden");
    QTest::newRow("leading dash") << QStringLiteral("-x");
    // In many pattern languages "$" also matches just before a final line break, so a check
    // written that way would let this name through.
    QTest::newRow("trailing line break") << QStringLiteral("abc\n");
    QTest::newRow("non-ASCII letter") << QStringLiteral("caf\u00e9");
    QTest::newRow("65 characters") << QString(65, QLatin1Char('a'));
}

void TestFileStore::checkDocumentNameRefuses()
{
    QFETCH(QString, name);
    // Caught by hand because the message is checked as well as the type: it must say "name" and
    // quote the refused name. QFAIL leaves the test, so the handler runs only for a refusal.
    try {
        checkDocumentName(name);
        QFAIL("accepted");
    } catch (const std::invalid_argument &error) {
        const QString message = QString::fromUtf8(error.what());
        QVERIFY2(message.contains(QStringLiteral("name")), qPrintable(message));
        QVERIFY2(message.contains(name), qPrintable(message));
    }
}

void TestFileStore::folderNameIsChecked()
{
    // The folder's name is checked in the constructor, so a bad one throws before a base directory
    // is even set.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, FileStore(QStringLiteral("../kestrum")));
    QCOMPARE(FileStore(QStringLiteral("kestrum")).folderName(), QStringLiteral("kestrum"));
}

void TestFileStore::firstAccessCreatesFolderAndParents()
{
    QTemporaryDir base;
    FileStore files(QStringLiteral("kestrum"));
    const QString nested = base.path() + QStringLiteral("/not/yet/there");
    files.setBaseDirectory(nested);

    // The read comes before any write, so it must be the read that creates the three missing
    // parents and the store folder. The document itself is still missing, hence no value.
    QCOMPARE(awaitTask(files.readText(QStringLiteral("settings.json"))), std::nullopt);
    QVERIFY(QFileInfo(nested + QStringLiteral("/kestrum")).isDir());
    QCOMPARE(awaitTask(files.fileFor(QStringLiteral("settings.json"))),
             nested + QStringLiteral("/kestrum/settings.json.json"));
}

void TestFileStore::folderThatCannotBeCreated()
{
    // A file where a parent folder should be: creating the folder fails.
    QTemporaryDir base;
    // This file becomes the store's base directory, so the path "blocked/kestrum" would need a
    // folder inside a regular file.
    QFile blocker(base.path() + QStringLiteral("/blocked"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    FileStore files(QStringLiteral("kestrum"));
    files.setBaseDirectory(blocker.fileName());

    // The same failure shows in two ways: a read yields nothing, while a write throws an error
    // that names the path.
    QCOMPARE(awaitTask(files.readText(QStringLiteral("settings.json"))), std::nullopt);
    const std::exception_ptr error = runTask(files.writeText(QStringLiteral("settings.json"), "{}"));
    QVERIFY(error);
    QVERIFY_THROWS_EXCEPTION(FileWriteError, std::rethrow_exception(error));
    QVERIFY2(messageOf(error).contains(QStringLiteral("blocked")), qPrintable(messageOf(error)));

    // Nothing was cached: once the way is clear the folder is made.
    QVERIFY(blocker.remove());
    // Uses the same store object on purpose: one that remembered the earlier failure would fail
    // again here.
    awaitTask(files.writeText(QStringLiteral("settings.json"), "{}"));
    QCOMPARE(awaitTask(files.readText(QStringLiteral("settings.json"))), std::optional<QByteArray>("{}"));
}

void TestFileStore::readText_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<std::optional<QByteArray>>("expected");

    QTest::newRow("missing") << false << QByteArray() << std::optional<QByteArray>();
    QTest::newRow("empty object") << true << QByteArray("{}") << std::optional<QByteArray>("{}");
    // An empty file yields a value that holds no bytes, unlike a missing file, which yields no
    // value.
    QTest::newRow("empty file") << true << QByteArray() << std::optional<QByteArray>(QByteArray());
    QTest::newRow("truncated JSON is still text") << true << QByteArray(R"({"a":)")
                                                  << std::optional<QByteArray>(R"({"a":)");
    QTest::newRow("UTF-8 text") << true << QByteArray("[\"\xC3\xA9\xF0\x9F\x98\x80\"]")
                                << std::optional<QByteArray>("[\"\xC3\xA9\xF0\x9F\x98\x80\"]");
    // C3 opens a two-byte character, but 28 is a plain "(" and cannot continue it.
    QTest::newRow("not UTF-8") << true << QByteArray("{\"a\":\"\xC3\x28\"}") << std::optional<QByteArray>();
    // E9 is a letter in Latin-1. In UTF-8 it opens a three-byte character, and the quote that
    // follows cannot continue it.
    QTest::newRow("Latin-1 text") << true << QByteArray("[\"caf\xE9\"]") << std::optional<QByteArray>();
    // These three bytes have the shape of a UTF-8 character but would stand for U+D800, a
    // surrogate, which UTF-8 does not allow. A check of the byte pattern alone would accept them.
    QTest::newRow("encoded surrogate") << true << QByteArray("[\"\xED\xA0\x80\"]") << std::optional<QByteArray>();
}

void TestFileStore::readText()
{
    QFETCH(bool, present);
    QFETCH(QByteArray, bytes);
    QFETCH(std::optional<QByteArray>, expected);

    Folder folder;
    if (present)
        folder.put(QStringLiteral("settings.json.json"), bytes);
    QCOMPARE(awaitTask(folder.files.readText(QStringLiteral("settings.json"))), expected);
}

void TestFileStore::readRefusesFileOverLimit()
{
    Folder folder;
    // Exactly at the limit: a "[" and a "]" with spaces between. This size must still be read; the
    // one space appended further down makes the file too large.
    QByteArray big(maxDocumentBytes, ' ');
    big[0] = '[';
    big[big.size() - 1] = ']';
    folder.put(QStringLiteral("payments.json.json"), big);
    const auto atLimit = awaitTask(folder.files.readText(QStringLiteral("payments.json")));
    QVERIFY(atLimit);
    QCOMPARE(atLimit->size(), maxDocumentBytes);

    big.append(' ');
    folder.put(QStringLiteral("payments.json.json"), big);
    QCOMPARE(awaitTask(folder.files.readText(QStringLiteral("payments.json"))), std::nullopt);
}

void TestFileStore::hostileNamesTouchNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("parent folder") << QStringLiteral("../x");
    QTest::newRow("sub folder") << QStringLiteral("a/b");
    QTest::newRow("reserved dirty name") << QStringLiteral("_settings");
    QTest::newRow("65 characters") << QString(65, QLatin1Char('a'));
    QTest::newRow("absolute path") << QStringLiteral("/etc/passwd");
}

void TestFileStore::hostileNamesTouchNothing()
{
    QFETCH(QString, name);
    Folder folder;
    folder.put(QStringLiteral("x.json"), "outside");

    // A bad name makes a read yield nothing, as for a missing document, while writing and asking
    // for the path throw.
    QCOMPARE(awaitTask(folder.files.readText(name)), std::nullopt);
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, awaitTask(folder.files.writeText(name, "{}")));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, awaitTask(folder.files.fileFor(name)));

    QCOMPARE(folder.entries(), QStringList{QStringLiteral("x.json")});
    // Looks one level up as well, since that is where a file for "../x" would land.
    QCOMPARE(QDir(folder.base.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("kestrum")});
}

void TestFileStore::writeGoesThroughDoubleJsonFileAndLeavesNoTemporary()
{
    Folder folder;
    folder.put(QStringLiteral("settings.json.json"), R"({"business":"Old"})");
    awaitTask(folder.files.writeText(QStringLiteral("settings.json"), R"({"business":"New"})"));

    QCOMPARE(folder.entries(), QStringList{QStringLiteral("settings.json.json")});
    QCOMPARE(folder.contents(QStringLiteral("settings.json.json")), QByteArray(R"({"business":"New"})"));
}

void TestFileStore::writeAtLimitProceedsAndOneByteMoreIsRefused()
{
    Folder folder;
    folder.put(QStringLiteral("payments.json.json"), "[]");

    // The limit counts UTF-8 bytes: two-byte characters reach it at half the
    // character count.
    QByteArray tooLarge;
    tooLarge.reserve(maxDocumentBytes + 1);
    // Adds two bytes a turn, so it stops exactly at the limit only if the limit is even. The size
    // check below would fail otherwise.
    while (tooLarge.size() < maxDocumentBytes)
        tooLarge.append("\xC3\xA9");
    tooLarge.append(' ');
    QCOMPARE(tooLarge.size(), maxDocumentBytes + 1);
    // The write is tried twice, once for the type of the error and once for its message. After
    // both, the old "[]" must still be there with no temporary file beside it.
    QVERIFY_THROWS_EXCEPTION(DocumentTooLarge, awaitTask(folder.files.writeText(QStringLiteral("payments.json"), tooLarge)));
    QCOMPARE(messageOf(runTask(folder.files.writeText(QStringLiteral("payments.json"), tooLarge))),
             QStringLiteral("document too large"));
    QCOMPARE(folder.entries(), QStringList{QStringLiteral("payments.json.json")});
    QCOMPARE(folder.contents(QStringLiteral("payments.json.json")), QByteArray("[]"));

    // Nothing but spaces, which is no JSON: a write checks the size but does not parse the text.
    const QByteArray atLimit(maxDocumentBytes, ' ');
    awaitTask(folder.files.writeText(QStringLiteral("payments.json"), atLimit));
    QCOMPARE(QFileInfo(folder.path(QStringLiteral("payments.json.json"))).size(), maxDocumentBytes);
    QCOMPARE(awaitTask(folder.files.readText(QStringLiteral("payments.json")))->size(), maxDocumentBytes);
}

void TestFileStore::failedWriteLeavesOldFileWhole()
{
    Folder folder;
    folder.put(QStringLiteral("customers.json.json"), R"([{"id":"a"}])");
    // A folder where the temporary file must go: the write cannot even start,
    // as on a full or read-only disk.
    QVERIFY(QDir().mkpath(folder.path(QStringLiteral("customers.json.json.tmp"))));

    const std::exception_ptr error = runTask(folder.files.writeText(QStringLiteral("customers.json"), "[]"));
    QVERIFY(error);
    QVERIFY_THROWS_EXCEPTION(FileWriteError, std::rethrow_exception(error));
    // The message names the temporary file, not the document's own file, because that is the path
    // that could not be written.
    QVERIFY2(messageOf(error).contains(QStringLiteral("customers.json.json.tmp")), qPrintable(messageOf(error)));
    QCOMPARE(folder.contents(QStringLiteral("customers.json.json")), QByteArray(R"([{"id":"a"}])"));
    QCOMPARE(awaitTask(folder.files.readText(QStringLiteral("customers.json"))),
             std::optional<QByteArray>(R"([{"id":"a"}])"));
}

void TestFileStore::changeThatCannotWriteOneDocumentWritesNone()
{
    Folder folder;
    folder.put(QStringLiteral("customers.json.json"), R"([{"id":"a"}])");
    folder.put(QStringLiteral("accounts.json.json"), R"([{"id":"b"}])");
    // The obstacle blocks the second of three documents, so the test covers one listed before the
    // failure and one listed after it.
    QVERIFY(QDir().mkpath(folder.path(QStringLiteral("accounts.json.json.tmp"))));

    std::vector<DocumentText> change{{QStringLiteral("customers.json"), "[]"},
                                     {QStringLiteral("accounts.json"), "[]"},
                                     {QStringLiteral("settings.json"), "{}"}};
    // The call itself does not throw. It returns one entry for each document, in the order given:
    // null if written, otherwise the error. Only the blocked document carries the real cause; the
    // others are reported as abandoned.
    const std::vector<std::exception_ptr> outcome = awaitTask(folder.files.writeTogether(std::move(change)));
    QCOMPARE(outcome.size(), size_t(3));
    QVERIFY_THROWS_EXCEPTION(ChangeAbandoned, std::rethrow_exception(outcome[0]));
    QVERIFY_THROWS_EXCEPTION(FileWriteError, std::rethrow_exception(outcome[1]));
    QVERIFY2(messageOf(outcome[1]).contains(QStringLiteral("accounts.json.json.tmp")), qPrintable(messageOf(outcome[1])));
    QVERIFY_THROWS_EXCEPTION(ChangeAbandoned, std::rethrow_exception(outcome[2]));
    // The two documents that had files keep their old text. "settings.json" had none, so its
    // absence from the folder list below is what shows it was not written.
    QCOMPARE(folder.contents(QStringLiteral("customers.json.json")), QByteArray(R"([{"id":"a"}])"));
    QCOMPARE(folder.contents(QStringLiteral("accounts.json.json")), QByteArray(R"([{"id":"b"}])"));
    // Nothing of the change is left but the obstacle.
    QCOMPARE(folder.entries(), (QStringList{"accounts.json.json", "accounts.json.json.tmp", "customers.json.json"}));

    QVERIFY(QDir(folder.path(QStringLiteral("accounts.json.json.tmp"))).removeRecursively());
    // The vector was moved from above, so it is filled anew before it is used again.
    change = {{QStringLiteral("customers.json"), "[]"}, {QStringLiteral("accounts.json"), "[1]"}};
    for (const std::exception_ptr &error : awaitTask(folder.files.writeTogether(std::move(change))))
        QVERIFY(!error);
    QCOMPARE(folder.entries(), (QStringList{"accounts.json.json", "customers.json.json"}));
    QCOMPARE(folder.contents(QStringLiteral("accounts.json.json")), QByteArray("[1]"));
}

void TestFileStore::startFinishesAChangeCutShortAfterItsMarker()
{
    // A change that died after its marker: one document moved into place,
    // the other still beside its file.
    Folder folder;
    folder.put(QStringLiteral("customers.json.json"), "[\"new\"]");
    folder.put(QStringLiteral("accounts.json.json"), "[\"old\"]");
    folder.put(QStringLiteral("accounts.json.json.tmp"), "[\"new\"]");
    // The marker lists file names as they are on disk, one to a line. "customers.json.json" is
    // listed but has no temporary file any more, so finishing the change must accept a move that
    // is already done.
    folder.put(changeMarkerName, "customers.json.json\naccounts.json.json\n");

    // The store's first access finishes the change before it reads, so the new text comes back.
    // After that the temporary file and the marker are both gone.
    QCOMPARE(awaitTask(folder.files.readText(QStringLiteral("accounts.json"))), std::optional<QByteArray>("[\"new\"]"));
    QCOMPARE(folder.entries(), (QStringList{"accounts.json.json", "customers.json.json"}));

    // Without the marker the change never counted: what lies beside a file
    // stays there, unread, until the next write of that document.
    Folder before;
    before.put(QStringLiteral("accounts.json.json"), "[\"old\"]");
    before.put(QStringLiteral("accounts.json.json.tmp"), "[\"new\"]");
    QCOMPARE(awaitTask(before.files.readText(QStringLiteral("accounts.json"))), std::optional<QByteArray>("[\"old\"]"));
}

void TestFileStore::writesOfOneDocumentRunInOrder()
{
    Folder folder;
    // Many writes of the same document started together: each waits for the
    // one before, so the last one asked for is the one left.
    std::vector<std::exception_ptr> errors(30);
    int finished = 0;
    // Captures nothing and takes all it needs as parameters: a coroutine copies its parameters
    // into its own frame, but captures live in the lambda object. The text is copied, while the
    // error slot and the counter are references to the test's locals, which must outlive the
    // coroutine.
    auto writeOne = [](FileStore &files, QByteArray text, std::exception_ptr &error, int &done) -> QCoro::Task<> {
        try {
            co_await files.writeText(QStringLiteral("accounts.json"), text);
        } catch (...) {
            // Kept instead of thrown on, so that the counter below goes up after a failure too;
            // otherwise the wait for 30 would run into its time limit.
            error = std::current_exception();
        }
        ++done;
    };
    // Keeps the tasks while they run. The error slots they refer to sit in a vector sized once to
    // 30, so those references stay valid.
    std::vector<QCoro::Task<>> running;
    for (int i = 0; i < 30; ++i) {
        // Large enough that writes would interleave if they were not queued.
        const QByteArray text = "[" + QByteArray::number(i) + "," + QByteArray(200'000, ' ') + "]";
        running.push_back(writeOne(folder.files, text, errors[size_t(i)], finished));
    }
    // Runs the event loop while it waits, which the writes need in order to go on.
    QTRY_COMPARE_WITH_TIMEOUT(finished, 30, 30000);
    for (const auto &error : errors)
        QVERIFY2(!error, qPrintable(messageOf(error)));
    // The text starts with its own number, counted from 0, so "[29," marks the last of the 30
    // writes.
    QVERIFY(folder.contents(QStringLiteral("accounts.json.json")).startsWith("[29,"));
    QCOMPARE(folder.entries(), QStringList{QStringLiteral("accounts.json.json")});
}

void TestFileStore::readDocumentTellsWhatItFound_data()
{
    using State = DocumentRead::State;
    QTest::addColumn<QString>("inPlace");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<State>("state");

    QTest::newRow("nothing") << QString() << QByteArray() << State::Missing;
    // Opening a link whose target does not exist fails just as for a missing file, so both count
    // as missing.
    QTest::newRow("link to nothing") << QStringLiteral("dangling link") << QByteArray() << State::Missing;
    QTest::newRow("empty file") << QStringLiteral("file") << QByteArray() << State::Text;
    QTest::newRow("text") << QStringLiteral("file") << QByteArray("{}") << State::Text;
    // FF never occurs in UTF-8. This row and the next are files that can be opened but whose
    // content is refused; the folder and the pipe further down are not files to read at all.
    QTest::newRow("not UTF-8") << QStringLiteral("file") << QByteArray("[\"\xFF\"]") << State::Unusable;
    QTest::newRow("over the size limit") << QStringLiteral("file") << QByteArray(maxDocumentBytes + 1, ' ')
                                         << State::Unusable;
    QTest::newRow("folder") << QStringLiteral("folder") << QByteArray() << State::Unreadable;
    QTest::newRow("pipe") << QStringLiteral("pipe") << QByteArray() << State::Unreadable;
}

void TestFileStore::readDocumentTellsWhatItFound()
{
    QFETCH(QString, inPlace);
    QFETCH(QByteArray, bytes);
    QFETCH(DocumentRead::State, state);

    Folder folder;
    const QString file = folder.path(QStringLiteral("settings.json.json"));
    placeDocument(folder, inPlace, bytes);

    // A pipe would hold a plain read until someone writes to it.
    bool ended = false;
    DocumentRead read;
    auto reading = [](FileStore &files, DocumentRead &out, bool &done) -> QCoro::Task<> {
        out = co_await files.readDocument(QStringLiteral("settings.json"));
        done = true;
    };
    QCoro::Task<> task = reading(folder.files, read, ended);
    QDeadlineTimer deadline(20000);
    // Turns the event loop by hand with a deadline, so that a read stuck on the pipe ends as a
    // failed test and not as a hung one.
    while (!ended && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!ended) {
        // Opening the pipe for writing and closing it frees a read that is stuck on it, first in
        // its open and then at the end of input. O_NONBLOCK keeps this open from blocking in turn:
        // with no reader it fails at once.
        const int writer = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
        // The coroutine holds references to this function's locals, so it must end before the test
        // returns.
        QTRY_VERIFY(ended);
        QFAIL("The read waited on the pipe");
    }

    QCOMPARE(read.state, state);
    // Bytes come back only with the state Text. readText() then folds the three other states into
    // "no value".
    QCOMPARE(read.bytes, state == DocumentRead::State::Text ? bytes : QByteArray());
    const std::optional<QByteArray> text = awaitTask(folder.files.readText(QStringLiteral("settings.json")));
    QCOMPARE(text, state == DocumentRead::State::Text ? std::optional<QByteArray>(bytes) : std::nullopt);
}

void TestFileStore::readInPiecesTellsTheSame()
{
    QFETCH(QString, inPlace);
    QFETCH(QByteArray, bytes);
    QFETCH(DocumentRead::State, state);

    Folder folder;
    placeDocument(folder, inPlace, bytes);
    const auto sink = std::make_shared<GatheringSink>();
    // Pieces of 7 bytes, so that the number of pieces can be worked out from the size.
    const PiecewiseRead read =
        awaitTask(folder.files.readDocumentInPieces(QStringLiteral("settings.json"), sink, 7));
    QCOMPARE(read.state, state);
    if (state == DocumentRead::State::Text) {
        QCOMPARE(read.size, bytes.size());
        QCOMPARE(sink->gathered, bytes);
        // Rounds up: 2 bytes give (2 + 6) / 7 = 1 piece, and 0 bytes give 6 / 7 = 0.
        QCOMPARE(sink->pieces, int((bytes.size() + 6) / 7));
        // An empty file is no document: the sink hears nothing of it.
        QCOMPARE(sink->finished, !bytes.isEmpty());
    }
    // The tag is a plain C string; with a QByteArray on the other side the text is compared, not
    // the pointers.
    if (QTest::currentDataTag() == QByteArray("over the size limit"))
        QCOMPARE(sink->pieces, 0); // refused before a byte is read
}

void TestFileStore::pipeInPlaceOfTheTemporaryFileDoesNotHoldTheWrite()
{
    Folder folder;
    folder.put(QStringLiteral("customers.json.json"), "[]");
    const QString temporary = folder.path(QStringLiteral("customers.json.json.tmp"));
    // Opening a pipe for writing blocks until someone reads from it, and nobody does here. The
    // store must get past it, still write the document, and leave a regular file in place.
    QCOMPARE(::mkfifo(QFile::encodeName(temporary).constData(), 0600), 0);

    bool ended = false;
    std::exception_ptr error;
    auto writing = [](FileStore &files, std::exception_ptr &failure, bool &done) -> QCoro::Task<> {
        try {
            co_await files.writeText(QStringLiteral("customers.json"), R"([{"id":"c1"}])");
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
    };
    QCoro::Task<> task = writing(folder.files, error, ended);
    QDeadlineTimer deadline(20000);
    while (!ended && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!ended) {
        // Frees a stuck write by giving the pipe a reader. The reader stays open until the write
        // has ended, since writing to a pipe without one raises SIGPIPE.
        const int reader = ::open(QFile::encodeName(temporary).constData(), O_RDONLY | O_NONBLOCK);
        QTRY_VERIFY(ended);
        if (reader >= 0)
            ::close(reader);
        QFAIL("The write waited on the pipe");
    }
    QVERIFY2(!error, qPrintable(messageOf(error)));
    QCOMPARE(folder.contents(QStringLiteral("customers.json.json")), QByteArray(R"([{"id":"c1"}])"));
    QCOMPARE(folder.entries(), QStringList{QStringLiteral("customers.json.json")});
}

void TestFileStore::shortWriteSaysWhy()
{
    // A limit on the size of files this process writes cuts the write
    // short part way, as a disk that fills up does: the first write takes
    // what fits, the next one fails with the reason.
    Folder folder;
    folder.put(QStringLiteral("payments.json.json"), "[]");
    struct rlimit before;
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // Going over the limit sends SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write call fails with EFBIG instead.
    const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
    // Starts from the old values so that only the soft limit changes. The hard limit stays as it
    // was, which lets the soft one be raised again afterwards.
    struct rlimit limited = before;
    // Of the 20000 bytes, 4096 fit; the write of the other 15904 is what fails.
    limited.rlim_cur = 4096;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The limit holds for the whole process, so it must be lifted before any check that could
    // leave the test. runTask() returns the error instead of throwing it, so the two restoring
    // lines are reached.
    const std::exception_ptr error = runTask(folder.files.writeText(QStringLiteral("payments.json"), QByteArray(20000, ' ')));
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, previousHandler);

    QVERIFY(error);
    QVERIFY_THROWS_EXCEPTION(FileWriteError, std::rethrow_exception(error));
    const QString message = messageOf(error);
    QVERIFY2(!message.contains(QStringLiteral("Unknown error")), qPrintable(message));
    // The message must end with the system's own text for EFBIG, so the reason has to survive from
    // the failed write up to the exception.
    QVERIFY2(message.endsWith(qt_error_string(EFBIG)), qPrintable(message));
    QCOMPARE(folder.contents(QStringLiteral("payments.json.json")), QByteArray("[]"));
    // The temporary file that was partly written must be gone as well.
    QCOMPARE(folder.entries(), QStringList{QStringLiteral("payments.json.json")});
}

// Needs only a QCoreApplication, so the tests run without a display. The include after it brings
// in the moc output, which a Q_OBJECT class declared in a source file requires.
QTEST_GUILESS_MAIN(TestFileStore)
#include "tst_file_store.moc"
