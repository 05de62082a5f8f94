// The failure of sync meant for the user: one English sentence, which the
// screens pass through tr when they show it.
#pragma once

#include <QString>

#include <stdexcept>

namespace kestrum {

class SyncError : public std::runtime_error {
public:
    explicit SyncError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// A run that stopped because sync was turned off or set up again while it
// waited: it saves nothing and reports nothing.
class SyncRunAbandoned : public std::runtime_error {
public:
    SyncRunAbandoned() : std::runtime_error("sync run abandoned") {}
};

} // namespace kestrum
