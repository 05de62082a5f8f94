// The window follows the desktop's colour scheme over the real session bus:
// run under dbus-run-session, with a stand-in desktop portal as a process of
// its own that answers Read and announces changes with SettingChanged, as
// the desktop does when the user switches between light and dark.
#include "screens/app_theme.h"
#include "screens/root_app.h"
#include "screen_fixture.h"

#include <QProcess>

using namespace kestrum;
using namespace kestrum::fixture;

class TestDesktopTheme : public QObject {
    Q_OBJECT

private:
    QProcess m_portal;

    // Starts the stand-in portal with the scheme it answers Read with
    // (1 prefers dark, 2 light, 0 no preference).
    bool startPortal(uint scheme)
    {
        m_portal.start(QStringLiteral(KESTRUM_STAND_IN_PORTAL), {QString::number(scheme)});
        if (!m_portal.waitForStarted())
            return false;
        return QTest::qWaitFor([this] { return m_portal.canReadLine() || m_portal.state() == QProcess::NotRunning; })
            && m_portal.readLine().trimmed() == "ready";
    }

    // Has the portal announce another scheme, as the desktop does.
    bool announce(uint scheme)
    {
        m_portal.write(QByteArray::number(scheme) + '\n');
        const QByteArray sent = "sent " + QByteArray::number(scheme);
        return QTest::qWaitFor([this] { return m_portal.canReadLine(); }) && m_portal.readLine().trimmed() == sent;
    }

    static QColor windowColour(const QWidget &root) { return root.palette().color(QPalette::Window); }

private Q_SLOTS:
    void initTestCase()
    {
        // The bus itself is not touched here: the test is of what the
        // program does on it by itself.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("no session bus (run under dbus-run-session)");
        qunsetenv("KESTRUM_THEME");
    }

    void cleanup()
    {
        m_portal.closeWriteChannel();
        if (!m_portal.waitForFinished(3000))
            m_portal.kill();
        m_portal.waitForFinished(3000);
    }

    void theWindowFollowsTheDesktopsScheme_data()
    {
        QTest::addColumn<uint>("atStart");
        QTest::addColumn<uint>("switchedTo");
        QTest::newRow("light, then dark") << 2u << 1u;
        QTest::newRow("dark, then no preference") << 1u << 0u;
    }

    void theWindowFollowsTheDesktopsScheme()
    {
        QFETCH(uint, atStart);
        QFETCH(uint, switchedTo);
        QVERIFY(startPortal(atStart));
        const AppDefinition definition = screenDefinition();
        LoadedStore store(definition);
        RootApp root(store.store());
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        const AppTheme &first = atStart == 1 ? darkAppTheme() : lightAppTheme();
        const AppTheme &then = switchedTo == 1 ? darkAppTheme() : lightAppTheme();
        QTRY_COMPARE(windowColour(root), first.palette.color(QPalette::Window));
        QCOMPARE(&root.theme(), &first);

        QVERIFY(announce(switchedTo));
        QTRY_COMPARE(windowColour(root), then.palette.color(QPalette::Window));
        QCOMPARE(&root.theme(), &then);

        // And back, while the program keeps running.
        QVERIFY(announce(atStart));
        QTRY_COMPARE(windowColour(root), first.palette.color(QPalette::Window));
    }
};

QTEST_MAIN(TestDesktopTheme)
#include "tst_desktop_theme.moc"
