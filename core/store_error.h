// The one failure of a store operation that a user reads: a message
// already translated.
#pragma once

#include <QString>

#include <stdexcept>

namespace kestrum {

class StoreError : public std::runtime_error {
public:
    explicit StoreError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

} // namespace kestrum
