#pragma once

// A scripted panel for the screen tests: sessions by cookie, one account store, a server list,
// and knobs for the failures the controller must survive. Every request is recorded.

#include "http_layer.h"

#include <QHash>
#include <QSet>

#include <nlohmann/json.hpp>

#include <vector>

class ScriptedPanel {
public:
    using Json = nlohmann::ordered_json;

    struct Account {
        QString username, email, password, first, last;
    };

    ScriptedPanel();
    QUrl url() const { return layer.url(); }

    // Adds a server to the list answer ("attributes" envelope).
    void addServer(const QString& identifier, const QString& name);

    // Requests whose path equals `path`, in order.
    QList<SimRequest> requestsTo(const QString& path) const;

    SimHttpLayer layer;
    std::vector<Account> accounts{{QStringLiteral("demo"), QStringLiteral("demo@vantor.test"),
                                   QStringLiteral("demo-password"), QStringLiteral("Demo"),
                                   QStringLiteral("User")}};
    std::vector<Json> servers;
    int listStatus = 200;   // status of the server list answer
    int powerStatus = 204;  // status of power requests
    int powerDelayMs = 0;   // power answers come this late
    int loginDelayMs = 0;   // the sign-in answer comes this late
    bool hangLogin = false; // the sign-in is never answered

private:
    SimResponse handle(const SimRequest& request);
    QByteArray session(const SimRequest& request) const;
    const Account* signedIn(const SimRequest& request) const;

    QHash<QByteArray, int> _sessions; // session cookie → account index, -1 for a guest
    int _nextSession = 1;
};
