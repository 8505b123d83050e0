// The live-servers owner against the fake panel, whose daemon side the test speaks for: one
// connection per server whoever asks, closed with its last holder; power and commands over HTTP,
// announced; and which word on a server's state wins: the daemon's over a usage answer the panel
// may have cached, and nothing the panel caches from before a power request.

#include "await.h"
#include "fake_panel.h"
#include "profile.h"

#include "core/console_session.h"
#include "core/live_servers.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace console_text;

namespace {

const QByteArray kServer = "abc123";
const QString kId = QString::fromLatin1(kServer);

QString status(const char* state) {
    return QStringLiteral(R"({"event":"status","args":["%1"]})").arg(QLatin1String(state));
}

SimResponse usage(const char* state) {
    return SimResponse::json(200,
                             Json{{"object", "stats"},
                                  {"attributes",
                                   {{"current_state", state},
                                    {"resources", {{"memory_bytes", 1}, {"cpu_absolute", 1}}}}}});
}

struct Setup {
    FakePanel panel;
    std::unique_ptr<VantorApi> api;
    std::unique_ptr<LiveServers> live;
    qint64 now = 1'000'000;
    const char* usageState = "offline";

    Setup() {
        panel.serveSession();
        panel.serveConsole(kServer);
        for (const char* action : {"/command", "/power"})
            panel.on("POST", "/api/client/servers/" + kServer + action, SimResponse::empty(204));
        panel.on("GET", "/api/client/servers/" + kServer + "/resources",
                 [this](const SimRequest&) { return usage(usageState); });
        api = std::make_unique<VantorApi>(panel.url());
        await(api->init());
        live = std::make_unique<LiveServers>(*api);
        live->setClock([this] { return now; });
    }
    ~Setup() {
        live.reset();
        api.reset();
    }
    // The newest socket, once the client has said "auth" on it.
    FakePanel::Peer* peer() {
        if (!QTest::qWaitFor(
                [&] { return !panel.peers.empty() && !panel.peers.back().received.isEmpty(); },
                10'000))
            return nullptr;
        return &panel.peers.back();
    }
};

} // namespace

class TestLiveServers : public QObject {
    Q_OBJECT

    std::unique_ptr<IsolatedProfile> _profile;

private Q_SLOTS:
    void initTestCase() { _profile = std::make_unique<IsolatedProfile>(); }

    // Everyone who asks gets the same connection; the socket closes with the last holder.
    void oneConnectionPerServer() {
        Setup s;
        std::shared_ptr<ConsoleSession> a = s.live->console(kId);
        std::shared_ptr<ConsoleSession> b = s.live->console(kId);
        QCOMPARE(a.get(), b.get());
        QVERIFY(s.peer());
        QCOMPARE(s.panel.peers.size(), size_t(1));
        QCOMPARE(s.live->connectionCount(), 1);
        a.reset();
        QTest::qWait(100);
        QVERIFY(!s.panel.peers.front().closed);
        b.reset();
        QTRY_VERIFY(s.panel.peers.front().closed);
        QVERIFY(!s.live->connected(kId));
        // Asked again, a new one.
        std::shared_ptr<ConsoleSession> c = s.live->console(kId);
        QTRY_COMPARE(s.panel.peers.size(), size_t(2));
    }

    // Power and commands go over HTTP, announced before the panel answers and after; a refusal
    // says the panel's words and leaves nothing pending.
    void powerAndCommandsAreAnnounced() {
        Setup s;
        QStringList heard;
        connect(s.live.get(), &LiveServers::powerSent, this,
                [&](const QString& id, const QString& signal) {
                    heard << "sent " + id + " " + signal;
                });
        connect(s.live.get(), &LiveServers::powerAnswered, this,
                [&](const QString&, const QString& signal, const QString& error) {
                    heard << "answered " + signal + " [" + error + "]";
                });
        connect(
            s.live.get(), &LiveServers::commandSent, this,
            [&](const QString& id, const QString& line) { heard << "command " + id + " " + line; });

        await(s.live->command(kId, QStringLiteral("say hi")));
        const QList<SimRequest> sent =
            s.panel.requestsTo("/api/client/servers/" + kServer + "/command");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().body, QByteArray(R"({"command":"say hi"})"));

