// The simulator's console side: the token rules of a console session (without sockets), and the
// sockets themselves: the Origin check, output streaming, install output and steered faults.

#include "panel_sim.h"
#include "sim_client.h"

#include <QRegularExpression>
#include <QTest>
#include <QWebSocket>

using Json = nlohmann::ordered_json;

namespace {

// Short ids for paths and lookups. Tests that need output at once use the running server; the one
// that follows a start from the beginning uses the offline server.
const QString kSurvival = QStringLiteral("4680d0e6"); // running in the seed
const QString kCreative = QStringLiteral("7dc0a265"); // offline in the seed

// hasArgs is kept apart from args because a message without "args" and one with an empty array
// both leave the list empty, and the protocol tells them apart.
struct Message {
    QString event;
    QStringList args;
    bool hasArgs = false;
};

// Reads one message as the console sends it. A missing event becomes an empty name, and each
// argument has to be a JSON string, since get<std::string>() throws on other types.
Message parse(const QString& text) {
    const Json j = Json::parse(text.toStdString(), nullptr, false);
    Message m;
    m.event = QString::fromStdString(j.value("event", std::string()));
    m.hasArgs = j.contains("args");
    if (m.hasArgs) {
        for (const Json& a : j["args"]) {
            m.args << QString::fromStdString(a.get<std::string>());
        }
    }
    return m;
}

// The inner braces become a JSON array, so token T gives {"event":"auth","args":["T"]}.
QString auth(const QString& token) {
    return QString::fromStdString(Json{{"event", "auth"}, {"args", {token.toStdString()}}}.dump());
}

// For events that need no argument: the args are an array holding a single null, [null].
QString request(const char* name) {
    return QString::fromStdString(Json{{"event", name}, {"args", {nullptr}}}.dump());
}

// Everything one console received, as parsed messages.
struct Inbox {
    // Kept in order of arrival; index(), first() and last() in the tests depend on that.
    QList<Message> all;
    int count(const QString& name) const {
        return int(std::count_if(all.begin(), all.end(),
                                 [&](const Message& m) { return m.event == name; }));
    }
    // Takes the first argument of each console line; value(0) gives an empty string where there is
    // none. Install output has its own event and is not included.
    QStringList lines() const {
        QStringList out;
        for (const Message& m : all) {
            if (m.event == QLatin1String("console output")) {
                out << m.args.value(0);
            }
        }
        return out;
    }
    // Position of the first message with that name, for checking the order of two events. The
    // result is -1 when there is none, which is below any real position.
    int index(const QString& name) const {
        for (int i = 0; i < all.size(); ++i) {
            if (all[i].event == name) {
                return i;
            }
        }
        return -1;
    }
};

} // namespace

// Two ways to a console are used here. Some tests open a session on the simulator directly and
// catch its messages in a callback, so replies can be checked without waiting; others go through a
// real QWebSocket and must wait for the event loop.
class TstSimConsole : public QObject {
    Q_OBJECT

private:
    // Declared before the client, so that the client, which talks to the simulator, is destroyed
    // first.
    std::unique_ptr<PanelSim> _sim;
    std::unique_ptr<SimClient> _client;

    // Fresh socket credentials: (token, socket address).
    std::pair<QString, QUrl> credentials(const QString& server) {
        // Each call makes a new request and so uses the token lifetime in force at that moment; a
        // test that changes the lifetime must do it before calling this.
        const Json j =
            _client->get(QStringLiteral("/api/client/servers/%1/websocket").arg(server)).json();
        return {QString::fromStdString(j["data"]["token"]),
                QUrl(QString::fromStdString(j["data"]["socket"]))};
    }

    // Starts the connection and returns at once, whether or not the handshake will succeed. The
    // handler keeps a reference to inbox, so the inbox must outlive the socket: callers declare it
    // first.
    std::unique_ptr<QWebSocket> connectSocket(const QUrl& url, const QString& origin,
                                              Inbox& inbox) {
        auto socket = std::make_unique<QWebSocket>(origin);
        // Connected before open(), so that no early message can be missed.
        connect(socket.get(), &QWebSocket::textMessageReceived, this,
                [&inbox](const QString& text) { inbox.all << parse(text); });
        socket->open(url);
        return socket;
    }

