// The console session: what it says on the socket and what it hands on.
//
// Against the fake panel, whose daemon side the test speaks for message by message: "auth"
// first, "send logs" per "auth success" but never for the answer to a renewed token, one renewal
// at a time, a failed renewal tried again, nothing handed on after close, a socket that arrives
// after the session has gone. Against the simulator: output keeps flowing across several token
// lifetimes on one socket, with the log asked for once.

#include "await.h"
#include "fake_panel.h"
#include "profile.h"

#include "core/console_session.h"
#include "core/turn_budget.h"
#include "panel_sim.h"

#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QWebSocket>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>

using namespace console_text;

namespace {
const QByteArray kServer = "abc123";

// The simulator with a signed-in client and a session on a running server, with short waits.
struct SimSetup {
    PanelSim sim;
    std::unique_ptr<VantorApi> api;
    QString running;
    std::unique_ptr<ConsoleSession> session;
    QStringList pieces;
    QList<ConsoleConnection> changes;

    bool start() {
        if (!sim.start())
            return false;
        sim.timings().consoleLineMs = 600'000; // only the flood speaks
        api = std::make_unique<VantorApi>(sim.url());
        await(api->init());
        await(api->login(sim.demoUser(), sim.demoPassword()));
        for (const VantorServer& server : await(api->servers())) {
            const sim::Server* state = sim.server(server.identifier());
            if (state && state->state == sim::PowerState::Running) {
                running = server.identifier();
                break;
            }
        }
        session = std::make_unique<ConsoleSession>(*api, running);
        ConsoleSession::Timing fast;
        fast.firstRetryMs = 100;
        fast.maxRetryMs = 400;
        fast.throttleWaitMs = 300;
        fast.seamQuietMs = 300;
        session->setTiming(fast);
        QObject::connect(session.get(), &ConsoleSession::output, session.get(),
                         [this](const QString& piece) { pieces.append(piece); });
        QObject::connect(session.get(), &ConsoleSession::connectionChanged, session.get(),
                         [this](const ConsoleConnection& c) { changes.append(c); });
        return !running.isEmpty();
    }
    int credentialRequests() const {
        int n = 0;
        for (const SimRequest& r : sim.requests())
            n += r.path.endsWith(QStringLiteral("/websocket")) ? 1 : 0;
        return n;
    }
    ConsoleConnection::Phase phase() const { return session->connection().phase; }
};

} // namespace

class TestConsoleSession : public QObject {
    Q_OBJECT

    std::unique_ptr<IsolatedProfile> _profile;

    struct Setup {
        FakePanel panel;
        std::unique_ptr<VantorApi> api;
        std::unique_ptr<ConsoleSession> session;
        QStringList pieces;
        QStringList states;

        Setup() {
            panel.serveSession();
            panel.serveConsole(kServer);
            panel.on("POST", "/api/client/servers/" + kServer + "/command",
                     SimResponse::empty(204));
            api = std::make_unique<VantorApi>(panel.url());
            await(api->init());
            session = std::make_unique<ConsoleSession>(*api, QString::fromLatin1(kServer));
            QObject::connect(session.get(), &ConsoleSession::output, session.get(),
                             [this](const QString& piece) { pieces.append(piece); });
            QObject::connect(session.get(), &ConsoleSession::statusChanged, session.get(),
                             [this](const QString& state) { states.append(state); });
        }
        ~Setup() {
            session.reset();
            api.reset();
        }
    };

    // A started session whose socket is up and has received "auth".
    static std::unique_ptr<Setup> connected() {
        auto s = std::make_unique<Setup>();
        s->session->start();
        if (!QTest::qWaitFor(
                [&] {
                    return !s->panel.peers.empty() && !s->panel.peers.front().received.isEmpty();
                },
                10000))
            qFatal("The console socket did not come up");
        return s;
    }

private Q_SLOTS:
    void initTestCase() { _profile = std::make_unique<IsolatedProfile>(); }

