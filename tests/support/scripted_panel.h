#pragma once

// A stateful fake panel for the screen tests, on FakePanel's routes and records: sessions by
// cookie, one account store, a server list, and knobs for the failures the controller must
// survive.

#include "fake_panel.h"

#include <QHash>

#include <vector>

class ScriptedPanel : public FakePanel {
public:
    struct Account {
        QString username, email, password, first, last;
    };

    ScriptedPanel();

    // Adds a server to the list answer ("attributes" envelope) and serves its power route.
    void addServer(const QString& identifier, const QString& name);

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
    SimResponse login(const SimRequest& request);
    SimResponse registration(const SimRequest& request);
    SimResponse account(const SimRequest& request) const;
    SimResponse list(const SimRequest& request) const;
    QByteArray session(const SimRequest& request) const;
    const Account* signedIn(const SimRequest& request) const;

    QHash<QByteArray, int> _sessions; // session cookie → account index, -1 for a guest
    int _nextSession = 1;
};