    // A socket that is open (the handshake done), for tests that talk over it.
    std::unique_ptr<QWebSocket> openSocket(const QUrl& url, Inbox& inbox) {
        auto socket = connectSocket(url, _sim->url().toString(), inbox);
        // Creating the spy after open() loses nothing, because the handshake needs the event loop,
        // which first runs inside wait(). On a timeout the socket is still returned, and the
        // caller's own checks then fail.
        QSignalSpy connected(socket.get(), &QWebSocket::connected);
        if (!connected.wait(10000)) {
            qWarning("the console socket did not open");
        }
        return socket;
    }

    QString origin() const { return _sim->url().toString(); }

private Q_SLOTS:
    void init() {
        // A simulator per test and data row, so that changed timings, faults or killed servers do
        // not carry over into the next one.
        _sim = quickSim(80);
        QVERIFY(_sim);
        _client = std::make_unique<SimClient>(_sim->url());
        QCOMPARE(_client->signIn(_sim->demoUser(), _sim->demoPassword()).status, 200);
    }
    // The client goes before the simulator it is connected to.
    void cleanup() {
        _client.reset();
        _sim.reset();
    }

    // --- the token rules, without a socket

    void authVerdicts_data() {
        QTest::addColumn<QString>("which"); // how the token is made
        QTest::addColumn<QString>("reply"); // the event, or the jwt error's text
        QTest::newRow("its own token") << "own"
                                       << "auth success";
        QTest::newRow("another server's token") << "other"
                                                << "jwt: server uuid mismatch";
        QTest::newRow("not a token") << "garbage"
                                     << "jwt: malformed token";
        QTest::newRow("signature changed") << "tampered"
                                           << "jwt: HMAC verification failed";
        QTest::newRow("already expired") << "expired"
                                         << "jwt: exp claim is invalid";
    }
    void authVerdicts() {
        QFETCH(QString, which);
        QFETCH(QString, reply);
        // Tokens are bound to the full uuid, not to the short id that the paths use.
        const QString uuid = _sim->server(kSurvival)->uuid;
        sim::ConsoleTokens& tokens = _sim->consoles().tokens();
        // The valid token is the starting point; the other rows replace or damage it, so each
        // error has a single cause.
        QString token = tokens.issue(uuid, QStringLiteral("u"), 60000, origin());
        if (which == QLatin1String("other")) {
            token =
                tokens.issue(_sim->server(kCreative)->uuid, QStringLiteral("u"), 60000, origin());
        } else if (which == QLatin1String("garbage")) {
            token = QStringLiteral("not-a-token");
        } else if (which == QLatin1String("tampered")) {
            // Replaces the last two characters, which belong to the signature. Length and
            // structure stay the same, so the token is still well formed and fails at the HMAC
            // check instead of the format check.
            token.chop(2);
            token += QStringLiteral("AA");
        } else if (which == QLatin1String("expired")) {
            // A negative lifetime puts the expiry in the past, so the token is correctly signed
            // but no longer valid.
            token = tokens.issue(uuid, QStringLiteral("u"), -1000, origin());
        }
        Inbox inbox;
        auto session = _sim->consoles().open(
            uuid, [&inbox](const QString& text, auto) { inbox.all << parse(text); });
        // The verdict arrives through the callback while receive() runs, which is why the inbox
        // can be checked on the next line.
        session->receive(auth(token));
        QVERIFY(!inbox.all.isEmpty());
        if (reply == QLatin1String("auth success")) {
            QCOMPARE(inbox.all.first().event, reply);
            QVERIFY(!inbox.all.first().hasArgs);
            QVERIFY(session->authenticated());
        } else {
            QCOMPARE(inbox.all.first().event, QStringLiteral("jwt error"));
            QCOMPARE(inbox.all.first().args, QStringList{reply});
            QVERIFY(!session->authenticated());
        }
    }

