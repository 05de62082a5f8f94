// File dialogs for tests: each answers with the path set beforehand (or
// nothing, as a cancelled dialog) and remembers what it was asked.
#pragma once

#include "exchange/files/file_dialogs.h"

#include <functional>
#include <memory>

namespace kestrum {

class FakeFileDialogs : public FileDialogBinding {
public:
    QCoro::Task<std::optional<QString>> chooseOpenPath(QStringList extensions) override;
    QCoro::Task<std::optional<QString>> chooseSavePath(QString suggestedName) override;

    // Awaited before a dialog answers: what happens while it is open.
    std::function<QCoro::Task<>()> whileOpen;
    // What the next dialog answers; nothing means the user cancels.
    std::optional<QString> openAnswer;
    std::optional<QString> saveAnswer;
    // What the dialogs were asked, last call first.
    QStringList askedExtensions;
    QString askedName;
    int openCalls = 0;
    int saveCalls = 0;
};

// Installs fake dialogs for the life of the returned object.
class ScopedFakeFileDialogs {
public:
    ScopedFakeFileDialogs();
    ~ScopedFakeFileDialogs();
    FakeFileDialogs &operator*() const { return *m_dialogs; }
    FakeFileDialogs *operator->() const { return m_dialogs.get(); }

private:
    std::shared_ptr<FakeFileDialogs> m_dialogs;
    std::shared_ptr<FileDialogBinding> m_previous;
};

} // namespace kestrum
