// What the store promises when the machine is against it: a process killed
// at any moment of a persist leaves every document whole and keeps every
// change it acknowledged; a full disk keeps the old document byte for byte,
// the change in memory and dirty, and says that the disk is full; a damaged
// document that cannot be kept aside on a full disk is never written over.
#include "core/json/json_reader.h"
#include "core/record_store.h"
#include "core/store_error.h"

#include "support/temp_store.h"
#include "support/test_definition.h"
#include "support/translations_access.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <optional>

#include <sys/mount.h>
#include <unistd.h>

using namespace kestrum;

namespace {

const QString customers = QStringLiteral("customers");
const QString accounts = QStringLiteral("accounts");
const char childVariable[] = "KESTRUM_DURABILITY_CHILD";

// The store under test, in a child process: over the base folder named by
// the environment, it persists change after change for ever and prints
// "acknowledged <n>" once the persist of change n has returned. Each change
// adds one account (drawing its number) and rewrites a customers document of
// a few hundred kilobytes, so most of the time goes to writing.
int persistForEver(const QString &base)
{
    TempStore temp(testDefinition());
    RecordStore &store = temp.store();
    store.fileStore().setBaseDirectory(base);
    awaitTask(store.load());
    RecordDatabase &database = store.database();
    if (database.records(customers).empty()) {
        for (int i = 0; i < 2000; ++i)
            database.put(Record(customers, QStringLiteral("c%1").arg(i),
                                {{"name", Value(QStringLiteral("Customer %1 ").arg(i) + QString(100, QLatin1Char('x')))}}));
    }
    qint64 change = qint64(database.records(accounts).size());
    for (;;) {
        ++change;
        const QString number = database.nextNumber(accounts, QStringLiteral("ACC-"));
        database.put(Record(accounts, QStringLiteral("a%1").arg(change),
                            {{"number", Value(number)}, {"total", Value(double(change) * 1.5)}}));
        database.dirty.mark(customers);
        awaitTask(store.persist());
        std::printf("acknowledged %lld\n", static_cast<long long>(change));
        std::fflush(stdout);
    }
}

// A 1 MiB file system of its own, mounted for the test and gone after it.
class SmallDisk {
public:
    SmallDisk()
    {
        if (m_folder.isValid() && ::geteuid() == 0)
            m_mounted = ::mount("tmpfs", QFile::encodeName(m_folder.path()).constData(), "tmpfs", 0, "size=1m") == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder.path()).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return m_mounted; }
    QString path() const { return m_folder.path(); }

    // Fills the disk with one file, then frees the given number of bytes
    // of it again.
    void fill(qint64 leaveFree)
    {
        QFile filler(path() + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {
        }
        filler.close();
        QVERIFY(filler.resize(qMax<qint64>(0, filler.size() - leaveFree)));
    }
    void empty() { QVERIFY(QFile::remove(path() + QStringLiteral("/filler"))); }

private:
    QTemporaryDir m_folder;
    bool m_mounted = false;
};

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class TestStoreDurability : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void killDuringPersistsLeavesEveryDocumentWhole();
    void fullDiskKeepsTheOldDocumentAndTheChange();
    void damagedDocumentThatCannotBeKeptAsideOnAFullDiskIsNeverWrittenOver();

    void cleanup() { TranslationsAccess::reset(); }
};

void TestStoreDurability::killDuringPersistsLeavesEveryDocumentWhole()
{
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString folder = base.path() + QStringLiteral("/kestrum");
    QRandomGenerator random(7);
    qint64 acknowledged = 0;
    int killedWhileWriting = 0;
    const int kills = 24;

    for (int kill = 0; kill < kills; ++kill) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(childVariable), base.path());
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        // Let it acknowledge at least one change, then kill it at some
        // moment of the persists that follow.
        QVERIFY2(child.waitForReadyRead(30000), "the child never acknowledged a change");
        QThread::usleep(random.bounded(0u, 60000u));
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(30000));
        for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
            if (line.startsWith("acknowledged "))
                acknowledged = qMax(acknowledged, line.mid(13).toLongLong());
        }
        if (QFile::exists(folder + QStringLiteral("/customers.json.json.tmp"))
            || QFile::exists(folder + QStringLiteral("/accounts.json.json.tmp")))
            ++killedWhileWriting;

        // Every document is whole and holds every acknowledged change.
        const std::optional<Value> accountTable = parseJson(fileBytes(folder + QStringLiteral("/accounts.json.json")));
        const std::optional<Value> customerTable = parseJson(fileBytes(folder + QStringLiteral("/customers.json.json")));
        const std::optional<Value> counters = parseJson(fileBytes(folder + QStringLiteral("/counters.json.json")));
        QVERIFY2(accountTable && accountTable->isList(), "accounts document damaged");
        QVERIFY2(customerTable && customerTable->isList(), "customers document damaged");
        QVERIFY2(counters && counters->isMap(), "counters document damaged");
        QCOMPARE(customerTable->list().size(), size_t(2000));
        QVERIFY2(qint64(accountTable->list().size()) >= acknowledged,
                 qPrintable(QStringLiteral("%1 accounts on disk, %2 acknowledged")
                                .arg(accountTable->list().size())
                                .arg(acknowledged)));
        QVERIFY(counters->map().value(accounts).toInteger() >= acknowledged);
        QVERIFY(QDir(folder).entryList({QStringLiteral("*.damaged-*")}, QDir::Files).isEmpty());
    }
    QVERIFY(acknowledged >= kills);
    qInfo("%lld changes acknowledged; %d of %d kills left a temporary file behind", acknowledged, killedWhileWriting, kills);

    // The store itself loads what the kills left, without keeping anything
    // aside.
    TempStore temp(testDefinition());
    temp.store().fileStore().setBaseDirectory(base.path());
    awaitTask(temp.store().load());
    QVERIFY(qint64(temp.database().records(accounts).size()) >= acknowledged);
    QVERIFY(QDir(folder).entryList({QStringLiteral("*.damaged-*")}, QDir::Files).isEmpty());
}

