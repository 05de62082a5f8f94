#include "screens/detached_action.h"

#include "core/translations.h"
#include "core/user_error.h"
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
        failure = userMessage(error);
    } catch (...) {
        failure = kestrum::tr(QStringLiteral("Something went wrong."));
    }
    if (failure && host)
        showSnackBar(host, *failure);
}

} // namespace

void startDetached(QWidget *host, QCoro::Task<> task)
{
    // The returned task is dropped on purpose: the coroutine runs on by
    // itself and reports its own failure.
    guarded(QPointer<QWidget>(host), std::move(task));
}

} // namespace kestrum
