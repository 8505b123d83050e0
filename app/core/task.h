#pragma once

// The one way to start a coroutine from synchronous code.
//
// A task runs to its end on its own (panel calls cannot be taken back), but what comes after it
// belongs to an owner: when the owner has been destroyed meanwhile, neither the result nor the
// failure is handed on. That is the rule "a result that arrives after its page has closed is
// dropped", kept in one place.

#include "errors.h"
#include "logging.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace task {

// Logs a failure that no one shows; the text is what a person would see, never a secret.
void logFailure(const std::exception_ptr& error);

// For actions whose failures the user is not told about (commands, power signals).
inline void ignoreFailure(const std::exception_ptr&) {}

namespace detail {

template <typename F, typename... Args> void guarded(F& f, Args&&... args) {
    try {
        f(std::forward<Args>(args)...);
    } catch (...) {
        logFailure(std::current_exception());
    }
}

template <typename T, typename Then, typename OnError>
QCoro::Task<> bound(QPointer<QObject> owner, QCoro::Task<T> work, Then then, OnError onError) {
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        try {
            co_await std::move(work);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!owner)
            co_return;
        if (failure)
            guarded(onError, failure);
        else
            guarded(then);
    } else {
        std::optional<T> result;
        try {
            result.emplace(co_await std::move(work));
        } catch (...) {
            failure = std::current_exception();
        }
        if (!owner)
            co_return;
        if (failure)
            guarded(onError, failure);
        else
            guarded(then, std::move(*result));
    }
}

} // namespace detail

} // namespace task

// Starts `work` now. When it has finished and `owner` still lives, its result goes to `then`
// (called with no argument for a Task<>), a failure to `onError` (logged when none is given).
// A throwing handler is logged, never propagated.
template <typename T, typename Then, typename OnError = decltype(&task::logFailure)>
void runTask(QObject* owner, QCoro::Task<T> work, Then then, OnError onError = &task::logFailure) {
    task::detail::bound(QPointer<QObject>(owner), std::move(work), std::move(then),
                        std::move(onError));
}

// Starts `work` now for its effect alone; a failure is logged while `owner` lives.
inline void runTask(QObject* owner, QCoro::Task<> work) {
    runTask(owner, std::move(work), [] {});
}