    void authThenLogsPerAuthSuccess() {
        auto s = connected();
        FakePanel::Peer& peer = s->panel.peers.front();
        QCOMPARE(peer.received, QStringList{authFor(QStringLiteral("tok-1"))});
        s->panel.say(peer, authSuccess);
        s->panel.say(peer, authSuccess);
        QTRY_COMPARE(peer.received,
                     QStringList({authFor(QStringLiteral("tok-1")), sendLogs, sendLogs}));
    }

    void handsOnOutputStatusAndStats() {
        auto s = connected();
        FakePanel::Peer& peer = s->panel.peers.front();
        QSignalSpy stats(s->session.get(), &ConsoleSession::statsReceived);
        s->panel.say(peer, output(QStringLiteral("one")));
        s->panel.say(peer, output(QStringLiteral("two"), "install output"));
        s->panel.say(peer, QStringLiteral(R"({"event":"status","args":["starting"]})"));
        // The figures travel as a JSON text inside the message.
        s->panel.say(
            peer,
            QString::fromStdString(
                nlohmann::json{{"event", "stats"}, {"args", {R"({"memory_bytes":42})"}}}.dump()));
        s->panel.say(peer, QStringLiteral("not json"));
        s->panel.say(peer, output(QStringLiteral("three")));
        QTRY_COMPARE(s->pieces, QStringList({"one", "two", "three"}));
        QCOMPARE(s->states, QStringList{"starting"});
        QCOMPARE(stats.size(), 1);
        QCOMPARE(stats.first().first().value<ConsoleStats>().memoryBytes, 42);
    }

