#pragma once

// The scripted fake panel of the client tests: routes by method and exact request path to what a
// test says, records everything (through the server layer), and a few helpers to run the
// client's coroutines to the end from a test.

#include "http_layer.h"

#include "core/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>

class FakePanel {
public:
    using Route = std::function<SimResponse(const SimRequest&)>;

    FakePanel() {
        if (layer.listen() == 0) {
            qFatal("The fake panel cannot listen on 127.0.0.1");
        }
        layer.setHandler([this](const SimRequest& request) {
            const auto it = routes_.constFind(request.method + ' ' + request.rawPath);
            if (it != routes_.constEnd()) {
                return it.value()(request);
            }
            return SimResponse::json(404, {{"message", "No route"}});
        });
    }

    void on(const QByteArray& method, const QByteArray& rawPath, Route route) {
        routes_.insert(method + ' ' + rawPath, std::move(route));
    }
    void on(const QByteArray& method, const QByteArray& rawPath, SimResponse response) {
        on(method, rawPath, [response](const SimRequest&) { return response; });
    }

    // The usual session routes: the anti-forgery cookie (with a %3D and a "+" in its value)
    // and a session cookie; an account answer only for that session.
    void serveSession(const QByteArray& sessionValue = "s1") {
        on("GET", "/sanctum/csrf-cookie", [sessionValue](const SimRequest&) {
            return SimResponse::empty(204)
                .withHeader("Set-Cookie", "XSRF-TOKEN=abc%3Ddef+ghi; Path=/; SameSite=Lax")
                .withHeader("Set-Cookie",
                            "vantor_session=" + sessionValue + "; Path=/; HttpOnly; SameSite=Lax");
        });
        on("GET", "/api/client/account", [sessionValue](const SimRequest& request) {
            if (request.cookies.value("vantor_session") != sessionValue) {
                return SimResponse::json(401, {{"message", "Unauthenticated."}});
            }
            return SimResponse::json(
                200, {{"object", "user"},
                      {"attributes", {{"email", "ada@example.com"}, {"username", "ada"}}}});
        });
    }

    QList<SimRequest> requests() const { return layer.requests(); }
    QList<SimRequest> requestsTo(const QByteArray& rawPath) const {
        QList<SimRequest> out;
        for (const SimRequest& request : layer.requests()) {
            if (request.rawPath == rawPath) {
                out.append(request);
            }
        }
        return out;
    }
    QList<QByteArray> paths() const {
        QList<QByteArray> out;
        for (const SimRequest& request : layer.requests()) {
            out.append(request.method + ' ' + request.rawPath);
        }
        return out;
    }
    QUrl url() const { return layer.url(); }

    SimHttpLayer layer;

private:
    QHash<QByteArray, Route> routes_;
};

// A per-user data folder of the test's own, with the names the program uses.
class IsolatedProfile {
public:
    IsolatedProfile() {
        qputenv("XDG_DATA_HOME", dir_.path().toUtf8());
        QCoreApplication::setOrganizationName(QStringLiteral("Vantor Hosting"));
        QCoreApplication::setApplicationName(QStringLiteral("Vantor Hosting"));
    }
    QString cookieFolder() const {
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
               QStringLiteral("/vantor_cookies");
    }
    QString cookieFile() const { return cookieFolder() + QStringLiteral("/cookies.txt"); }
    void wipe() const { QDir(cookieFolder()).removeRecursively(); }

private:
    QTemporaryDir dir_;
};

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
