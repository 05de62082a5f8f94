#include "core/file_store_change.h"

#include "core/side_by_side.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <functional>

namespace kestrum::file_store_detail {

// Runs on a worker thread: writes the files as one change (see
// FileStore::writeTogether) and gives each one's failure, if any.
//
// The marker is the point of no return: before it is in place a crash
// leaves every document as it was (the files beside them are ignored and
// replaced by the next write); once it is, the change is finished, here or
// by the next start, so it rolls forward.
std::vector<std::optional<WriteFailure>> writeChange(const QString &folder, const QString &marker,
                                                     const std::vector<ChangeFile> &files)
{
    const size_t count = files.size();
    std::vector<std::optional<WriteFailure>> failures(count);
    // The process "died" here (a test's stop): nothing more is touched.
    const auto stoppedFrom = [&](size_t first) {
        for (size_t i = first; i < count; ++i)
            failures[i] = WriteFailure{writesStopped};
        return failures;
    };
    // The same before the marker: nothing of the change is in place, so
    // the first document carries the stop and the others are held back
    // with it.
    const auto stoppedBeforeMarker = [&] {
        for (size_t i = 0; i < count; ++i)
            failures[i] = i == 0 ? WriteFailure{writesStopped} : WriteFailure{QString(), false, true};
        return failures;
    };
    // Nothing of the change is in place: the files written beside go, the
    // documents stay as they were.
    const auto abandon = [&](size_t failed, const WriteFailure &why) {
        for (size_t i = 0; i < count; ++i) {
            QFile::remove(temporaryOf(files[i].path));
            failures[i] = i == failed ? why : WriteFailure{QString(), false, true};
        }
        return failures;
    };

    // The files beside are written side by side, each flushed on a thread
    // of its own: a restore's large tables then wait for the disk together
    // rather than one after another.
    std::vector<std::optional<WriteFailure>> sideFailures(count);
    std::atomic<bool> stopped{false};
    const auto writeSide = [&](size_t i) {
        if (!mayChangeFiles()) {
            stopped = true;
            return;
        }
        const QString side = temporaryOf(files[i].path);
        QFile::remove(side); // one left by a failed write is ours to replace
        if (std::optional<WriteFailure> failure = writeTemporary(side, files[i].bytes)) {
            failure->message = describeFailure(side, failure->message);
            sideFailures[i] = std::move(failure);
        }
    };
    std::vector<std::function<void()>> writes;
    for (size_t i = 0; i < count; ++i)
        writes.push_back([&writeSide, i] { writeSide(i); });
    runSideBySide(writes);
    if (stopped)
        return stoppedBeforeMarker();
    for (size_t i = 0; i < count; ++i) {
        if (sideFailures[i])
            return abandon(i, *sideFailures[i]);
    }

    if (!mayChangeFiles())
        return stoppedBeforeMarker();
    QByteArray names;
    for (const ChangeFile &file : files)
        names.append(QFileInfo(file.path).fileName().toUtf8()).append('\n');
    const QString markerSide = temporaryOf(marker);
    QFile::remove(markerSide);
    if (std::optional<WriteFailure> failure = writeTemporary(markerSide, names)) {
        QFile::remove(markerSide);
        failure->message = describeFailure(markerSide, failure->message);
        return abandon(0, *failure);
    }
    if (const QString error = moveIntoPlace(markerSide, marker); !error.isEmpty()) {
        QFile::remove(markerSide);
        return abandon(0, WriteFailure{describeFailure(marker, error)});
    }
    syncFolder(folder);

    // A move that fails here (a folder in the document's place) cannot undo
    // the moves before it: that document keeps its old text and reports the
    // failure, the others are in place.
    for (size_t i = 0; i < count; ++i) {
        if (!mayChangeFiles())
            return stoppedFrom(i);
        const QString side = temporaryOf(files[i].path);
        if (const QString error = moveIntoPlace(side, files[i].path); !error.isEmpty()) {
            QFile::remove(side);
            failures[i] = WriteFailure{describeFailure(files[i].path, error)};
        }
    }
    syncFolder(folder);
    if (!mayChangeFiles())
        return failures; // the change is made; the next start removes the marker
    QFile::remove(marker);
    syncFolder(folder);
    return failures;
}

// Runs on a worker thread when the folder is first used: finishes a change
// that the process died in after its marker was written, by moving every
// file it names that is still beside its document into place, then removes
// the marker. The failure's message, or empty.
QString finishChange(const QString &folder, const QString &marker)
{
    // The first reads of a start ask for the folder side by side: one of
    // them finishes the change, and the others wait for it before they read.
    static QMutex finishing;
    const QMutexLocker lock(&finishing);
    QFile file(marker);
    if (!file.exists())
        return QString();
    if (!file.open(QIODevice::ReadOnly))
        return describeFailure(marker, file.errorString());
    const QByteArray names = file.read(1 << 20);
    file.close();
    for (const QByteArray &line : names.split('\n')) {
        const QString name = QString::fromUtf8(line);
        // Only plain file names of this folder, as the change wrote them.
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
            || name.startsWith(QLatin1Char('.')))
            continue;
        const QString target = folder + QLatin1Char('/') + name;
        const QString side = temporaryOf(target);
        if (!QFileInfo::exists(side))
            continue; // moved before the process died
        if (const QString error = moveIntoPlace(side, target); !error.isEmpty())
            return describeFailure(target, error);
    }
    syncFolder(folder);
    if (!QFile::remove(marker))
        return describeFailure(marker, file.errorString());
    syncFolder(folder);
    return QString();
}

// Runs on a worker thread when the folder is first used, once the change
// a crash interrupted is finished: every temporary file still there is
// left by a write that never ended (a kill, a power loss), and would
// otherwise stay for ever, as large as the document it was to become.
void removeLeftoverTemporaries(const QString &folder)
{
    const QFileInfoList leftovers =
        QDir(folder).entryInfoList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &leftover : leftovers) {
        if (!QFile::remove(leftover.filePath()))
            qWarning("A temporary file left by an unfinished write could not be removed: %s",
                     qPrintable(QDir::toNativeSeparators(leftover.filePath())));
    }
}

} // namespace kestrum::file_store_detail