    void nothingBeforeAuth() {
        Inbox inbox;
        auto session = _sim->consoles().open(
            _sim->server(kSurvival)->uuid,
            [&inbox](const QString& text, auto) { inbox.all << parse(text); });
        // Output for a session that has not signed in is discarded without a message; only a
        // request from the client, as below, is answered with an error.
        session->deliver(QStringLiteral("console output"), {QStringLiteral("secret line")});
        QVERIFY(inbox.all.isEmpty());
        session->receive(request("send logs"));
        QCOMPARE(inbox.all.size(), 1);
        QCOMPARE(inbox.all[0].event, QStringLiteral("jwt error"));
        QCOMPARE(inbox.all[0].args, QStringList{QStringLiteral("jwt: no jwt present")});
        // Neither valid JSON of the wrong shape nor plain text gets a reply, so the count stays at
        // the one error from before.
        session->receive(QStringLiteral("[1,2]")); // not an object: ignored
        session->receive(QStringLiteral("plain text"));
        QCOMPARE(inbox.all.size(), 1);
    }

    void expiredTokenReplacesEveryEventUntilFreshAuth() {
        // Must come before credentials() is called, because the lifetime is fixed when the token
        // is issued.
        _sim->setTokenLifetime(1200, 800);
        // Tokens live 1.2 s instead of 10 min: the daemon's "auth" limit runs as much faster.
        _sim->timings().authRefillMs = 10;
        const QString uuid = _sim->server(kSurvival)->uuid;
        Inbox inbox;
        auto session = _sim->consoles().open(
            uuid, [&inbox](const QString& text, auto) { inbox.all << parse(text); });
        session->receive(auth(credentials(kSurvival).first));
        QCOMPARE(inbox.all.first().event, QStringLiteral("auth success"));

        // The warning must come once and while the token still works: at this point no error may
        // have been sent.
        QTRY_COMPARE_WITH_TIMEOUT(inbox.count(QStringLiteral("token expiring")), 1, 10000);
        QCOMPARE(inbox.count(QStringLiteral("jwt error")), 0);
        QTRY_VERIFY_WITH_TIMEOUT(session->expired(), 10000);
        // The expiry itself is announced with one, without waiting for other output.
        QTRY_VERIFY_WITH_TIMEOUT(inbox.count(QStringLiteral("jwt error")) >= 1, 10000);
        QVERIFY(inbox.index(QStringLiteral("token expiring")) <
                inbox.index(QStringLiteral("jwt error")));

        // A command's reply, and a replay request, each become the same error. (Periodic
        // "stats" may add more of them, never fewer.)
        const int lines = int(inbox.lines().size());
        const int errors = inbox.count(QStringLiteral("jwt error"));
        // The HTTP route does not depend on the console token, so the command itself succeeds;
        // only its output towards this session is withheld.
        QCOMPARE(
            _client
                ->post(QStringLiteral("/api/client/servers/4680d0e6/command"), {{"command", "tps"}})
                .status,
            204);
        session->receive(request("send logs"));
        // One error stands for the command's output and one for the replay request, so with 1
        // error before there must be at least 3 now. The line count must not move, or output would
        // have reached an expired session.
        QVERIFY(inbox.count(QStringLiteral("jwt error")) >= errors + 2);
        QCOMPARE(int(inbox.lines().size()), lines);
        const Message& last = inbox.all.last();
        QCOMPARE(last.args, QStringList{QStringLiteral("jwt: exp claim is invalid")});

        // Back to ten minutes before the new token is fetched, so that it cannot expire during the
        // remaining checks.
        _sim->setTokenLifetime(600000, 60000);
        // The same session recovers by a second auth, with no need to reconnect. The server's
        // status follows the success message and is therefore last.
        session->receive(auth(credentials(kSurvival).first));
        QCOMPARE(inbox.all.last().event, QStringLiteral("status"));
        QCOMPARE(inbox.count(QStringLiteral("auth success")), 2);
        _client->post(QStringLiteral("/api/client/servers/4680d0e6/command"), {{"command", "tps"}});
        QVERIFY(inbox.lines().last().contains(QStringLiteral("TPS from last")));
    }

