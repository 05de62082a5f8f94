// Secure key-value storage (the platform keychain) behind a small
// interface, so tests use a store in memory. Every job has a time-out,
// unless the caller asks to wait for the answer itself.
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

    // The same without a time-out, for a caller that waits on nothing but
    // the answer: a locked keyring answers once the user has unlocked it or
    // turned the prompt down, however long that takes, and an answer given
    // up on would be lost (the language choice read at start-up).
    virtual QCoro::Task<std::optional<QString>> readWhenAnswered(QString key) { co_return co_await read(std::move(key)); }
    virtual QCoro::Task<> writeWhenAnswered(QString key, QString value)
    {
        co_await write(std::move(key), std::move(value));
    }
};

// The keychain of the platform, with one fixed set of options.
std::shared_ptr<SecureSettings> makeKeychainSettings();

} // namespace kestrum