void TestStoreDurability::fullDiskKeepsTheOldDocumentAndTheChange()
{
    SmallDisk disk;
    if (!disk.mounted())
        QSKIP("Needs root and leave to mount a 1 MiB tmpfs for a full disk");
    TempStore temp(testDefinition());
    RecordStore &store = temp.store();
    store.fileStore().setBaseDirectory(disk.path());
    awaitTask(store.load());
    const QString document = disk.path() + QStringLiteral("/kestrum/customers.json.json");

    RecordDatabase &database = store.database();
    database.put(Record(customers, QStringLiteral("c1"), {{"name", Value("Ayesha")}}));
    awaitTask(store.persist());
    const QByteArray before = fileBytes(document);

    // A change of about 60 KB of which only part fits on the disk.
    disk.fill(16384);
    for (int i = 0; i < 500; ++i)
        database.put(Record(customers, QStringLiteral("n%1").arg(i), {{"name", Value(QString(100, QLatin1Char('n')))}}));
    const std::exception_ptr error = runTask(store.persist());
    QVERIFY(error);
    QVERIFY_THROWS_EXCEPTION(StoreError, std::rethrow_exception(error));
    const QString message = messageOf(error);
    QVERIFY2(message.contains(QStringLiteral("the disk is full")), qPrintable(message));
    QVERIFY2(message.contains(QDir::toNativeSeparators(document)), qPrintable(message));
    QVERIFY2(!message.contains(QStringLiteral("Unknown error")), qPrintable(message));
    QCOMPARE(fileBytes(document), before);
    QVERIFY(!QFile::exists(document + QStringLiteral(".tmp")));
    QCOMPARE(database.dirty.names(), QStringList{customers});
    QCOMPARE(database.records(customers).size(), size_t(501));

    // Once there is room the next persist writes the change.
    disk.empty();
    awaitTask(store.persist());
    QVERIFY(database.dirty.isEmpty());
    QVERIFY(fileBytes(document).contains("\"n499\""));
}

void TestStoreDurability::damagedDocumentThatCannotBeKeptAsideOnAFullDiskIsNeverWrittenOver()
{
    SmallDisk disk;
    if (!disk.mounted())
        QSKIP("Needs root and leave to mount a 1 MiB tmpfs for a full disk");
    const QString folder = disk.path() + QStringLiteral("/kestrum");
    const QString document = folder + QStringLiteral("/customers.json.json");
    QVERIFY(QDir().mkpath(folder));
    QByteArray damaged = "[";
    for (int i = 0; damaged.size() < 400'000; ++i)
        damaged += R"({"id":"c)" + QByteArray::number(i) + R"(","name":"Customer"},)";
    damaged += R"({"id":"last","na)";
    {
        QFile file(document);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(damaged) == damaged.size());
    }
    // No room for a copy of it.
    disk.fill(0);

    TempStore temp(testDefinition());
    temp.store().fileStore().setBaseDirectory(disk.path());
    awaitTask(temp.store().load());
    QVERIFY(temp.database().records(customers).empty());
    QVERIFY(QDir(folder).entryList({QStringLiteral("*.damaged-*")}, QDir::Files).isEmpty());

    // Space comes back: the document is still not written over, and every
    // save says so.
    disk.empty();
    Record customer(customers, QStringLiteral("n1"), {{"name", Value("New")}});
    const std::exception_ptr error = runTask(temp.store().saveRecord(customer));
    QVERIFY2(error, "the damaged document was written over");
    QVERIFY2(messageOf(error).contains(QDir::toNativeSeparators(document)), qPrintable(messageOf(error)));
    QCOMPARE(fileBytes(document), damaged);
    QCOMPARE(temp.database().dirty.names(), QStringList{customers});

    // The next start keeps it aside, and then it may be replaced.
    TempStore restarted(testDefinition());
    restarted.store().fileStore().setBaseDirectory(disk.path());
    awaitTask(restarted.store().load());
    const QStringList copies = QDir(folder).entryList({QStringLiteral("*.damaged-*")}, QDir::Files);
    QCOMPARE(copies.size(), 1);
    QCOMPARE(fileBytes(folder + QLatin1Char('/') + copies.first()), damaged);
    awaitTask(restarted.store().saveRecord(customer));
    QVERIFY(fileBytes(document).contains("\"New\""));
}

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    if (qEnvironmentVariableIsSet(childVariable))
        return persistForEver(qEnvironmentVariable(childVariable));
    TestStoreDurability test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_store_durability.moc"