    // The replay (and a stats answer) is written straight to the socket, never through the
    // buffer where a slow reader loses the oldest; live output goes through that buffer.
    void logsReplayOnlyWhileUp() {
        Inbox inbox;
        // Filled in the same callback as the inbox. Both are captured by reference, so they are
        // declared before the session that writes to them.
        QList<sim::ConsoleSession::Delivery> deliveries;
        auto session =
            _sim->consoles().open(_sim->server(kSurvival)->uuid,
                                  [&](const QString& text, sim::ConsoleSession::Delivery delivery) {
                                      inbox.all << parse(text);
                                      deliveries << delivery;
                                  });
        session->receive(auth(credentials(kSurvival).first));
        // Drops what the sign-in itself sent, so that only the replay is judged.
        inbox.all.clear();
        deliveries.clear();
        session->receive(request("send logs"));
        // A server that was up before the simulator started has its boot lines.
        QVERIFY(inbox.lines().join('\n').contains(QStringLiteral("Done (")));
        QVERIFY(!deliveries.contains(sim::ConsoleSession::Delivery::Buffered));
        deliveries.clear();
        // A single live line gives a single buffered delivery, the counterpart of the replay
        // above.
        session->deliver(QStringLiteral("console output"), {QStringLiteral("live")});
        QCOMPARE(deliveries, QList{sim::ConsoleSession::Delivery::Buffered});
        _client->post(QStringLiteral("/api/client/servers/4680d0e6/power"), {{"signal", "kill"}});
        // Cleared after the kill, since stopping the server writes output of its own.
        inbox.all.clear();
        session->receive(request("send logs"));
        QVERIFY(inbox.lines().isEmpty());
    }

    // --- real sockets

    void originCheck_data() {
        // The word stands in for the address because Qt Test builds this table before init() has
        // created the simulator, when its port is not yet known.
        QTest::addColumn<QString>("origin"); // "self" for the simulator's own URL
        QTest::addColumn<bool>("accepted");
        QTest::newRow("the simulator's own URL") << "self" << true;
        QTest::newRow("no Origin") << "" << false;
        QTest::newRow("another site") << "http://example.com" << false;
        // Matching the host is not enough: the port is part of the origin too.
        QTest::newRow("same host, another port") << "http://127.0.0.1:1" << false;
    }
    void originCheck() {
        QFETCH(QString, origin);
        QFETCH(bool, accepted);
        Inbox inbox;
        auto socket =
            connectSocket(credentials(kSurvival).second,
                          origin == QLatin1String("self") ? this->origin() : origin, inbox);
        QSignalSpy connected(socket.get(), &QWebSocket::connected);
        QSignalSpy disconnected(socket.get(), &QWebSocket::disconnected);
        // Either signal ends the wait, so a refused handshake is noticed at once and does not run
        // into the timeout.
        QTRY_VERIFY_WITH_TIMEOUT(!connected.isEmpty() || !disconnected.isEmpty(), 10000);
        QCOMPARE(connected.size() == 1, accepted);
        QVERIFY(!_sim->handshakes().isEmpty());
        // The simulator's own record of the handshake must agree with what the client saw.
        QCOMPARE(_sim->handshakes().last().accepted, accepted);
    }

    void streamsOutputAndReplaysLogs() {
        Inbox inbox;
        // The offline server is used so that the whole sequence of states can be observed from the
        // start.
        const auto [token, url] = credentials(kCreative);
        auto socket = openSocket(url, inbox);
        socket->sendTextMessage(auth(token));
        QTRY_COMPARE_WITH_TIMEOUT(inbox.count(QStringLiteral("auth success")), 1, 10000);

        _client->post(QStringLiteral("/api/client/servers/7dc0a265/power"), {{"signal", "start"}});
        auto states = [&inbox]() {
            QStringList out;
            for (const Message& m : inbox.all) {
                if (m.event == QLatin1String("status")) {
                    out << m.args;
                }
            }
            return out;
        };
        // The exact list is required: "offline" is sent after the sign-in, the other two follow
        // from the start signal, and a repeated or skipped state would fail.
        QTRY_COMPARE_WITH_TIMEOUT(states(), (QStringList{"offline", "starting", "running"}), 10000);
        const QString boot = inbox.lines().join('\n');
        QVERIFY(boot.contains(QStringLiteral("Server marked as starting")));
        QVERIFY(boot.contains(QStringLiteral("Done (")));

        _client->post(QStringLiteral("/api/client/servers/7dc0a265/command"),
                      {{"command", "say hello there"}});
        QTRY_VERIFY_WITH_TIMEOUT(
            inbox.lines().join('\n').contains(QStringLiteral("[Server] hello there")), 10000);

        // While running and watched, a line comes every few seconds on its own.
        _sim->timings().consoleLineMs = 50;
        const int before = int(inbox.lines().size());
        QTRY_VERIFY_WITH_TIMEOUT(int(inbox.lines().size()) >= before + 2, 10000);

        // A second socket asks for the logs and gets what the first one saw, boot included.
        Inbox second;
        // The address can be used again, but the second socket signs in with a token of its own.
        auto other = openSocket(url, second);
        other->sendTextMessage(auth(credentials(kCreative).first));
        // Sent without waiting for the auth reply: messages on one socket arrive in order, so the
        // auth is handled first.
        other->sendTextMessage(request("send logs"));
        QTRY_VERIFY_WITH_TIMEOUT(
            second.lines().join('\n').contains(QStringLiteral("[Server] hello there")), 10000);
        QVERIFY(second.lines().join('\n').contains(QStringLiteral("Done (")));
    }