    // A burst read off the socket in one go is handed on a slice at a time, in the order sent:
    // output, status and the daemon's notices interleaved, and the socket's end after everything
    // that came before it. A reader that falls far behind reads only a trickle until it has caught
    // up, then reads fully again.
    void burstHandedOnInSlicesInOrder() {
        auto s = connected();
        ConsoleSession::Timing timing;
        timing.sliceMs = 0;           // one message a turn
        timing.firstRetryMs = 60'000; // no new socket while the test looks
        s->session->setTiming(timing);
        FakePanel::Peer& peer = s->panel.peers.front();
        s->panel.say(peer, authSuccess);
        QTRY_COMPARE(peer.received.size(), 2);

        QStringList events, expected;
        bool sawHeld = false, sawRelease = false;
        qsizetype mostWaiting = 0;
        const auto event = [&](const QString& e) {
            events.append(e);
            mostWaiting = std::max(mostWaiting, s->session->queued());
            if (s->session->readsHeld())
                sawHeld = true;
            else if (sawHeld)
                sawRelease = true;
        };
        ConsoleSession* session = s->session.get();
        connect(session, &ConsoleSession::output, this,
                [&](const QString& piece) { event(QStringLiteral("out:") + piece); });
        connect(session, &ConsoleSession::statusChanged, this,
                [&](const QString& state) { event(QStringLiteral("status:") + state); });
        connect(session, &ConsoleSession::notice, this,
                [&](const QString& text) { event(QStringLiteral("notice:") + text); });
        connect(session, &ConsoleSession::connectionChanged, this, [&](const ConsoleConnection& c) {
            if (c.phase == ConsoleConnection::Phase::Reconnecting)
                event(QStringLiteral("reconnecting"));
        });

        constexpr int kMessages =
            12'000; // more than one read takes, and far past the queue's limit
        for (int i = 0; i < kMessages; ++i) {
            if (i % 1000 == 500) {
                const QString state =
                    (i / 1000) % 2 ? QStringLiteral("offline") : QStringLiteral("running");
                s->panel.say(peer,
                             QStringLiteral(R"({"event":"status","args":["%1"]})").arg(state));
                expected.append(QStringLiteral("status:") + state);
            }
            if (i % 3000 == 1500) {
                s->panel.say(
                    peer, QStringLiteral(R"({"event":"daemon error","args":["busy %1"]})").arg(i));
                expected.append(QStringLiteral("notice:busy %1").arg(i));
            }
            const QString line = QStringLiteral("line %1").arg(i);
            s->panel.say(peer, output(line));
            expected.append(QStringLiteral("out:") + line);
        }
        peer.socket->close();
        expected.append(QStringLiteral("reconnecting"));

        QTRY_COMPARE_WITH_TIMEOUT(events.size(), expected.size(), 60'000);
        QCOMPARE(events, expected);
        // Handed on while much of the burst still waited, not all in the turn it was read.
        QVERIFY(mostWaiting > ConsoleSession::kQueueHigh);
        QVERIFY(sawHeld);
        QVERIFY(sawRelease);
        QCOMPARE(s->session->queued(), 0);
    }

    // The reading shares one budget per turn of the event loop with the pane; the budget comes
    // back with each turn, and a turn that others have spent still reads a message, so a busy
    // window slows the console down but never stops it.
    void turnBudgetRenewsWithEachTurn() {
        turn_budget::renew();
        QCOMPARE(turn_budget::remainingNs(), turn_budget::kPerTurnNs);
        turn_budget::spend(turn_budget::kPerTurnNs / 2);
        QCOMPARE(turn_budget::remainingNs(), turn_budget::kPerTurnNs / 2);
        turn_budget::spend(turn_budget::kPerTurnNs);
        QCOMPARE(turn_budget::remainingNs(), 0);
        QCoreApplication::processEvents();
        QCOMPARE(turn_budget::remainingNs(), turn_budget::kPerTurnNs);
    }

    void readsGoOnWhenOthersSpendEveryTurn() {
        auto s = connected();
        ConsoleSession::Timing timing;
        timing.firstRetryMs = 60'000;
        s->session->setTiming(timing);
        FakePanel::Peer& peer = s->panel.peers.front();
        s->panel.say(peer, authSuccess);
        QTRY_COMPARE(peer.received.size(), 2);

        QTimer hog; // spends the whole of every turn it runs in
        hog.setInterval(0);
        connect(&hog, &QTimer::timeout, this, [] { turn_budget::spend(turn_budget::kPerTurnNs); });
        hog.start();
        QStringList got, expected;
        connect(s->session.get(), &ConsoleSession::output, this,
                [&](const QString& piece) { got.append(piece); });
        for (int i = 0; i < 2'000; ++i) {
            expected.append(QStringLiteral("line %1").arg(i));
            s->panel.say(peer, output(expected.back()));
        }
        QTRY_COMPARE_WITH_TIMEOUT(got.size(), expected.size(), 60'000);
        QCOMPARE(got, expected);
    }

    // The answer to a renewed token asks for nothing; later plain ones still do.
    void renewalOnTheSameSocket_data() {
        QTest::addColumn<QString>("trigger");
        QTest::newRow("token expiring") << R"({"event":"token expiring"})";
        QTest::newRow("token expired") << R"({"event":"token expired","args":[]})";
        QTest::newRow("jwt error") << R"({"event":"jwt error","args":["signature"]})";
    }
    void renewalOnTheSameSocket() {
        QFETCH(QString, trigger);
        auto s = connected();
        FakePanel::Peer& peer = s->panel.peers.front();
        const QString auth1 = authFor(QStringLiteral("tok-1"));
        const QString auth2 = authFor(QStringLiteral("tok-2"));
        s->panel.say(peer, authSuccess);
        QTRY_COMPARE(peer.received, QStringList({auth1, sendLogs}));

        s->panel.say(peer, trigger);
        QTRY_COMPARE(peer.received, QStringList({auth1, sendLogs, auth2}));
        s->panel.say(peer, authSuccess);
        s->panel.say(peer, output(QStringLiteral("after")));
        QTRY_COMPARE(s->pieces, QStringList{"after"});
        QCOMPARE(peer.received, QStringList({auth1, sendLogs, auth2}));
        QCOMPARE(s->panel.peers.size(), size_t(1));

        s->panel.say(peer, authSuccess);
        QTRY_COMPARE(peer.received, QStringList({auth1, sendLogs, auth2, sendLogs}));
    }

    // Which acceptances ask for the logs: the first one, and any that does not answer a renewed
    // token. After a complaint the script waits for the renewed "auth".
    void acceptances_data() {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QStringList>("sent");
        // Whether a last acceptance that answers nothing still asks for the log.
        QTest::addColumn<bool>("lastAsks");
        const QString ok = QStringLiteral("auth success");
        QTest::newRow("renewal answered")
            << QStringList{ok, "token expiring", ok, ok}
            << QStringList{authFor("tok-1"), sendLogs, authFor("tok-2"), sendLogs} << true;
        // After expiry the daemon answers events with "jwt error" too, so one that comes while a
        // renewal is unanswered may not be that renewal's answer: the renewal stays counted, and
        // a later acceptance is taken as its answer rather than asking for the log a second time.
        QTest::newRow("overlapping renewals")
            << QStringList{ok, "token expired", "jwt error", ok}
            << QStringList{authFor("tok-1"), sendLogs, authFor("tok-2"), authFor("tok-3")} << false;
        QTest::newRow("renewal before the first acceptance")
            << QStringList{"jwt error", ok, "token expiring", ok}
            << QStringList{authFor("tok-1"), authFor("tok-2"), sendLogs, authFor("tok-3")} << true;
    }
    void acceptances() {
        QFETCH(QStringList, script);
        QFETCH(QStringList, sent);
        QFETCH(bool, lastAsks);
        auto s = connected();
        FakePanel::Peer& peer = s->panel.peers.front();
        int token = 1;
        qsizetype pieces = 0;
        for (const QString& event : script) {
            s->panel.say(peer, QStringLiteral(R"({"event":"%1"})").arg(event));
            if (event == QStringLiteral("auth success")) {
                // Read in order: once this piece is in, the session has answered the acceptance.
                s->panel.say(peer, output(QStringLiteral("~")));
                ++pieces;
                QTRY_COMPARE(s->pieces.size(), pieces);
            } else {
                ++token;
                QTRY_VERIFY(peer.received.contains(authFor(QStringLiteral("tok-%1").arg(token))));
            }
        }
        // A last acceptance of nothing renewed asks for the logs; anything sent in between would
        // stand before it.
        s->panel.say(peer, authSuccess);
        if (!lastAsks) {
            // Read in order: once this piece is in, the session has answered the acceptance.
            s->panel.say(peer, output(QStringLiteral("~")));
            QTRY_COMPARE(s->pieces.size(), pieces + 1);
        }
        QTRY_COMPARE(peer.received, lastAsks ? sent + QStringList{sendLogs} : sent);
    }

    void oneRenewalInFlightAndAFailedOneIsRetried() {
        auto s = connected();
        FakePanel::Peer& peer = s->panel.peers.front();
        s->panel.say(peer, authSuccess);
        QTRY_COMPARE(peer.received.size(), 2);

        // Three warnings while the first renewal is on its way: one request.
        s->panel.credentialDelayMs = 300;
        s->panel.credentialStatus.insert(2, 500);
        for (int i = 0; i < 3; ++i)
            s->panel.say(peer, QStringLiteral(R"({"event":"token expiring"})"));
        QTRY_COMPARE(s->panel.credentialRequests, 2);
        QTest::qWait(600);
        QCOMPARE(s->panel.credentialRequests, 2);
        QCOMPARE(peer.received.size(), 2); // the failed renewal sent nothing

        s->panel.credentialDelayMs = 0;
        s->panel.say(peer, QStringLiteral(R"({"event":"jwt error"})"));
        QTRY_COMPARE(peer.received.last(), authFor(QStringLiteral("tok-3")));
        QCOMPARE(s->panel.credentialRequests, 3);
    }

    void nothingHandedOnAfterClose() {
        auto s = connected();
        FakePanel::Peer& peer = s->panel.peers.front();
        s->panel.say(peer, output(QStringLiteral("before")));
        QTRY_COMPARE(s->pieces, QStringList{"before"});

        s->session->close();
        QVERIFY(!s->session->hasSocket());
        QTRY_VERIFY(peer.closed);
        // Whatever was still on its way is dropped, and renewals start no request.
        if (peer.socket) {
            s->panel.say(peer, output(QStringLiteral("late")));
            s->panel.say(peer, QStringLiteral(R"({"event":"token expiring"})"));
        }
        QTest::qWait(300);
        QCOMPARE(s->pieces, QStringList{"before"});
        QCOMPARE(s->panel.credentialRequests, 1);
    }

    // Closed or destroyed while the credentials are on their way: the socket that the request
    // opens is closed at once and never authenticated further.
    void goneBeforeTheCredentialsCame_data() {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("closed") << false;
        QTest::newRow("destroyed") << true;
    }
    void goneBeforeTheCredentialsCame() {
        QFETCH(bool, destroy);
        auto s = std::make_unique<Setup>();
        s->panel.credentialDelayMs = 300;
        s->session->start();
        QTRY_COMPARE(s->panel.credentialRequests, 1);
        if (destroy)
            s->session.reset();
        else
            s->session->close();
        QTest::qWait(800);
        for (const FakePanel::Peer& peer : s->panel.peers) {
            QTRY_VERIFY(peer.closed || peer.socket.isNull());
            QVERIFY(!peer.received.contains(sendLogs));
        }
        if (!destroy)
            QVERIFY(!s->session->hasSocket());
        QVERIFY(s->pieces.isEmpty());
    }

    void refusedCredentialsLeaveNoSocket() {
        Setup s;
        s.panel.credentialStatus.insert(1, 403);
        s.session->start();
        QTRY_COMPARE(s.panel.credentialRequests, 1);
        QTest::qWait(200);
        QVERIFY(!s.session->hasSocket());
        QVERIFY(s.panel.peers.empty());
    }

    // The simulator's tokens live 700 ms: three renewals in, the first token is long past its
    // end and output still comes on the one socket; the recent log was asked for once.
    void outlivesSeveralTokensAgainstTheSimulator_data() {
        QTest::addColumn<int>("warnMs");
        QTest::newRow("warned ahead") << 300;
        QTest::newRow("renewed after expiry") << 0;
    }
    void outlivesSeveralTokensAgainstTheSimulator() {
        QFETCH(int, warnMs);
        PanelSim sim;
        QVERIFY(sim.start());
        sim.setTokenLifetime(700, warnMs);
        // Time runs ~850 times faster than with real 10-minute tokens; so does the daemon's
        // limit on "auth" (one per 5 s).
        sim.timings().authRefillMs = 6;
        VantorApi api(sim.url());
        await(api.init());
        await(api.login(sim.demoUser(), sim.demoPassword()));
        QString running;
        for (const VantorServer& server : await(api.servers())) {
            const sim::Server* state = sim.server(server.identifier());
            if (state && state->state == sim::PowerState::Running) {
                running = server.identifier();
                break;
            }
        }
        QVERIFY(!running.isEmpty());
        const auto credentialRequests = [&sim] {
            int n = 0;
            for (const SimRequest& r : sim.requests())
                n += r.path.endsWith(QStringLiteral("/websocket")) ? 1 : 0;
            return n;
        };

        QStringList pieces;
        ConsoleSession session(api, running);
        connect(&session, &ConsoleSession::output, this,
                [&](const QString& piece) { pieces.append(piece); });
        session.start();
        QTRY_VERIFY_WITH_TIMEOUT(!pieces.isEmpty(), 10'000);
        const QString firstPiece = pieces.front(); // from the log sent on request
        QTRY_VERIFY_WITH_TIMEOUT(credentialRequests() >= 4, 20'000);
        const qsizetype mark = pieces.size();
        QTRY_VERIFY_WITH_TIMEOUT(pieces.size() > mark, 10'000);
        QCOMPARE(int(sim.handshakes().size()), 1);
        QCOMPARE(sim.openSockets(), 1);
        QCOMPARE(pieces.count(firstPiece), 1);
    }

    // ---- the connection kept up, against the simulator

    // A node that rejects every token (here: tokens already expired when issued, as with a
    // clock skew): three tokens, then the session stops and says why. No request storm.
    void persistentRejectionStopsAfterThree() {
        SimSetup s;
        QVERIFY(s.start());
        s.sim.setTokenLifetime(-60'000, 0);
        s.session->start();
        QTRY_COMPARE_WITH_TIMEOUT(s.phase(), ConsoleConnection::Phase::Failed, 10'000);
        QCOMPARE(s.session->connection().reason,
                 QStringLiteral("the node rejects the console login (jwt: exp claim is invalid)"));
        QCOMPARE(s.credentialRequests(), ConsoleSession::kMaxRejections);
        QTest::qWait(1500);
        QCOMPARE(s.credentialRequests(), ConsoleSession::kMaxRejections);
        QVERIFY(!s.session->hasSocket());
        QCOMPARE(s.sim.openSockets(), 0);

        // Retry starts over, once.
        s.sim.setTokenLifetime(600'000, 60'000);
        s.session->retry();
        QTRY_COMPARE(s.phase(), ConsoleConnection::Phase::Connected);
        QCOMPARE(s.credentialRequests(), ConsoleSession::kMaxRejections + 1);
    }

    // A node that refuses the upgrade (403) is not asked again and again; the status says so.
    void refusedUpgradeSaysSo() {
        SimSetup s;
        QVERIFY(s.start());
        s.sim.setSocketFault(PanelSim::SocketFault::Refuse);
        s.session->start();
        QTRY_COMPARE(s.phase(), ConsoleConnection::Phase::Failed);
        QCOMPARE(s.session->connection().reason,
                 QStringLiteral("this node refused the connection"));
        QTest::qWait(600);
        QCOMPARE(s.credentialRequests(), 1);
    }

    // Sockets cut every 1.5 s: the session comes back each time with fresh credentials, the
    // output goes on, and the replayed log joins it without a line twice and without a gap. Live
    // output starts before each replay, so the seam meets early lines too. The only lines that
    // may be missing are those the daemon itself dropped for a reader that fell behind.
    void droppedSocketReconnectsWithoutDuplicates() {
        SimSetup s;
        QVERIFY(s.start());
        s.sim.setSocketLifetime(1500);
        s.sim.flood(s.running, 40);
        s.session->start();
        QTRY_VERIFY_WITH_TIMEOUT(s.sim.handshakes().size() >= 3, 20'000);
        QTRY_COMPARE(s.phase(), ConsoleConnection::Phase::Connected);
        const qsizetype mark = s.pieces.size();
        QTRY_VERIFY(s.pieces.size() > mark + 5);
        s.sim.flood(s.running, 0);
        // The seam lets out what it still holds once the output has been quiet for a moment.
        QTest::qWait(600);

        bool sawReconnecting = false;
        for (const ConsoleConnection& c : s.changes)
            sawReconnecting |= c.phase == ConsoleConnection::Phase::Reconnecting;
        QVERIFY(sawReconnecting);
        QVERIFY(s.credentialRequests() >= 3);

        static const QRegularExpression flood(QStringLiteral(R"(\[flood (\d+) INFO\])"));
        const auto numbersIn = [](const QStringList& texts) {
            QList<int> numbers;
            for (const QString& text : texts) {
                const auto m = flood.match(text);
                if (m.hasMatch())
                    numbers.append(m.captured(1).toInt());
            }
            return numbers;
        };
        const QList<int> numbers = numbersIn(s.pieces);
        const QList<int> droppedList = numbersIn(s.sim.droppedLive());
        const QSet<int> dropped(droppedList.begin(), droppedList.end());
        QVERIFY(numbers.size() > 40);
        for (qsizetype i = 1; i < numbers.size(); ++i) {
            int expected = numbers[i - 1] + 1;
            while (dropped.contains(expected) && expected < numbers[i])
                ++expected;
            QVERIFY2(numbers[i] == expected,
                     qPrintable(QStringLiteral("line %1 after %2 (%3 dropped by the daemon)")
                                    .arg(numbers[i])
                                    .arg(numbers[i - 1])
                                    .arg(dropped.size())));
        }
    }

    // The daemon's order, spoken message by message: after a drop the new socket's acceptance is
    // followed by a live line, then the replay that repeats it. Shown once, after the lines that
    // were missed while the socket was down.
    void earlyLiveLineBeforeTheReplayIsShownOnceInPlace() {
        auto s = connected();
        ConsoleSession::Timing timing;
        timing.firstRetryMs = 50;
        timing.jitter = 0;
        timing.seamQuietMs = 100; // the first replay, with nothing shown before, is let out
        s->session->setTiming(timing);
        FakePanel::Peer* peer = &s->panel.peers.front();
        s->panel.say(*peer, authSuccess);
        for (const char* line : {"1", "2", "3"})
            s->panel.say(*peer, output(QString::fromLatin1(line)));
        QTRY_COMPARE(s->pieces, QStringList({"1", "2", "3"}));
        timing.seamQuietMs = 60'000; // from here on nothing is let out by the clock
        s->session->setTiming(timing);

        peer->socket->abort();
        QTRY_COMPARE(s->panel.peers.size(), size_t(2));
        peer = &s->panel.peers.back();
        QTRY_VERIFY(!peer->received.isEmpty());
        s->panel.say(*peer, authSuccess);
        s->panel.say(*peer, output(QStringLiteral("6")));
        for (const char* line : {"2", "3", "4", "5", "6"})
            s->panel.say(*peer, output(QString::fromLatin1(line)));
        s->panel.say(*peer, output(QStringLiteral("7")));
        QTRY_COMPARE(s->pieces, QStringList({"1", "2", "3", "4", "5", "6", "7"}));
    }

    // A message the daemon throttles is sent again after the wait, once: nothing loops.
    void throttledMessageWaitsAndGoesAgain() {
        auto s = connected();
        ConsoleSession::Timing fast;
        fast.throttleWaitMs = 300;
        s->session->setTiming(fast);
        FakePanel::Peer& peer = s->panel.peers.front();
        s->panel.say(peer, authSuccess);
        QTRY_COMPARE(peer.received.size(), 2);
        s->panel.say(peer, QStringLiteral(R"({"event":"throttled","args":["send logs"]})"));
        s->panel.say(peer, QStringLiteral(R"({"event":"throttled","args":["send logs"]})"));
        QTest::qWait(100);
        QCOMPARE(peer.received.size(), 2); // not at once
        QTRY_COMPARE(peer.received.size(), 3);
        QCOMPARE(peer.received.last(), sendLogs);
        QTest::qWait(700);
        QCOMPARE(peer.received.size(), 3);
    }

    // A failed credentials request is tried again after a wait, saying why meanwhile.
    void failedCredentialsAreRetried() {
        Setup s;
        s.panel.credentialStatus.insert(1, 504);
        ConsoleSession::Timing fast;
        fast.firstRetryMs = 200;
        s.session->setTiming(fast);
        s.session->start();
        QTRY_COMPARE(s.session->connection().phase, ConsoleConnection::Phase::Reconnecting);
        QVERIFY(s.session->connection().retryInMs >= 160);
        QVERIFY(s.session->connection().retryInMs <= 240);
        QTRY_COMPARE(s.panel.credentialRequests, 2);
        QTRY_VERIFY(!s.panel.peers.empty());
    }
};

QTEST_GUILESS_MAIN(TestConsoleSession)
#include "tst_console_session.moc"
