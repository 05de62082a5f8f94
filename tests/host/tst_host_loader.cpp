// The program finds, loads and starts the application library, and exits
// with status 1 when it cannot.
#include "host/host_loader.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace kestrum::host;

class HostLoaderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Pins the layout that the other tests rely on: the library sits in a data folder beside the
    // program.
    void libraryIsLookedUpInDataBesideTheProgram()
    {
        QCOMPARE(applicationLibraryPath(QStringLiteral("/opt/kestrum")), QStringLiteral("/opt/kestrum/data/app.so"));
    }

    void missingLibraryIsReported()
    {
        // The temporary folder is empty, so there is no data/app.so under it to find.
        QTemporaryDir folder;
        QString error;
        QCOMPARE(startApplication(folder.path(), &error), StartResult::LibraryMissing);
        QVERIFY(!error.isEmpty());
    }

    void libraryWithoutEntryPointIsReported()
    {
        // Any loadable library that is not ours stands in for a wrong app.so.
        QTemporaryDir folder;
        // QFile::copy does not create folders, so data has to exist before the copy below.
        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("data")));
        const QString foreign = QStringLiteral("/usr/lib/x86_64-linux-gnu/libz.so.1");
        if (!QFile::exists(foreign))
            QSKIP("no stand-in library on this machine");
        // Taking the target from applicationLibraryPath puts the foreign library exactly where
        // app.so would be.
        QVERIFY(QFile::copy(foreign, applicationLibraryPath(folder.path())));
        QString error;
        QCOMPARE(startApplication(folder.path(), &error), StartResult::EntryMissing);
    }

    void programWithoutItsLibraryExitsWithOne()
    {
        QTemporaryDir folder;
        const QString program = folder.filePath(QStringLiteral("kestrum"));
        // Only the program is copied, so it starts in a folder that has no library beside it.
        QVERIFY(QFile::copy(QStringLiteral(KESTRUM_PROGRAM), program));
        QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);
        QProcess process;
        process.start(program, {});
        QVERIFY(process.waitForFinished(30000));
        // Checked before the exit code, because Qt gives a valid code only for a process that
        // ended normally, not for a crash.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 1);
    }
};

QTEST_GUILESS_MAIN(HostLoaderTest)
#include "tst_host_loader.moc"
