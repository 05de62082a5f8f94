// A store folder has one owner at a time, and an owner that dies, however
// it dies, leaves the folder free for the next at once.
#include "core/store_folder_lock.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace kestrum;

namespace {

// Set in a child of this test: the folder whose lock it takes and holds
// until it is killed.
constexpr char holderVariable[] = "KESTRUM_TEST_LOCK_HOLDER";

int holdForEver(const QString &folder)
{
    StoreFolderLock lock(folder);
    if (lock.take() != StoreFolderLock::Outcome::Taken)
        return 2;
    std::printf("held\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}

// A child of this test that owns the folder.
class Holder {
public:
    explicit Holder(const QString &folder)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(holderVariable), folder);
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(), {});
    }
    ~Holder() { kill(); }

    bool holds() { return m_process.waitForReadyRead(30000) && m_process.readAll().startsWith("held"); }

    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(30000);
    }

private:
    QProcess m_process;
};

} // namespace

class TestStoreFolderLock : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void missingFolderIsMadeAndTaken()
    {
        QTemporaryDir base;
        const QString folder = base.filePath(QStringLiteral("shop/kestrum"));
        StoreFolderLock lock(folder);
        QCOMPARE(lock.take(), StoreFolderLock::Outcome::Taken);
        QVERIFY(QFile::exists(folder + QLatin1Char('/') + storeOwnerLockName));
    }

    void folderOwnedByALiveProcessIsRefused()
    {
        QTemporaryDir base;
        const QString folder = base.filePath(QStringLiteral("kestrum"));
        Holder holder(folder);
        QVERIFY(holder.holds());
        StoreFolderLock lock(folder);
        QCOMPARE(lock.take(), StoreFolderLock::Outcome::HeldElsewhere);
        // Asking again changes nothing while the owner lives.
        QCOMPARE(lock.take(), StoreFolderLock::Outcome::HeldElsewhere);
    }

    void killedOwnerLeavesTheFolderFreeAtOnce()
    {
        QTemporaryDir base;
        const QString folder = base.filePath(QStringLiteral("kestrum"));
        Holder holder(folder);
        QVERIFY(holder.holds());
        holder.kill();
        // The file stays after the kill, but its lock went with the process:
        // the next one takes it on its first try.
        QVERIFY(QFile::exists(folder + QLatin1Char('/') + storeOwnerLockName));
        StoreFolderLock lock(folder);
        QCOMPARE(lock.take(), StoreFolderLock::Outcome::Taken);
        // And holds it against the next.
        Holder next(folder);
        QVERIFY(!next.holds());
    }

    void folderThatCannotBeMadeIsUnavailable()
    {
        // A file where the folder should be stands in for a place the
        // program may not write (the tests may run as root).
        QTemporaryDir base;
        QFile blocking(base.filePath(QStringLiteral("kestrum")));
        QVERIFY(blocking.open(QIODevice::WriteOnly));
        blocking.close();
        StoreFolderLock lock(blocking.fileName());
        QCOMPARE(lock.take(), StoreFolderLock::Outcome::Unavailable);
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    if (qEnvironmentVariableIsSet(holderVariable))
        return holdForEver(qEnvironmentVariable(holderVariable));
    TestStoreFolderLock test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_store_folder_lock.moc"