    void binaryAuthIsReadAsText() {
        Inbox inbox;
        const auto [token, url] = credentials(kSurvival);
        auto socket = openSocket(url, inbox);
        // The same JSON as UTF-8 bytes in a binary frame must sign in just as a text frame does.
        socket->sendBinaryMessage(auth(token).toUtf8());
        QTRY_COMPARE_WITH_TIMEOUT(inbox.count(QStringLiteral("auth success")), 1, 10000);
    }

    void reinstallSendsInstallOutput() {
        Inbox inbox;
        const auto [token, url] = credentials(kSurvival);
        auto socket = openSocket(url, inbox);
        socket->sendTextMessage(auth(token));
        QTRY_COMPARE_WITH_TIMEOUT(inbox.count(QStringLiteral("auth success")), 1, 10000);
        // 202 means accepted, not done. The install goes on after the answer, so the test waits
        // for the completion event before it counts the output.
        QCOMPARE(
            _client->send("POST", QStringLiteral("/api/client/servers/4680d0e6/settings/reinstall"))
                .status,
            202);
        QTRY_COMPARE_WITH_TIMEOUT(inbox.count(QStringLiteral("install completed")), 1, 10000);
        // The expected number comes from the server's profile, so a changed install script does
        // not break the test.
        const int lines = int(_sim->server(kSurvival)->profile->install.size());
        QCOMPARE(inbox.count(QStringLiteral("install output")), lines);
        QVERIFY(inbox.index(QStringLiteral("install started")) <
                inbox.index(QStringLiteral("install output")));
    }

    void floodReachesTheSocket() {
        Inbox inbox;
        const auto [token, url] = credentials(kSurvival);
        auto socket = openSocket(url, inbox);
        socket->sendTextMessage(auth(token));
        QTRY_COMPARE_WITH_TIMEOUT(inbox.count(QStringLiteral("auth success")), 1, 10000);
        // The last two arguments are the length of a line and the number of lines, as the checks
        // below confirm: 100 characters, 400 lines.
        _sim->flood(kSurvival, 5000, 100, 400);
        // Only lines with the flood marker count, because the running server may write others in
        // between.
        auto flooded = [&inbox]() {
            return inbox.lines().filter(QRegularExpression(QStringLiteral("\\[flood \\d+ ")));
        };
        QTRY_COMPARE_WITH_TIMEOUT(flooded().size(), 400, 20000);
        const QStringList lines = flooded();
        // Coloured like any log line, 100 characters with the escapes, no line break.
        QVERIFY(lines.first().startsWith(QStringLiteral("\x1b[36m[flood 00000000 INFO]:\x1b[0m ")));
        QCOMPARE(lines.first().size(), 100);
        // Numbering starts at 0, so the last of 400 lines is 399. Together with the count this
        // shows that the end of the flood arrived and arrived last.
        QVERIFY(lines.last().contains(QStringLiteral("[flood 00000399 INFO]")));
    }

