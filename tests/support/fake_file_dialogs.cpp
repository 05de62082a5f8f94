/*
 * Notes what each dialog was asked, then answers with the path set beforehand; the scoped object
 * swaps these dialogs in and puts the previous binding back.
 */
#include "support/fake_file_dialogs.h"

namespace kestrum {

QCoro::Task<std::optional<QString>> FakeFileDialogs::chooseOpenPath(QStringList extensions)
{
    ++openCalls;
    askedExtensions = std::move(extensions);
    if (whileOpen)
        co_await whileOpen();
    // Read after the wait, so whileOpen can still change the answer.
    co_return openAnswer;
}

QCoro::Task<std::optional<QString>> FakeFileDialogs::chooseSavePath(QString suggestedName)
{
    ++saveCalls;
    askedName = std::move(suggestedName);
    if (whileOpen)
        co_await whileOpen();
    co_return saveAnswer;
}

ScopedFakeFileDialogs::ScopedFakeFileDialogs()
    : m_dialogs(std::make_shared<FakeFileDialogs>()), m_previous(fileDialogBinding())
{
    setFileDialogBinding(m_dialogs);
}

ScopedFakeFileDialogs::~ScopedFakeFileDialogs()
{
    setFileDialogBinding(m_previous);
}

} // namespace kestrum
