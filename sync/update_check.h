// Once per run the program asks the download host for the newest published
// version; a newer one is offered by the update button. Every failure counts
// as "no newer version" and is never shown.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace kestrum {

class UpdateCheck {
public:
    // The version of this build, shown to the user and compared with the
    // published one.
    static QString runningVersion();

    // The newer version, or nothing. The first call for a product starts
    // its one check; every later call in the process gets that same result.
    static QCoro::Task<std::optional<QString>> newerVersion(QString productKey);
    // One request to the feed.
    static QCoro::Task<std::optional<QString>> fetchNewerVersion(QString productKey);
    // True when the text names a version above the running one.
    static bool isNewer(const QString &text);
    static QString installerSuffix();
    // Where the installer lies, beside the feed; nothing without an accepted
    // download host.
    static std::optional<QUrl> installerUrl(const QString &productKey);
    // The feed's address; nothing without an accepted download host.
    static std::optional<QUrl> feedUrl(const QString &productKey);

    // Forgets every check (tests start each case afresh).
    static void initChecksByProduct();
    // The limit for the whole exchange; six seconds unless tests shorten it.
    static void setTimeout(std::chrono::milliseconds timeout);
};

} // namespace kestrum
