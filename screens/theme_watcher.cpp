#include "screens/theme_watcher.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QVariant>

#ifdef _WIN32
#include <QAbstractNativeEventFilter>
#include <QSettings>
#include <windows.h>
#endif

namespace kestrum {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString colorScheme = QStringLiteral("color-scheme");

// The portal answers Read with the value wrapped once or twice in a
// variant depending on its version; 1 means "prefer dark".
bool portalValueIsDark(QVariant value)
{
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value.toUInt() == 1;
}

} // namespace

#ifdef _WIN32
struct ThemeWatcher::NativeFilter : QAbstractNativeEventFilter {
    explicit NativeFilter(ThemeWatcher *watcher) : watcher(watcher) {}
    bool nativeEventFilter(const QByteArray &, void *message, qintptr *) override
    {
        const MSG *msg = static_cast<const MSG *>(message);
        if (msg->message == WM_SETTINGCHANGE && msg->lParam &&
            QString::fromWCharArray(reinterpret_cast<const wchar_t *>(msg->lParam)) ==
                QLatin1String("ImmersiveColorSet"))
            watcher->readRegistry();
        return false;
    }
    ThemeWatcher *watcher;
};

void ThemeWatcher::readRegistry()
{
    const QSettings personalize(
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
        QSettings::NativeFormat);
    setDark(personalize.value(QStringLiteral("AppsUseLightTheme"), 1).toInt() == 0);
}
#endif

ThemeWatcher::ThemeWatcher(QObject *parent) : QObject(parent)
{
    const QString pinned = qEnvironmentVariable("KESTRUM_THEME").toLower();
    if (pinned == QLatin1String("dark") || pinned == QLatin1String("light")) {
        m_pinned = true;
        m_dark = pinned == QLatin1String("dark");
        return;
    }
#ifdef _WIN32
    readRegistry();
    m_filter = std::make_unique<NativeFilter>(this);
    QCoreApplication::instance()->installNativeEventFilter(m_filter.get());
#else
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return; // no desktop session: light
    // Qt D-Bus matches the slot's parameters to the signal by type name, and
    // QDBusVariant's name is known only once the type is registered: before
    // that the subscription fails without a word, no match rule reaches the
    // bus and the desktop's changes never arrive.
    qRegisterMetaType<QDBusVariant>();
    // The match rule names the setting, so the bus wakes the program for
    // the colour scheme only, not for every other setting of the desktop.
    if (!bus.connect(portalService, portalPath, portalSettings, QStringLiteral("SettingChanged"),
                     {appearance, colorScheme}, QString(), this,
                     SLOT(portalSettingChanged(QString, QString, QDBusVariant))))
        qWarning("The desktop's colour scheme cannot be followed: no subscription to the portal's settings.");
    readPortal();
#endif
}

ThemeWatcher::~ThemeWatcher()
{
#ifdef _WIN32
    if (m_filter && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(m_filter.get());
#endif
}

void ThemeWatcher::readPortal()
{
    // Asynchronous, so a slow or absent portal never holds up the window; the
    // theme stays light until (and unless) the portal answers.
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, portalSettings,
                                                       QStringLiteral("Read"));
    call << appearance << colorScheme;
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        const QDBusPendingReply<QVariant> reply = *finished;
        if (!reply.isError())
            setDark(portalValueIsDark(reply.value()));
    });
}

void ThemeWatcher::portalSettingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    if (m_pinned || group != appearance || key != colorScheme)
        return;
    setDark(portalValueIsDark(value.variant()));
}

void ThemeWatcher::setDark(bool dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    Q_EMIT darkChanged(dark);
}

} // namespace kestrum
