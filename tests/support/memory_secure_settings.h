// Secure storage kept in memory, with switches that make reads or writes
// fail, or reads answer late, the way the platform keychain can.
#pragma once

#include "core/secure_settings.h"

#include <QHash>
#include <QString>
#include <QTimer>

namespace kestrum {

class MemorySecureSettings : public SecureSettings {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    QHash<QString, QString> values;
    // A failing read gives nothing, as the keychain does on its errors.
    bool failReads = false;
    // A read that throws, for callers that must survive a misbehaving storage.
    bool throwOnRead = false;
    // Writes and removals throw std::runtime_error.
    bool failWrites = false;
    int readCount = 0;
    int writeCount = 0;

    // A locked keyring: reads wait until answerHeldReads, as the keychain
    // answers once the user unlocks it.
    bool holdReads = false;
    void answerHeldReads();
    int heldReads() const { return m_held; }

private:
    QTimer m_answer;
    int m_held = 0;
};

} // namespace kestrum
