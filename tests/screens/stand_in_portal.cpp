// A stand-in for the desktop portal's Settings interface on the session bus,
// run as a process of its own by the tests that follow the desktop's colour
// scheme. It owns org.freedesktop.portal.Desktop, answers Read for
// org.freedesktop.appearance color-scheme with the scheme given on its
// command line and, for every number read on its standard input, takes it as
// the new scheme and announces it with SettingChanged, as the real portal
// does when the user switches the desktop between light and dark. It prints
// "ready" once the name is owned and "sent <n>" after every announcement.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSocketNotifier>
#include <QTextStream>

#include <cstdio>

#include <unistd.h>

namespace {

const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString colorScheme = QStringLiteral("color-scheme");

class SettingsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    uint scheme = 0;

    void announce(uint next)
    {
        scheme = next;
        QDBusMessage signal = QDBusMessage::createSignal(portalPath, QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        signal << appearance << colorScheme << QVariant::fromValue(QDBusVariant(QVariant(next)));
        QDBusConnection::sessionBus().send(signal);
    }

public Q_SLOTS:
    // The portal answers with the value wrapped in a second variant.
    QDBusVariant Read(const QString &group, const QString &key)
    {
        const uint value = group == appearance && key == colorScheme ? scheme : 0u;
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(value))));
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    SettingsPortal portal;
    portal.scheme = application.arguments().value(1).toUInt();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "no session bus\n");
        return 1;
    }
    if (!bus.registerObject(portalPath, &portal, QDBusConnection::ExportAllSlots)
        || !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "could not take the portal's name\n");
        return 1;
    }
    QTextStream out(stdout);
    out << "ready" << Qt::endl;

    // Read straight from the descriptor: a buffered stream could hold a
    // second line back from the notifier.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&] {
        char chunk[256];
        const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (count <= 0) {
            QCoreApplication::quit(); // the test has gone
            return;
        }
        pending.append(chunk, qsizetype(count));
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            bool ok = false;
            const uint next = pending.left(end).trimmed().toUInt(&ok);
            pending.remove(0, end + 1);
            if (!ok)
                continue;
            portal.announce(next);
            out << "sent " << next << Qt::endl;
        }
    });
    return application.exec();
}

#include "stand_in_portal.moc"
