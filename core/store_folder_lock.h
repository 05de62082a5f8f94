// The one owner of a store folder: a lock on a file in the folder that the
// system lets go of when the owning process ends, however it ends.
#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

namespace kestrum {

// The lock file in the store folder. No document can have its name (a
// document name never starts with "_").
inline const QString storeOwnerLockName = QStringLiteral("_owner.lock");

class StoreFolderLock {
public:
    enum class Outcome {
        // This process owns the folder until it ends.
        Taken,
        // A live process owns it.
        HeldElsewhere,
        // The folder or its lock file could not be made (a read-only place):
        // nobody can own it, and the program goes on without.
        Unavailable,
    };

    explicit StoreFolderLock(QString folder);
    ~StoreFolderLock();
    StoreFolderLock(const StoreFolderLock &) = delete;
    StoreFolderLock &operator=(const StoreFolderLock &) = delete;

    // Makes the folder when missing and tries once, without waiting. A lock
    // file left by a process that died (a kill, a crash, a power loss) is
    // taken over at once.
    Outcome take();
    bool held() const;

private:
    QString m_folder;
#ifdef Q_OS_UNIX
    // An advisory lock on this open file (flock).
    int m_descriptor = -1;
#else
    std::unique_ptr<QLockFile> m_lock;
#endif
};

} // namespace kestrum
