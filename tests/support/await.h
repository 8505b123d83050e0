#pragma once

// Waiting in tests: a client coroutine run to its end, and the failure it ends with.

#include "core/errors.h"

#include <QTest>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <utility>

namespace detail {
template <typename T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
};
template <> struct Outcome<void> {
    std::exception_ptr error;
    bool done = false;
};

template <typename T> QCoro::Task<> capture(QCoro::Task<T> task, Outcome<T>* out) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            out->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}
} // namespace detail

// Runs a client coroutine to its end (tests only) and hands back its result or its failure.
template <typename T> T await(QCoro::Task<T> task, int timeoutMs = 30000) {
    detail::Outcome<T> outcome;
    auto runner = detail::capture(std::move(task), &outcome);
    if (!QTest::qWaitFor([&] { return outcome.done; }, timeoutMs)) {
        qFatal("A client call did not finish in time");
    }
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*outcome.value);
    }
}

// The failure a call ends with: its type's name and its text; {"none", ""} when it succeeds.
struct Failure {
    QString type;
    QString text;
};

template <typename T> Failure failureOf(QCoro::Task<T> task, int timeoutMs = 30000) {
    try {
        await(std::move(task), timeoutMs);
    } catch (const PanelError& e) {
        return {QStringLiteral("panel"), e.message()};
    } catch (const TransportError& e) {
        return {QStringLiteral("transport"), e.text()};
    } catch (const JsonTypeError& e) {
        return {QStringLiteral("type"), e.text()};
    } catch (const VantorError& e) {
        return {QStringLiteral("other"), e.text()};
    }
    return {QStringLiteral("none"), QString()};
}
