// Follows the operating system's dark or light setting: the registry value
// AppsUseLightTheme on Windows, the desktop portal's colour scheme on Linux.
// KESTRUM_THEME=dark|light pins the answer (screenshots, tests).
#pragma once

#include <QObject>

#include <memory>

class QDBusVariant;

namespace kestrum {

class ThemeWatcher : public QObject {
    Q_OBJECT
public:
    explicit ThemeWatcher(QObject *parent = nullptr);
    ~ThemeWatcher() override;

    bool dark() const { return m_dark; }

Q_SIGNALS:
    void darkChanged(bool dark);

private:
    void setDark(bool dark);
    void readPortal();
    Q_SLOT void portalSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

    bool m_dark = false;
    bool m_pinned = false;
#ifdef _WIN32
    struct NativeFilter;
    std::unique_ptr<NativeFilter> m_filter;
    void readRegistry();
#endif
};

} // namespace kestrum
