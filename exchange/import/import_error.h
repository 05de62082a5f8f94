// The failure of reading an import file: one fixed English sentence that the
// import action shows as it is.
#pragma once

#include <QString>

#include <stdexcept>

namespace kestrum {

class ImportError : public std::runtime_error {
public:
    explicit ImportError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

} // namespace kestrum