    // Messages are written by hand for speed; they must read as the JSON writer writes them,
    // each ended by a line break as the daemon's encoder ends it.
    void messageText_data() {
        // withArgs is a column of its own because an empty list can mean either no "args" key or
        // an empty array, and the two give different text.
        QTest::addColumn<QString>("event");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("withArgs");
        QTest::newRow("no args") << "auth success" << QStringList{} << false;
        QTest::newRow("empty args") << "token expired" << QStringList{} << true;
        QTest::newRow("plain line") << "console output" << QStringList{"[12:00] Done"} << true;
        QTest::newRow("colour codes")
            << "console output" << QStringList{"\x1b[33m\x1b[1m[Vantor Daemon]:\x1b[39m on\x1b[0m"}
            << true;
        QTest::newRow("quotes and backslashes")
            << "console output" << QStringList{"say \"hi\" \\ C:\\path\\"} << true;
        // The literal starts at 0x01 because fromLatin1() on a C string stops at the first zero
        // byte; the zero character is therefore appended as a QChar.
        QTest::newRow("every control character")
            << "console output"
            << QStringList{QString::fromLatin1("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c"
                                               "\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18"
                                               "\x19\x1a\x1b\x1c\x1d\x1e\x1f\x7f") +
                           QChar(0)}
            << true;
        // Covers two, three and four byte UTF-8. The emoji is a surrogate pair in a QString, so a
        // writer that handled each half on its own would break it. U+2028 is a line separator that
        // JSON allows unescaped.
        QTest::newRow("unicode")
            << "console output"
            << QStringList{QString::fromUtf8("caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x98\x80 / <&>") +
                           QChar(0x2028)}
            << true;
        QTest::newRow("several args") << "install output" << QStringList{"a", "", "\"c\""} << true;
    }
    void messageText() {
        QFETCH(QString, event);
        QFETCH(QStringList, args);
        QFETCH(bool, withArgs);
        // ordered_json keeps the order of insertion, so "event" comes before "args" in the
        // expected text; the comparison is character by character and needs that order.
        Json expected{{"event", event.toStdString()}};
        if (withArgs) {
            expected["args"] = Json::array();
            for (const QString& a : args)
                expected["args"].push_back(a.toStdString());
        }
        QCOMPARE(sim::socketMessage(event, args, withArgs),
                 QString::fromStdString(expected.dump()) + QLatin1Char('\n'));
    }

    // Output goes one line per message, without a line break; the daemon's notices and the
    // log headers carry SGR colours.
    void linesComeBareAndColoured() {
        Inbox inbox;
        auto session = _sim->consoles().open(
            _sim->server(kSurvival)->uuid,
            [&inbox](const QString& text, auto) { inbox.all << parse(text); });
        session->receive(auth(credentials(kSurvival).first));
        session->receive(request("send logs"));
        // The kill makes the daemon write a notice, so the inbox holds both replayed log lines and
        // a daemon line.
        _client->post(QStringLiteral("/api/client/servers/4680d0e6/power"), {{"signal", "kill"}});
        const QStringList lines = inbox.lines();
        QVERIFY(!lines.isEmpty());
        for (const QString& line : lines)
            QVERIFY2(!line.endsWith(QLatin1Char('\n')) && !line.isEmpty(), qPrintable(line));
        // Compares one whole line, escapes included: the colour opens before the name, is reset
        // after it, and the line closes with a full reset.
        QVERIFY(lines.contains(QStringLiteral(
            "\x1b[33m\x1b[1m[Vantor Daemon]:\x1b[39m Server marked as offline...\x1b[0m")));
        QVERIFY(lines.join('\n').contains(QStringLiteral("\x1b[36m[")));
    }

    // The newer daemon's inbound limits: "auth" and "send logs" two at once then one per 5 s,
    // "send command" ten then one a second; the excess is dropped with a "throttled" notice.
    void inboundLimitsThrottle() {
        Inbox inbox;
        auto session = _sim->consoles().open(
            _sim->server(kSurvival)->uuid,
            [&inbox](const QString& text, auto) { inbox.all << parse(text); });
        session->receive(auth(credentials(kSurvival).first));
        // The sign-in and the replay draw on the same allowance of two: auth takes the first, this
        // request the second, and the next one is over the limit.
        session->receive(request("send logs"));
        const int replayed = int(inbox.lines().size());
        QVERIFY(replayed > 0);
        session->receive(request("send logs"));
        // The notice names the event that was dropped, and no further log line may come with it.
        QCOMPARE(inbox.all.last().event, QStringLiteral("throttled"));
        QCOMPARE(inbox.all.last().args, QStringList{"send logs"});
        QCOMPARE(int(inbox.lines().size()), replayed);
        // Commands have an allowance of their own, so ten pass although the other is used up, and
        // the count stays at 1. The eleventh raises it to 2. This holds because the loop runs in
        // far less than the second after which another command would be allowed.
        for (int i = 0; i < 10; ++i)
            session->receive(request("send command"));
        QCOMPARE(inbox.count(QStringLiteral("throttled")), 1);
        session->receive(request("send command"));
        QCOMPARE(inbox.count(QStringLiteral("throttled")), 2);
        QCOMPARE(inbox.all.last().args, QStringList{"send command"});
    }

