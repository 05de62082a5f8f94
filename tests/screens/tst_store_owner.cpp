// One program per shop: a later start on a store folder that another
// program owns brings the owner's window forward and ends, writing nothing;
// a killed owner leaves the folder to the next start at once.
#include "core/file_store.h"
#include "core/store_folder_lock.h"
#include "core/translations.h"
#include "screens/store_owner.h"
#include "screens/start_up_probe.h"
#include "support/temp_store.h"
#include "support/translations_access.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <map>

using namespace kestrum;
using namespace std::chrono_literals;

namespace {

// The built program, started on a store of its own (XDG_DATA_HOME) with the
// start-up probe printing its steps.
class Program {
public:
    // Starts the program at once but does not wait for it; a failed start shows in the first wait.
    explicit Program(const QString &dataHome)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Replaces any value inherited from the environment, so the program never works on the
        // store of whoever runs the tests.
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        environment.insert(QString::fromLatin1(startUpProbeVariable), QStringLiteral("1"));
        m_process.setProcessEnvironment(environment);
        // Error output goes straight to the test's own; standard output stays in the pipe for
        // waitForOutput().
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(KESTRUM_PROGRAM), {});
    }
    // Ends a program that still runs, also when a failed check left the test early. The tests
    // declare the temporary folder before the program, so the folder is removed only after this
    // wait.
    ~Program()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(30000);
        }
    }

    // Searches everything read so far, so a text split over two reads is found and one already
    // seen returns at once. The limit of 60 seconds applies to each wait for more output, not to
    // the whole call; false means that time ran out or the program ended.
    bool waitForOutput(const QByteArray &text)
    {
        while (!m_output.contains(text)) {
            if (!m_process.waitForReadyRead(60000))
                return false;
            m_output += m_process.readAllStandardOutput();
        }
        return true;
    }
    bool waitForDashboard() { return waitForOutput(dashboardPaintedLine); }

    // The exit status once the program ended by itself, -1 otherwise.
    int finish()
    {
        // A crash or a timeout also gives -1. Call it once: waitForFinished() returns false for a
        // process already known to have ended.
        if (!m_process.waitForFinished(60000) || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        // Takes what was printed last, so that output() is complete for the checks that follow.
        m_output += m_process.readAllStandardOutput();
        return m_process.exitCode();
    }

    // SIGKILL cannot be caught, so the program gets no chance to release or remove anything. The
    // wait makes sure it is gone before the next one starts.
    void killHard()
    {
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(30000);
    }

    bool running() const { return m_process.state() == QProcess::Running; }
    const QByteArray &output() const { return m_output; }

private:
    QProcess m_process;
    QByteArray m_output;
};

// Has to match the path the program builds below XDG_DATA_HOME: a missing folder lists as empty,
// and two empty listings are equal.
QString storeFolderUnder(const QString &dataHome)
{
    return dataHome + QStringLiteral("/tolvern/Kestrum/kestrum");
}

// Every file of the folder with its bytes and time of change.
std::map<QString, std::pair<QByteArray, qint64>> folderContents(const QString &folder)
{
    std::map<QString, std::pair<QByteArray, qint64>> contents;
    // Hidden and system files are listed too, so lock files and markers count; subfolders are not
    // entered.
    for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        QFile file(info.filePath());
        // An unreadable file gets a text of its own, to differ from an empty one. The time of
        // change reveals a file rewritten with the same bytes.
        contents[info.fileName()] = {file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"),
                                     info.lastModified().toMSecsSinceEpoch()};
    }
    return contents;
}

// Replaces a file that exists. The bytes reach the disk at the latest when the local QFile closes
// on return.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// The first three tests play one or both sides of the hand-over inside this process; the last
// three start the built program, so real locks, exit codes and kills are involved.
class TestStoreOwner : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void laterStartBringsTheMinimizedWindowForward();
    void laterStartWithoutAnAnswerGivesUp_data();
    void laterStartWithoutAnAnswerGivesUp();
    void unansweredStartSaysAlreadyOpenInTheSystemLanguage();
    void secondProgramHandsOverAndWritesNothing();
    void heldFolderKeepsItsOwnersChangeInProgress();
    void killedOwnerLeavesTheFolderToTheNextStartAtOnce();

    void cleanup()
    {
        TranslationsAccess::reset();
        // The function is shared by the whole process, so a test that replaced it would otherwise
        // set the language of those after it.
        Translations::preferredLocales() = [] { return QLocale::system().uiLanguages(); };
    }
};

void TestStoreOwner::laterStartBringsTheMinimizedWindowForward()
{
    QTemporaryDir base;
    const QString folder = base.filePath(QStringLiteral("kestrum"));
    // take() returns null when the folder has an owner. The folder itself does not exist yet, only
    // its parent.
    std::unique_ptr<StoreOwner> owner(StoreOwner::take(folder));
    QVERIFY(owner);
    // Nobody else takes a folder that has an owner.
    QVERIFY(!std::unique_ptr<StoreOwner>(StoreOwner::take(folder)));

    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Minimized only after it was exposed, so that the request has a real window state to undo.
    window.setWindowState(Qt::WindowMinimized);
    QVERIFY(owner->answerLaterStarts(&window));

    QVERIFY(awaitTask(askOwnerToComeForward(folder)));
    QVERIFY(!(window.windowState() & Qt::WindowMinimized));
    QVERIFY(window.isVisible());
    // Activation is up to the window system and may come later, so this is retried, while the
    // state above must hold as soon as the answer is in.
    QTRY_VERIFY(window.isActiveWindow());
}

