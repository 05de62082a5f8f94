// Secure key-value storage (the platform keychain) behind a small
// interface, so tests use a store in memory. Every job has a time-out.
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace kestrum {

class SecureSettings {
public:
    virtual ~SecureSettings() = default;
    // The text under the key; nothing when absent and on any error.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // Throws std::runtime_error on failure.
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
};

// The keychain of the platform, with one fixed set of options.
std::shared_ptr<SecureSettings> makeKeychainSettings();

} // namespace kestrum
