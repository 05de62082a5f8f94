#include "screens/system_file_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

#include <QCoro/QCoroSignal>

namespace kestrum {

namespace {

// The user's documents folder, or the home folder where there is none: a
// folder that does not exist leaves the dialog in the program's working
// folder, where nobody looks for their files.
QString startFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

// Lists only the files of the extensions (without the dot), when given.
void filterTo(QFileDialog *dialog, const QStringList &extensions)
{
    QStringList patterns;
    for (const QString &extension : extensions) {
        if (!extension.isEmpty())
            patterns.append(QStringLiteral("*.") + extension);
    }
    if (!patterns.isEmpty())
        dialog->setNameFilter(patterns.join(QLatin1Char(' ')));
}

// Runs the dialog without blocking the UI thread's own loop and hands back
// the one chosen path, or nothing.
QCoro::Task<std::optional<QString>> runDialog(QPointer<QFileDialog> dialog)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (!dialog)
        co_return std::nullopt;
    const QStringList chosen = dialog->selectedFiles();
    dialog->deleteLater();
    if (result != QDialog::Accepted || chosen.isEmpty() || chosen.first().isEmpty())
        co_return std::nullopt;
    co_return chosen.first();
}

} // namespace

QCoro::Task<std::optional<QString>> SystemFileDialogs::chooseOpenPath(QStringList extensions)
{
    QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow());
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setDirectory(startFolder());
    filterTo(dialog, extensions);
    co_return co_await runDialog(dialog);
}

QCoro::Task<std::optional<QString>> SystemFileDialogs::chooseSavePath(QString suggestedName)
{
    QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow());
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    const QString folder = startFolder();
    dialog->setDirectory(folder);
    // The kind of file being saved (a CSV export, a JSON backup) is the
    // only kind listed, and a name typed without it gets it.
    const QString extension = QFileInfo(suggestedName).suffix();
    filterTo(dialog, {extension});
    if (!extension.isEmpty())
        dialog->setDefaultSuffix(extension);
    dialog->selectFile(QDir(folder).filePath(suggestedName));
    co_return co_await runDialog(dialog);
}

void installSystemFileDialogs()
{
    if (!fileDialogBinding())
        setFileDialogBinding(std::make_shared<SystemFileDialogs>());
}

} // namespace kestrum