void TestStoreOwner::laterStartWithoutAnAnswerGivesUp_data()
{
    // An empty answer means silence. The rows thus cover no connection at all, a connection that
    // only the time limit ends, and a complete line that is not the expected one.
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("nobody listening") << false << QByteArray();
    QTest::newRow("a listener that never answers") << true << QByteArray();
    QTest::newRow("a listener that answers something else") << true << QByteArray("no\n");
}

void TestStoreOwner::laterStartWithoutAnAnswerGivesUp()
{
    QFETCH(bool, listening);
    QFETCH(QByteArray, answer);
    QTemporaryDir base;
    const QString folder = base.filePath(QStringLiteral("kestrum"));
    QVERIFY(QDir().mkpath(folder));
    QLocalServer server;
    if (listening) {
#ifdef Q_OS_LINUX
        // The listener has to be in the same namespace as the socket the asker connects to, or the
        // last two rows would turn into the first. The option counts only if set before listen().
        server.setSocketOptions(QLocalServer::AbstractNamespaceOption);
#endif
        QVERIFY(server.listen(handOverServerName(folder)));
        connect(&server, &QLocalServer::newConnection, this, [&server, answer] {
            QLocalSocket *socket = server.nextPendingConnection();
            connect(socket, &QLocalSocket::readyRead, socket, [socket, answer] {
                // A request may arrive in pieces, so nothing is sent before a whole line is there.
                if (socket->canReadLine() && !answer.isEmpty())
                    socket->write(answer);
            });
        });
    }
    // The short limit replaces the default one, which keeps the silent row quick.
    QVERIFY(!awaitTask(askOwnerToComeForward(folder, 300ms)));
}

void TestStoreOwner::unansweredStartSaysAlreadyOpenInTheSystemLanguage()
{
    Translations::preferredLocales() = [] { return QStringList{QStringLiteral("de-DE")}; };
    QTemporaryDir base;
    const QString folder = base.filePath(QStringLiteral("kestrum"));
    QVERIFY(QDir().mkpath(folder));

    QString shown;
    QTimer watch;
    // The message waits for a click, so a timer started beforehand looks for it, keeps its text
    // and closes it. The object name keeps other message boxes out of this.
    connect(&watch, &QTimer::timeout, this, [&shown] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (box && box->objectName() == QLatin1String("alreadyOpenMessage") && box->isVisible()) {
                shown = box->text();
                box->accept();
            }
        }
    });
    watch.start(20);
    // Nobody listens for this folder, so the hand-over fails and gives 1, where an answered one
    // ends with 0.
    QCOMPARE(awaitTask(handOverToOwner(folder)), 1);
    QCOMPARE(shown, QStringLiteral("Kestrum ist bereits geöffnet."));
}

void TestStoreOwner::secondProgramHandsOverAndWritesNothing()
{
    QTemporaryDir dataHome;
    Program first(dataHome.path());
    // The first program must be through its start-up before the folder is recorded, or its own
    // writes would look like the second's.
    QVERIFY2(first.waitForDashboard(), first.output().constData());
    const QString folder = storeFolderUnder(dataHome.path());
    const auto before = folderContents(folder);

    Program second(dataHome.path());
    // Exit status 0 comes only with the first's answer that its window is
    // forward.
    QCOMPARE(second.finish(), 0);
    QVERIFY2(second.output().contains("start-up step: handed over to the open window"), second.output().constData());
    // The probe prints a line per step, so the missing one shows that the second start ended
    // before it built a window.
    QVERIFY2(!second.output().contains("window built"), second.output().constData());
    QVERIFY(folderContents(folder) == before);
    QVERIFY(first.running());
}

void TestStoreOwner::heldFolderKeepsItsOwnersChangeInProgress()
{
    QTemporaryDir dataHome;
    Program first(dataHome.path());
    QVERIFY2(first.waitForDashboard(), first.output().constData());
    // The owner is half-way through a change of several documents: the new
    // customers document is beside its file and the marker names it.
    const QString folder = storeFolderUnder(dataHome.path());
    const QString customers = folder + QStringLiteral("/customers.json.json");
    QVERIFY(writeFile(customers, "[]"));
    QVERIFY(writeFile(customers + QStringLiteral(".tmp"), R"([{"id":"new"}])"));
    // With the marker in place the folder looks just like one left by a crash in mid-change. A
    // start that completed the change would turn "[]" into the new record.
    QVERIFY(writeFile(folder + QLatin1Char('/') + changeMarkerName, "customers.json.json\n"));
    const auto before = folderContents(folder);

    Program second(dataHome.path());
    // Kept for the end: a failed check leaves the test function, and a changed folder should be
    // reported even if the status is wrong as well.
    const int status = second.finish();
    // The change is the owner's to finish: nothing of it was moved.
    QVERIFY(folderContents(folder) == before);
    QCOMPARE(status, 0);
}

void TestStoreOwner::killedOwnerLeavesTheFolderToTheNextStartAtOnce()
{
    QTemporaryDir dataHome;
    Program first(dataHome.path());
    QVERIFY2(first.waitForDashboard(), first.output().constData());
    first.killHard();
    // The lock file outlives its owner, so its presence alone must not count as ownership.
    QVERIFY(QFile::exists(storeFolderUnder(dataHome.path()) + QLatin1Char('/') + storeOwnerLockName));

    // The next start owns the folder on its first try and opens its window.
    Program next(dataHome.path());
    QVERIFY2(next.waitForDashboard(), next.output().constData());
    // Tells a start that took the folder itself from one that merely got some window painted.
    QVERIFY(next.output().contains("start-up step: store folder owned"));
    QVERIFY(next.running());

    // And a start after it hands over to it.
    Program later(dataHome.path());
    // Exit status 0 shows that the new owner answers, so ownership after a kill is complete and
    // not just a free folder.
    QCOMPARE(later.finish(), 0);
}

QTEST_MAIN(TestStoreOwner)
#include "tst_store_owner.moc"