    // "stats" once a second to a watched running server, its figures a JSON text.
    void statsComeAsJsonText() {
        Inbox inbox;
        auto session = _sim->consoles().open(
            _sim->server(kSurvival)->uuid,
            [&inbox](const QString& text, auto) { inbox.all << parse(text); });
        session->receive(auth(credentials(kSurvival).first));
        // With one message a second, two should be there after about two seconds; the five allowed
        // leave a margin.
        QTRY_VERIFY_WITH_TIMEOUT(inbox.count(QStringLiteral("stats")) >= 2, 5000);
        QCOMPARE(_sim->timings().statsMs, 1000);
        for (const Message& m : inbox.all) {
            if (m.event != QLatin1String("stats"))
                continue;
            // The single argument is a string that itself contains JSON, so it has to be parsed a
            // second time after parse() has unpacked the message.
            const Json figures = Json::parse(m.args.value(0).toStdString(), nullptr, false);
            QVERIFY(figures.is_object());
            QVERIFY(figures["memory_limit_bytes"].is_number_integer());
            QVERIFY(figures["network"]["rx_bytes"].is_number_integer());
            QCOMPARE(QString::fromStdString(figures["state"].get<std::string>()),
                     QStringLiteral("running"));
        }
    }

    // The switch that cuts each socket some time after it opened, as a node restart does.
    void socketLifetimeCutsSockets() {
        // Set before the socket opens, since the time counts from the opening.
        _sim->setSocketLifetime(300);
        Inbox inbox;
        const auto [token, url] = credentials(kSurvival);
        auto socket = openSocket(url, inbox);
        QSignalSpy cut(socket.get(), &QWebSocket::disconnected);
        QTRY_VERIFY_WITH_TIMEOUT(!cut.isEmpty(), 5000);
        // The simulator's count is awaited separately, as its side may finish closing later than
        // the client's.
        QTRY_COMPARE(_sim->openSockets(), 0);
    }

    void socketFaults() {
        _sim->setSocketFault(PanelSim::SocketFault::Refuse);
        Inbox a;
        auto refused = connectSocket(credentials(kSurvival).second, origin(), a);
        // Both spies are made after the connection was started but before the event loop runs
        // again, so no signal can slip by. Waiting for either one avoids a full timeout if the
        // socket opens against expectation.
        QSignalSpy refusedGone(refused.get(), &QWebSocket::disconnected);
        QSignalSpy refusedUp(refused.get(), &QWebSocket::connected);
        QTRY_VERIFY_WITH_TIMEOUT(!refusedGone.isEmpty() || !refusedUp.isEmpty(), 10000);
        QVERIFY(refusedUp.isEmpty());

        _sim->setSocketFault(PanelSim::SocketFault::Drop);
        Inbox b;
        auto dropped = connectSocket(credentials(kSurvival).second, origin(), b);
        QSignalSpy droppedGone(dropped.get(), &QWebSocket::disconnected);
        // Only the loss of the connection is required here, not whether the handshake had been
        // completed before it.
        QTRY_VERIFY_WITH_TIMEOUT(!droppedGone.isEmpty(), 10000);

        // The fault has to be switched off first, so that the next socket can open and sign in
        // normally before it is cut.
        _sim->setSocketFault(PanelSim::SocketFault::None);
        Inbox c;
        const auto [token, url] = credentials(kSurvival);
        auto open = openSocket(url, c);
        open->sendTextMessage(auth(token));
        QTRY_COMPARE_WITH_TIMEOUT(c.count(QStringLiteral("auth success")), 1, 10000);
        QSignalSpy cut(open.get(), &QWebSocket::disconnected);
        // Unlike the fault modes above, this acts on sockets that are already open and signed in.
        _sim->dropSockets();
        QTRY_VERIFY_WITH_TIMEOUT(!cut.isEmpty(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(_sim->openSockets(), 0, 10000);
    }
};

// A QCoreApplication is enough: sockets and timers need an event loop but no display.
QTEST_GUILESS_MAIN(TstSimConsole)
#include "tst_sim_console.moc"
