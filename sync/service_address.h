// The addresses of the services the program talks to (the sync service,
// the download host) are settings of the deployment, read once from the
// environment: nothing is built in. Only HTTPS is accepted, and plain HTTP
// only for a loopback host, where tests run their own servers.
#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace kestrum {

// The address when its scheme may carry the program's data: https, or http
// to 127.0.0.0/8, ::1 or localhost. Nothing for anything else (and for an
// empty or malformed text).
std::optional<QUrl> acceptedServiceAddress(const QString &text);

// The environment variable's value, trimmed, read once per process and name.
QString deploymentSetting(const char *name);

} // namespace kestrum
