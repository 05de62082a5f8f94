/*
 * Answers from a hash inside coroutines that finish without suspending, except for held reads,
 * which wait for the timeout of one shared timer. A single timeout therefore resumes all reads
 * waiting at that moment.
 */
#include "support/memory_secure_settings.h"

#include <QCoro/QCoroSignal>

#include <stdexcept>

namespace kestrum {

QCoro::Task<std::optional<QString>> MemorySecureSettings::read(QString key)
{
    ++readCount;
    if (holdReads) {
        ++m_held;
        co_await qCoro(&m_answer, &QTimer::timeout);
        --m_held;
    }
    // The failure switches and the values are looked at after the wait, so a test can still change
    // them while a read is held.
    if (throwOnRead)
        throw std::runtime_error("secure storage read failed");
    if (failReads)
        co_return std::nullopt;
    const auto found = values.constFind(key);
    if (found == values.cend())
        co_return std::nullopt;
    co_return *found;
}

void MemorySecureSettings::answerHeldReads()
{
    // The held reads go on at the event loop's next turn.
    holdReads = false;
    m_answer.setSingleShot(true);
    m_answer.start(0);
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
