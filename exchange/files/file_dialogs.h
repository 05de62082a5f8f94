// The platform's open and save dialogs behind a small interface, and the file
// work around them that export, import, backup and restore share: the size
// check before and after reading a picked file, and writing saved bytes.
// The dialogs themselves are installed by the screens; tests install their
// own and run without a window.
#pragma once

#include "core/user_error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace kestrum {

// Files picked for import or restore are refused above this size.
inline constexpr qint64 pickedFileLimit = 15'728'640;

// One file chosen in an open dialog: its name without the folder, and all
// of its bytes.
struct PickedFile {
    QString name;
    QByteArray bytes;
};

// A failure around a picked or saved file, shown translated where it is
// reported.
class FileError : public UserError {
public:
    using UserError::UserError;
};

class FileDialogBinding {
public:
    virtual ~FileDialogBinding() = default;
    // Asks for one existing file, filtered to the extensions (without the
    // dot) when there are any. Nothing when the user cancels.
    virtual QCoro::Task<std::optional<QString>> chooseOpenPath(QStringList extensions) = 0;
    // Asks where to save, proposing the suggested file name. Nothing when
    // the user cancels.
    virtual QCoro::Task<std::optional<QString>> chooseSavePath(QString suggestedName) = 0;
};

// The installed dialogs; null until the screens install theirs.
std::shared_ptr<FileDialogBinding> fileDialogBinding();
void setFileDialogBinding(std::shared_ptr<FileDialogBinding> binding);

// The size the file system reports for the file, or nothing when it cannot
// be read.
QCoro::Task<std::optional<qint64>> pickedFileSize(QString path);
// All bytes of the file; throws FileError when it cannot be read.
QCoro::Task<QByteArray> readPickedBytes(QString path);

// Opens the dialog for one file and reads it. Nothing when cancelled;
// FileError "The file is larger than 15 MB." when the reported size is over
// the limit.
QCoro::Task<std::optional<PickedFile>> pickLimitedFile(QStringList extensions);

// Writes the bytes to the path, whole or not at all, off the UI thread; a
// write that fails throws FileError "Could not save {name}." naming the file.
QCoro::Task<> writeSavedFile(QString path, QByteArray bytes);

// Opens the save dialog and writes the bytes, whole or not at all, to the
// chosen path. False when cancelled; a write that fails throws FileError
// "Could not save {name}." naming the chosen file.
QCoro::Task<bool> saveBytesAs(QString suggestedName, QByteArray bytes);

} // namespace kestrum
