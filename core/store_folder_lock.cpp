#include "core/store_folder_lock.h"

#include <QDir>

namespace kestrum {

StoreFolderLock::StoreFolderLock(QString folder) : m_folder(std::move(folder)) {}

StoreFolderLock::Outcome StoreFolderLock::take()
{
    if (m_lock && m_lock->isLocked())
        return Outcome::Taken;
    if (m_folder.isEmpty() || !QDir().mkpath(m_folder))
        return Outcome::Unavailable;
    m_lock = std::make_unique<QLockFile>(m_folder + QLatin1Char('/') + storeOwnerLockName);
    // An owner is never judged by the age of its lock: a shop keeps the
    // program open for days. Only a lock whose process is gone counts as
    // left over; on Unix Qt removes such a file only when it can take the
    // system's lock on it too, which a live owner holds, so a reused
    // process id never hands over a folder in use.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return Outcome::Taken;
    return m_lock->error() == QLockFile::LockFailedError ? Outcome::HeldElsewhere : Outcome::Unavailable;
}

} // namespace kestrum
