// The theme watcher against a desktop portal of our own on a private
// session bus: the portal's colour scheme picks the theme at start and a
// change of it switches at once; KESTRUM_THEME pins the answer.
#include "screens/theme_watcher.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace kestrum;

namespace {

// Starts a private dbus-daemon, offers a fake portal on it under the real portal's name and
// observes how ThemeWatcher responds. The connection named "portal" serves FakePortal and sends
// its signals, while DBUS_SESSION_BUS_ADDRESS leads the watcher to the same bus. Both ends live in
// this process, so the event loop must turn for messages to pass, and the tests wait before
// judging the result.
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");

// The Settings interface of the portal, answering with one colour scheme.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // In the rows below, 1 asks for dark, 2 for light and 0 states no preference.
    uint scheme = 0;

public Q_SLOTS:
    // Like the older portals, the value comes wrapped in a second variant.
    QDBusVariant Read(const QString &group, const QString &key)
    {
        // Any other setting is answered with 0 in the same double wrapping, not with an error.
        if (group != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(0u))));
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(scheme))));
    }
};

} // namespace

class TestThemeWatcher : public QObject {
    Q_OBJECT

private:
    QProcess m_bus;
    QString m_address;
    FakePortal m_portal;

    // Looks up by name the connection opened in initTestCase(); it does not open a new one.
    QDBusConnection portalConnection() { return QDBusConnection(QStringLiteral("portal")); }

    void announce(uint scheme)
    {
        // Set before the signal goes out, so a watcher that reads the value again on hearing it
        // gets the same answer.
        m_portal.scheme = scheme;
        QDBusMessage signal = QDBusMessage::createSignal(portalPath, settingsInterface, QStringLiteral("SettingChanged"));
        signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
               << QVariant::fromValue(QDBusVariant(QVariant(scheme)));
        QVERIFY(portalConnection().send(signal));
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            QSKIP("dbus-daemon is not installed");
        // Without forking, the daemon stays this QProcess's own child and can be stopped at the
        // end. It prints its address to standard output, where it is read below.
        m_bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        QVERIFY(m_bus.waitForStarted());
        QTRY_VERIFY(m_bus.canReadLine());
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
        QVERIFY(!m_address.isEmpty());
        // Before the first use of the session bus in this process.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
        QDBusConnection portal = QDBusConnection::connectToBus(m_address, QStringLiteral("portal"));
        QVERIFY(portal.isConnected());
        QVERIFY(portal.registerObject(portalPath, &m_portal, QDBusConnection::ExportAllSlots));
        // The name is claimed last, so whoever finds it on the bus also finds the object behind
        // it.
        QVERIFY(portal.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }

    void cleanupTestCase()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
        // The bus is not running if the tests were skipped for want of a daemon.
        if (m_bus.state() != QProcess::NotRunning) {
            m_bus.terminate();
            m_bus.waitForFinished(3000);
        }
    }

    void cleanup()
    {
        qunsetenv("KESTRUM_THEME");
    }

    void thePortalsSchemeChoosesTheTheme_data()
    {
        QTest::addColumn<uint>("scheme");
        QTest::addColumn<bool>("dark");
        QTest::newRow("prefer dark") << 1u << true;
        QTest::newRow("prefer light") << 2u << false;
        QTest::newRow("no preference") << 0u << false;
    }

    void thePortalsSchemeChoosesTheTheme()
    {
        QFETCH(uint, scheme);
        QFETCH(bool, dark);
        m_portal.scheme = scheme;
        ThemeWatcher watcher;
        QSignalSpy changes(&watcher, &ThemeWatcher::darkChanged);
        // A change to dark can be polled for, but "still light" also holds before the portal has
        // answered, so that case waits a fixed time.
        if (dark)
            QTRY_VERIFY(watcher.dark());
        else
            QTest::qWait(300);
        QCOMPARE(watcher.dark(), dark);
        // The watcher counts as light until told otherwise, so only a preference for dark makes it
        // signal.
        QCOMPARE(changes.size(), dark ? 1 : 0);
    }

    void aChangeOfTheSchemeSwitchesAtOnce()
    {
        m_portal.scheme = 2;
        ThemeWatcher watcher;
        QSignalSpy changes(&watcher, &ThemeWatcher::darkChanged);
        // Lets the first reading finish, so the signals counted below come from the announcements.
        QTest::qWait(200);
        announce(1);
        QTRY_COMPARE(changes.size(), 1);
        QCOMPARE(changes.at(0).at(0).toBool(), true);
        announce(2);
        QTRY_COMPARE(changes.size(), 2);
        QVERIFY(!watcher.dark());
    }

    void thePinnedSettingWins()
    {
        qputenv("KESTRUM_THEME", "light");
        m_portal.scheme = 1;
        ThemeWatcher watcher;
        QTest::qWait(300);
        // The portal asks for dark both at the start and in this announcement, and the pinned
        // "light" must hold against each.
        announce(1);
        QTest::qWait(300);
        QVERIFY(!watcher.dark());
    }
};

QTEST_MAIN(TestThemeWatcher)
#include "tst_theme_watcher.moc"
