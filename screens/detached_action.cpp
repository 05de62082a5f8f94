#include "screens/detached_action.h"

#include "core/store_error.h"
#include "core/translations.h"
#include "exchange/files/file_dialogs.h"
#include "screens/snack_bar.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace kestrum {

namespace {

QCoro::Task<> guarded(QPointer<QWidget> host, QCoro::Task<> task)
{
    std::optional<QString> failure;
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        failure = failureMessage(error);
    } catch (...) {
        failure = kestrum::tr(QStringLiteral("Something went wrong."));
    }
    if (failure && host)
        showSnackBar(host, *failure);
}

} // namespace

QString failureMessage(const std::exception &error)
{
    if (const auto *store = dynamic_cast<const StoreError *>(&error))
        return store->message();
    if (const auto *file = dynamic_cast<const FileError *>(&error))
        return kestrum::tr(file->message()); // its phrase is kept in English until shown
    return QString::fromUtf8(error.what());
}

void startDetached(QWidget *host, QCoro::Task<> task)
{
    // The returned task is dropped on purpose: the coroutine runs on by
    // itself and reports its own failure.
    guarded(QPointer<QWidget>(host), std::move(task));
}

} // namespace kestrum
