#include "support/memory_secure_settings.h"

#include <stdexcept>

namespace kestrum {

QCoro::Task<std::optional<QString>> MemorySecureSettings::read(QString key)
{
    ++readCount;
    if (throwOnRead)
        throw std::runtime_error("secure storage read failed");
    if (failReads)
        co_return std::nullopt;
    const auto found = values.constFind(key);
    if (found == values.cend())
        co_return std::nullopt;
    co_return *found;
}

QCoro::Task<> MemorySecureSettings::write(QString key, QString value)
{
    ++writeCount;
    if (failWrites)
        throw std::runtime_error("secure storage write failed");
    values.insert(key, value);
    co_return;
}

QCoro::Task<> MemorySecureSettings::remove(QString key)
{
    if (failWrites)
        throw std::runtime_error("secure storage removal failed");
    values.remove(key);
    co_return;
}

} // namespace kestrum
