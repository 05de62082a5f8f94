#include "core/store_folder_lock.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace kestrum {

StoreFolderLock::StoreFolderLock(QString folder) : m_folder(std::move(folder)) {}

StoreFolderLock::~StoreFolderLock()
{
#ifdef Q_OS_UNIX
    if (m_descriptor >= 0)
        ::close(m_descriptor);
#endif
}

StoreFolderLock::Outcome StoreFolderLock::take()
{
    if (held())
        return Outcome::Taken;
    if (m_folder.isEmpty() || !QDir().mkpath(m_folder))
        return Outcome::Unavailable;
    const QString path = m_folder + QLatin1Char('/') + storeOwnerLockName;
#ifdef Q_OS_UNIX
    // The system's lock on the open file is the whole lock: it ends with the
    // process, so nothing is ever judged stale, and the file (which stays)
    // holds nothing that needs flushing to disk.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return Outcome::Unavailable;
    if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
        m_descriptor = descriptor;
        return Outcome::Taken;
    }
    const int error = errno;
    ::close(descriptor);
    return error == EWOULDBLOCK ? Outcome::HeldElsewhere : Outcome::Unavailable;
#else
    m_lock = std::make_unique<QLockFile>(path);
    // An owner is never judged by the age of its lock: a shop keeps the
    // program open for days. Only a lock whose process is gone is left over.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return Outcome::Taken;
    return m_lock->error() == QLockFile::LockFailedError ? Outcome::HeldElsewhere : Outcome::Unavailable;
#endif
}

bool StoreFolderLock::held() const
{
#ifdef Q_OS_UNIX
    return m_descriptor >= 0;
#else
    return m_lock && m_lock->isLocked();
#endif
}

} // namespace kestrum
