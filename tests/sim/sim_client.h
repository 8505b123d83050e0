#pragma once

// A bare HTTP client for the simulator's own tests: a cookie jar, the anti-forgery header taken
// from the XSRF-TOKEN cookie, and replies read whole. Deliberately independent of the product's
// client, so these tests check the simulator alone.

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <nlohmann/json.hpp>

#include "panel_sim.h"

#include <memory>

struct SimReply {
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    QList<QByteArray> setCookies;
    nlohmann::ordered_json json() const {
        return nlohmann::ordered_json::parse(body.toStdString(), nullptr, false);
    }
};

class SimClient {
public:
    explicit SimClient(QUrl base) : _base(std::move(base)) {
        _nam.setCookieJar(new QNetworkCookieJar(&_nam));
        _nam.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }

    // The XSRF-TOKEN cookie as stored (still percent-encoded), or empty.
    QByteArray rawXsrfCookie() const {
        for (const QNetworkCookie& c : _nam.cookieJar()->cookiesForUrl(_base)) {
            if (c.name() == "XSRF-TOKEN") {
                return c.value();
            }
        }
        return {};
    }
    QByteArray sessionCookie() const {
        for (const QNetworkCookie& c : _nam.cookieJar()->cookiesForUrl(_base)) {
            if (c.name() == "vantor_session") {
                return c.value();
            }
        }
        return {};
    }

    // `path` is sent as written (already percent-encoded where needed). `xsrf`: add the header
    // with the decoded cookie; `xsrfValue` overrides what it holds.
    SimReply send(const QByteArray& method, const QString& path, const QByteArray& body = {},
                  bool xsrf = true, std::optional<QByteArray> xsrfValue = std::nullopt,
                  const QByteArray& contentType = "application/json") {
        QNetworkRequest request(QUrl(_base.toString() + path, QUrl::StrictMode));
        request.setRawHeader("Accept", "application/json");
        request.setRawHeader("X-Requested-With", "XMLHttpRequest");
        if (!body.isEmpty() || method == "POST" || method == "PUT") {
            request.setRawHeader("Content-Type", contentType);
        }
        if (xsrf) {
            const QByteArray token =
                xsrfValue.value_or(QByteArray::fromPercentEncoding(rawXsrfCookie()));
            if (!token.isEmpty()) {
                request.setRawHeader("X-XSRF-TOKEN", token);
            }
        }
        QNetworkReply* reply = _nam.sendCustomRequest(request, method, body);
        QSignalSpy done(reply, &QNetworkReply::finished);
        if (!reply->isFinished() && !done.wait(20000)) {
            reply->abort();
        }
        SimReply out;
        out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.body = reply->readAll();
        out.contentType = reply->rawHeader("Content-Type");
        for (const auto& [name, value] : reply->rawHeaderPairs()) {
            if (name.compare("Set-Cookie", Qt::CaseInsensitive) == 0) {
                out.setCookies += value.split('\n');
            }
        }
        reply->deleteLater();
        return out;
    }
    SimReply get(const QString& path) { return send("GET", path); }
    SimReply post(const QString& path, const nlohmann::ordered_json& body) {
        return send("POST", path, QByteArray::fromStdString(body.dump()));
    }

    SimReply signIn(const QString& user, const QString& password) {
        send("GET", QStringLiteral("/sanctum/csrf-cookie"));
        return post(QStringLiteral("/auth/login"),
                    {{"user", user.toStdString()}, {"password", password.toStdString()}});
    }

    QNetworkAccessManager& nam() { return _nam; }

private:
    QUrl _base;
    QNetworkAccessManager _nam;
};

// A started simulator whose power changes and install lines come quickly (startMs for a start);
// null when it cannot listen.
inline std::unique_ptr<PanelSim> quickSim(int startMs) {
    auto sim = std::make_unique<PanelSim>();
    if (!sim->start())
        return nullptr;
    sim::Timings& t = sim->timings();
    t.startMs = startMs;
    t.stopMs = 40;
    t.installLineMs = 5;
    return sim;
}