        await(s.live->power(kId, QStringLiteral("start")));
        QCOMPARE(s.panel.requestsTo("/api/client/servers/" + kServer + "/power").first().body,
                 QByteArray(R"({"signal":"start"})"));
        QCOMPARE(s.live->pending(kId), QStringLiteral("start"));

        s.panel.on("POST", "/api/client/servers/" + kServer + "/power",
                   SimResponse::json(409, Json{{"errors",
                                                {{{"code", "ConflictHttpException"},
                                                  {"status", "409"},
                                                  {"detail", "Busy."}}}}}));
        bool refused = false;
        try {
            await(s.live->power(kId, QStringLiteral("stop")));
        } catch (const std::exception&) {
            refused = true;
        }
        QVERIFY(refused);
        QCOMPARE(s.live->pending(kId), QString());
        QCOMPARE(heard,
                 QStringList({"command abc123 say hi", "sent abc123 start", "answered start []",
                              "sent abc123 stop", "answered stop [Busy.]"}));
    }

    // After a power request the server is followed over a connection: the daemon's word ends
    // the pending state; the panel's cached usage answer does not override it, nor is it taken
    // before the cache has aged; past that, the panel's word counts again.
    void whoseWordWins() {
        Setup s;
        QStringList states;
        connect(s.live.get(), &LiveServers::stateChanged, this,
                [&](const QString&, const QString& state) { states << state; });
        await(s.live->readUsage(kId));
        QCOMPARE(s.live->state(kId), QStringLiteral("offline"));

        await(s.live->power(kId, QStringLiteral("start")));
        FakePanel::Peer* peer = s.peer();
        QVERIFY(peer);
        QCOMPARE(s.live->pending(kId), QStringLiteral("start"));
        await(s.live->readUsage(kId)); // the cached "offline"
        QCOMPARE(s.live->pending(kId), QStringLiteral("start"));

        s.panel.say(*peer, authSuccess);
        s.panel.say(*peer, status("offline")); // not acted on yet
        QTest::qWait(100);
        QCOMPARE(s.live->pending(kId), QStringLiteral("start"));
        s.panel.say(*peer, status("starting"));
        QTRY_COMPARE(s.live->state(kId), QStringLiteral("starting"));
        QCOMPARE(s.live->pending(kId), QString());
        s.panel.say(*peer, status("running"));
        QTRY_COMPARE(s.live->state(kId), QStringLiteral("running"));
        // Settled: the follow lets go, and the socket closes with it.
        QTRY_VERIFY(peer->closed);

        s.now += LiveServers::kUsageCacheMs - 1;
        await(s.live->readUsage(kId));
        QCOMPARE(s.live->state(kId), QStringLiteral("running"));
        s.now += 1;
        s.usageState = "stopping";
        await(s.live->readUsage(kId));
        QCOMPARE(s.live->state(kId), QStringLiteral("stopping"));
        QCOMPARE(states, QStringList({"offline", "starting", "running", "stopping"}));
    }

    // Signals that make sense per state, as the workspace and the cards enable them.
    void allows_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("allowed");
        const QStringList all{"start", "restart", "stop", "kill"};
        QTest::newRow("offline") << "offline" << QStringList{"start"};
        QTest::newRow("starting") << "starting" << QStringList{"restart", "stop", "kill"};
        QTest::newRow("running") << "running" << QStringList{"restart", "stop", "kill"};
        QTest::newRow("stopping") << "stopping" << QStringList{"kill"};
        QTest::newRow("unknown") << "" << all;
    }
    void allows() {
        QFETCH(QString, state);
        QFETCH(QStringList, allowed);
        QStringList out;
        for (const char* signal : {"start", "restart", "stop", "kill"})
            if (LiveServers::allows(state, QString::fromLatin1(signal)))
                out << QString::fromLatin1(signal);
        QCOMPARE(out, allowed);
    }
};

QTEST_GUILESS_MAIN(TestLiveServers)
#include "tst_live_servers.moc"
