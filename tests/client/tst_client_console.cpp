// The console socket: credentials over the HTTP session, the handshake (Origin, and nothing of
// the session), "auth" as the first frame, the address policy, and the message decoder.

#include "await.h"
#include "fake_panel.h"
#include "profile.h"

#include "core/client.h"
#include "core/console_protocol.h"

#include <QWebSocket>

#include <memory>

using console_protocol::Decoded;
// Checks the console connection from credentials to close against a fake panel, and the message
// functions of console_protocol on their own. A socket test signs in through setUp(), scripts the
// answer at kCredentials, awaits console() and then compares the frames and handshakes the panel
// recorded. The protocol tests need no panel: their rows go straight to the policy check, the
// decoder and the message builders. SimResponse and Decoded::Kind are declared as metatypes
// because the data tables carry both through QVariant.
Q_DECLARE_METATYPE(SimResponse)
Q_DECLARE_METATYPE(Decoded::Kind)

namespace {
// The "abc123" in this path has to match the id the tests pass to console() and
// consoleCredentials(); with another id the scripted answer would not be the one requested.
const QByteArray kCredentials = "/api/client/servers/abc123/websocket";

// The headers every WebSocket handshake has; anything beyond these is ours.
const QList<QByteArray> kHandshakeHeaders = {"host", "upgrade", "connection", "sec-websocket-key",
                                             "sec-websocket-version"};
} // namespace

// A Setup is built anew for each test function or data row that needs a panel, so its frames,
// requests and handshakes start empty. Only the profile is shared between them.
class TestConsole : public QObject {
    Q_OBJECT

    std::unique_ptr<IsolatedProfile> profile;

    // Signed in (so there are session cookies the socket must not carry); the fake panel records
    // every frame its sockets receive.
    struct Setup {
        // Declared before api on purpose: members are destroyed in reverse order, so the client
        // goes away while the server it talks to still exists.
        FakePanel panel;
        std::unique_ptr<VantorApi> api;
        // What all sockets received, in order.
        QStringList frames() const {
            QStringList all;
            // Frames are grouped by socket, in the order of panel.peers, and by arrival within one
            // socket. With two sockets, everything from the first comes before anything from the
            // second, whatever the times.
            for (const FakePanel::Peer& peer : panel.peers)
                all += peer.received;
            return all;
        }
    };
    // serveSession() has to come first, because the calls after it need the panel to answer.
    // init() and csrf() are each awaited, so a test starts with the session cookie and the XSRF
    // token in hand; the first test finds both on its credentials request.
    std::unique_ptr<Setup> setUp() {
        auto setup = std::make_unique<Setup>();
        setup->panel.serveSession();
        setup->api = std::make_unique<VantorApi>(setup->panel.url());
        await(setup->api->init());
        await(setup->api->csrf());
        return setup;
    }

    // Takes Json rather than strings so that a row can also pass null or a number as the token.
    static SimResponse credentials(const Json& token, const Json& socket) {
        return SimResponse::json(200, {{"data", {{"token", token}, {"socket", socket}}}});
    }

private Q_SLOTS:
    // Qt Test calls this once, before the first test function, so the profile is in place before
    // any VantorApi is created.
    void initTestCase() { profile = std::make_unique<IsolatedProfile>(); }

    // Follows one channel through its whole life: credentials, handshake, "auth", a command out, a
    // line in, close. The order matters, since the frame counts build on each other.
    void firstFrameIsAuthAndTheHandshakeCarriesOnlyOrigin() {
        auto s = setUp();
        const QString address =
            s->panel.layer.socketBaseUrl().toString() + "/api/servers/9f1c/ws?node=1";
        // The token is to"k\en, with a quote and a backslash in it. Pasted into the frame
        // unescaped it would break the JSON; the expected frame below has it as to\"k\\en.
        s->panel.on("GET", kCredentials, credentials("to\"k\\en", address.toStdString()));

        std::unique_ptr<ConsoleChannel> channel = await(s->api->console("abc123"));
        QVERIFY(channel);
        QStringList pieces;
        // The server's line below is sent as a binary message, so it arrives here as bytes and
        // goes through the byte overload of decode().
        connect(channel.get(), &ConsoleChannel::bytesReceived, this, [&](const QByteArray& bytes) {
            pieces.append(console_protocol::decode(QByteArrayView(bytes)).piece);
        });

        // Having the channel does not mean the handshake is done, so the first frame is waited
        // for. Nothing has called sendText() yet: the channel sends "auth" by itself.
        QTRY_COMPARE_WITH_TIMEOUT(s->frames().size(), 1, 10000);
        QCOMPARE(s->frames().first(), QString("{\"event\":\"auth\",\"args\":[\"to\\\"k\\\\en\"]}"));

        const SimHandshake handshake = s->panel.layer.handshakes().first();
        // The address ended in /ws?node=1; the path and the query are recorded apart, and both
        // must survive the trip from the credentials to the handshake.
        QCOMPARE(handshake.path, QString("/api/servers/9f1c/ws"));
        QCOMPARE(handshake.rawQuery, QByteArray("node=1"));
        QCOMPARE(handshake.origin, s->panel.url().toString());
        // An allow list, so a header added to the handshake later fails here until it is listed.
        // The comparison is exact and the list is lower case, so it relies on the recorded names
        // being lower case too. On failure the message is the offending name.
        for (const auto& [name, value] : handshake.headers) {
            QVERIFY2(kHandshakeHeaders.contains(name) || name == "origin" || name == "user-agent",
                     name.constData());
        }
        QVERIFY(!handshake.hasHeader("cookie"));
        QVERIFY(!handshake.hasHeader("x-xsrf-token"));
        // The credentials themselves came over the signed-in session.
        const SimRequest request = s->panel.requestsTo(kCredentials).first();
        QCOMPARE(request.cookies.value("vantor_session"), QByteArray("s1"));
        // The "=" and "+" in the token must reach the header as they are, neither percent-encoded
        // nor turned into a space.
        QCOMPARE(request.header("X-XSRF-TOKEN"), QByteArray("abc=def+ghi"));

        // What the owner sends once the socket is open goes out as it is, after "auth".
        QWebSocket* server = s->panel.peers.front().socket;
        const QString command = QStringLiteral(R"({"event":"send command","args":["list"]})");
        channel->sendText(command);
        QTRY_COMPARE_WITH_TIMEOUT(s->frames().size(), 2, 10000);
        // Compared as text, not as JSON: even a change of spacing or key order on the way would
        // fail.
        QCOMPARE(s->frames()[1], command);

        server->sendBinaryMessage(R"({"event":"console output","args":["[12:00] Done"]})");
        QTRY_COMPARE_WITH_TIMEOUT(pieces, QStringList{"[12:00] Done"}, 10000);

        // The wait is on the server's side of the connection, which shows that close() reaches the
        // peer and does not just drop the local state.
        channel->close();
        QTRY_VERIFY_WITH_TIMEOUT(s->panel.peers.front().closed, 10000);
        // An owner may still send after closing. The call has to return quietly; no frame is
        // expected from it.
        channel->sendText("ignored after close");
    }

    // Covers an owner that gives up at once. The channel holds "auth" back until its socket is
    // open, so closing before that has to discard the frame as well as the connection.
    void closingBeforeTheHandshakeSendsNothing() {
        auto s = setUp();
        const std::string address =
            (s->panel.layer.socketBaseUrl().toString() + "/ws").toStdString();
        s->panel.on("GET", kCredentials, credentials("first", address));
        std::unique_ptr<ConsoleChannel> first = await(s->api->console("abc123"));
        QVERIFY(first);
        // No wait stands between the await and this call, so that close() comes while the
        // handshake is still pending.
        first->close();
        first.reset();
        // A second console gets through; the first one's queued "auth" never does.
        s->panel.on("GET", kCredentials, credentials("second", address));
        // Both consoles use the same address, so the token is what tells whose "auth" arrived.
        std::unique_ptr<ConsoleChannel> second = await(s->api->console("abc123"));
        QTRY_COMPARE_WITH_TIMEOUT(s->frames().size(), 1, 10000);
        // Had the first channel's frame gone out, its socket would be the earlier peer and its
        // frame would head the list, so this check would see "first" instead.
        QVERIFY(s->frames().first().contains("second"));
        QCOMPARE(s->frames().size(), 1);
    }

    // A refusal by the node is not a failure of console(): the caller still gets a channel, and a
    // later sendText() on it must do no harm.
    void refusedHandshakeStillReturnsTheChannel() {
        auto s = setUp();
        // Turns every origin away, so the handshake is recorded but no socket is accepted.
        s->panel.layer.setOriginCheck([](const QString&) { return false; });
        s->panel.on(
            "GET", kCredentials,
            credentials("t", (s->panel.layer.socketBaseUrl().toString() + "/ws").toStdString()));
        std::unique_ptr<ConsoleChannel> channel = await(s->api->console("abc123"));
        QVERIFY(channel);
        // The channel comes back before the refusal is known, so the test waits for the handshake
        // record before looking at it.
        QTRY_COMPARE_WITH_TIMEOUT(s->panel.layer.handshakes().size(), 1, 10000);
        QVERIFY(!s->panel.layer.handshakes().first().accepted);
        QCOMPARE(s->panel.layer.handshakes().first().origin, s->panel.url().toString());
        channel->sendText("nothing to send it to");
        QVERIFY(s->frames().isEmpty());
    }

    // Answers that arrive with status 200 but hold no usable token and address. They give a null
    // channel rather than a failure; failures_data() has the cases that must fail.
    void nothingToOpen_data() {
        QTest::addColumn<SimResponse>("answer");
        QTest::newRow("no data") << SimResponse::json(200, {{"other", 1}});
        QTest::newRow("null data") << SimResponse::json(200, {{"data", nullptr}});
        // The address in the two token rows is well formed, so the token alone decides the result.
        QTest::newRow("empty token") << credentials("", "ws://127.0.0.1:1/ws");
        QTest::newRow("null token") << credentials(nullptr, "ws://127.0.0.1:1/ws");
        QTest::newRow("empty socket") << credentials("t", "");
        QTest::newRow("missing socket") << SimResponse::json(200, {{"data", {{"token", "t"}}}});
        // A path without scheme and host counts as no address at all. Compare "not a socket
        // scheme" in failures_data(), where a full address of the wrong kind is an error.
        QTest::newRow("bare path") << credentials("t", "/api/servers/x/ws");
        QTest::newRow("not JSON") << SimResponse::text(200, "<html>");
    }
    void nothingToOpen() {
        QFETCH(SimResponse, answer);
        auto s = setUp();
        s->panel.on("GET", kCredentials, answer);
        QVERIFY(!await(s->api->console("abc123")));
    }

    // A numeric token is turned into its text, 12345 into "12345", instead of being rejected, and
    // the address comes back unchanged.
    void credentialsInTextForm() {
        auto s = setUp();
        s->panel.on("GET", kCredentials, credentials(12345, "wss://node.example.com:8080/ws"));
        const ConsoleCredentials got = await(s->api->consoleCredentials("abc123"));
        QCOMPARE(got.token, QString("12345"));
        QCOMPARE(got.socket, QString("wss://node.example.com:8080/ws"));
    }

    // An empty text column checks the type only, because every string contains the empty string.
    // The types differ by cause: "panel" goes with a readable message, "type" with data of the
    // wrong JSON type, "transport" with a 503 that has no body.
    void failures_data() {
        QTest::addColumn<SimResponse>("answer");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        QTest::newRow("403") << SimResponse::json(403, {{"errors", {{{"detail", "Forbidden."}}}}})
                             << "panel"
                             << "Forbidden.";
        // A string where the object should be is an error, while null or absent data in
        // nothingToOpen_data() only means there is no console.
        QTest::newRow("data not an object") << SimResponse::json(200, {{"data", "x"}}) << "type"
                                            << "";
        // The panel answered 200 here; the address itself is turned down, and that is reported
        // under the type "panel" too.
        QTest::newRow("not a socket scheme") << credentials("t", "http://127.0.0.1:1/ws") << "panel"
                                             << "not secure";
        QTest::newRow("ws to another host")
            << credentials("t", "ws://node.example.com/ws") << "panel"
            << "not secure";
        // The bracket around the IPv6 address is never closed, so this does not parse as a URL and
        // gets its own message instead of "not secure".
        QTest::newRow("not a URI") << credentials("t", "ws://[::1/ws") << "panel"
                                   << "not valid";
        QTest::newRow("503") << SimResponse::empty(503) << "transport"
                             << "";
    }
    void failures() {
        QFETCH(SimResponse, answer);
        QFETCH(QString, type);
        QFETCH(QString, text);
        auto s = setUp();
        s->panel.on("GET", kCredentials, answer);
        const Failure failure = failureOf(s->api->console("abc123"));
        QCOMPARE(failure.type, type);
        QVERIFY2(failure.text.contains(text), qPrintable(failure.text));
        // The failure has to come before any connection attempt, so the token is not sent
        // anywhere.
        QVERIFY(s->panel.layer.handshakes().isEmpty());
    }

    void socketPolicy_data() {
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QString>("socket");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https, wss") << "https://panel.example.com"
                                    << "wss://node.example.com/ws" << true;
        QTest::newRow("https, WSS") << "https://panel.example.com"
                                    << "WSS://node.example.com/ws" << true;
        QTest::newRow("https, ws remote") << "https://panel.example.com"
                                          << "ws://node.example.com/ws" << false;
        QTest::newRow("https, ws loopback") << "https://panel.example.com"
                                            << "ws://127.0.0.1:8080/ws" << false;
        QTest::newRow("loopback, ws loopback") << "http://127.0.0.1:8000"
                                               << "ws://localhost:8080/ws" << true;
        QTest::newRow("loopback, ws ::1") << "http://[::1]:8000"
                                          << "ws://[::1]:8080/ws" << true;
        QTest::newRow("loopback, wss remote") << "http://127.0.0.1:8000"
                                              << "wss://node.example.com/ws" << true;
        QTest::newRow("loopback, ws remote") << "http://127.0.0.1:8000"
                                             << "ws://node.example.com/ws" << false;
        QTest::newRow("https, https") << "https://panel.example.com"
                                      << "https://node.example.com/ws" << false;
    }
    void socketPolicy() {
        QFETCH(QString, panel);
        QFETCH(QString, socket);
        QFETCH(bool, allowed);
        QCOMPARE(console_protocol::socketAllowed(QUrl(panel), QUrl(socket)), allowed);
    }

    // ---- the decoder ----

    void decode_data() {
        // The piece column holds the first argument for output and for the events that carry a
        // reason or a state. It is empty for the kinds that have no text to pass on.
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<Decoded::Kind>("kind");
        QTest::addColumn<QString>("piece");
        using K = Decoded::Kind;
        QTest::newRow("console output")
            << QByteArray("{\"event\":\"console output\",\"args\":[\"line 1\\r\\n\"]}") << K::Piece
            << "line 1\r\n";
        // Install output gives the same kind as console output, and arguments after the first are
        // dropped: "x" does not appear.
        QTest::newRow("install output")
            << QByteArray(R"({"event":"install output","args":["step","x"]})") << K::Piece
            << "step";
        QTest::newRow("utf-8 piece")
            << QByteArray("{\"event\":\"console output\",\"args\":[\"caf\xc3\xa9 \xe2\x9c\x93\"]}")
            << K::Piece << QString::fromUtf8("café ✓");
        // A number is accepted and turned into text, so 5 becomes "5".
        QTest::newRow("number piece")
            << QByteArray(R"({"event":"console output","args":[5]})") << K::Piece << "5";
        // With an output event, args that are empty, missing or not a list still give a Piece,
        // just an empty one. The event name alone decides the kind.
        QTest::newRow("empty args")
            << QByteArray(R"({"event":"console output","args":[]})") << K::Piece << "";
        QTest::newRow("missing args")
            << QByteArray(R"({"event":"console output"})") << K::Piece << "";
        QTest::newRow("args not a list")
            << QByteArray(R"({"event":"console output","args":"x"})") << K::Piece << "";
        QTest::newRow("auth success")
            << QByteArray(R"({"args":[],"event":"auth success"})") << K::AuthSuccess << "";
        // Expiring and expired share one kind, so the owner has a single case to handle for
        // fetching a new token.
        QTest::newRow("token expiring")
            << QByteArray(R"({"event":"token expiring"})") << K::RenewToken << "";
        QTest::newRow("token expired")
            << QByteArray(R"({"event":"token expired","args":[]})") << K::RenewToken << "";
        QTest::newRow("jwt error")
            << QByteArray(R"({"event":"jwt error","args":["bad"]})") << K::JwtError << "bad";
        QTest::newRow("throttled") << QByteArray(R"({"event":"throttled","args":["send logs"]})")
                                   << K::Throttled << "send logs";
        QTest::newRow("daemon error")
            << QByteArray(R"({"event":"daemon error","args":["another power action"]})")
            << K::DaemonError << "another power action";
        QTest::newRow("status") << QByteArray(R"({"event":"status","args":["starting"]})")
                                << K::Status << "starting";
        QTest::newRow("status without args")
            << QByteArray(R"({"event":"status"})") << K::Status << "";
        // Figures go into decoded.stats rather than into the piece, which stays empty;
        // statsFigures() covers them.
        QTest::newRow("stats") << QByteArray(R"({"event":"stats","args":["{}"]})") << K::Stats
                               << "";
        QTest::newRow("other event")
            << QByteArray(R"({"event":"daemon message","args":["x"]})") << K::Ignore << "";
        // Event names are matched exactly, including case and spaces. A near miss is ignored, not
        // treated as an error.
        QTest::newRow("case matters")
            << QByteArray(R"({"event":"Console Output","args":["x"]})") << K::Ignore << "";
        QTest::newRow("spaces matter")
            << QByteArray(R"({"event":"auth success ","args":[]})") << K::Ignore << "";
        QTest::newRow("no event") << QByteArray(R"({"args":["x"]})") << K::Ignore << "";
        QTest::newRow("null event") << QByteArray(R"({"event":null})") << K::Ignore << "";
        QTest::newRow("array") << QByteArray(R"(["console output","x"])") << K::Ignore << "";
        QTest::newRow("not JSON") << QByteArray("console output") << K::Ignore << "";
        QTest::newRow("empty") << QByteArray() << K::Ignore << "";
        // The start is a complete, valid message, but the whole input must be one JSON value, so
        // the extra text voids it.
        QTest::newRow("trailing garbage")
            << QByteArray(R"({"event":"auth success"} x)") << K::Ignore << "";
    }
    void decode() {
        QFETCH(QByteArray, message);
        QFETCH(Decoded::Kind, kind);
        QFETCH(QString, piece);
        // A text message and the same message as UTF-8 bytes read alike.
        for (const Decoded& decoded : {console_protocol::decode(QString::fromUtf8(message)),
                                       console_protocol::decode(QByteArrayView(message))}) {
            QCOMPARE(decoded.kind, kind);
            QCOMPARE(decoded.piece, piece);
        }
    }

    // The short cut for output lines reads what the JSON reader reads, or leaves the message
    // to it: every escape (surrogate pairs too), the daemon's trailing line break, and the
    // near-misses that only look like an output line.
    void outputShortCut_data() {
        // taken says whether decodeOutputFrame() gives a result. A row with taken false and an
        // empty piece means the full reader must ignore the message as well.
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("piece"); // what the reader reads, when it reads a piece
        // The short cut depends on exactly this spelling, without spaces and with "event" first.
        // Any other layout of the same JSON goes to the reader.
        const QString head = QStringLiteral(R"({"event":"console output","args":[")");
        const QString tail = QStringLiteral(R"("]})");
        // inside is the text as it stands on the wire, already escaped for JSON. In an ordinary
        // C++ literal each backslash is doubled, so "\\n" here is the two characters \n in the
        // message.
        const auto row = [&](const char* name, const QString& inside, bool taken,
                             const QString& piece) {
            QTest::newRow(name) << head + inside + tail << taken << piece;
        };
        row("plain", "[12:00] Done", true, "[12:00] Done");
        row("empty", "", true, "");
        row("simple escapes", "q\\\" b\\\\ s\\/ \\b\\f\\n\\r\\t", true, "q\" b\\ s/ \b\f\n\r\t");
        row("colour codes", "\\u001b[33;1mWarn\\u001B[0m", true, "\x1b[33;1mWarn\x1b[0m");
        row("escaped and raw accents", QString::fromUtf8("caf\\u00e9 caf\xc3\xa9"), true,
            QString::fromUtf8("café café"));
        // Built from parts because a plain literal with a NUL in it would end there when converted
        // to QString.
        row("nul", "a\\u0000b", true, QString("a") + QChar(0) + "b");
        row("html-safe escapes", "\\u003cb\\u003e \\u0026 \\u2028", true,
            QString("<b> & ") + QChar(0x2028));
        // The two halves form one character: 0xD83D gives 0x3D, 0xDE00 gives 0x200, and 0x10000 +
        // 0x3D * 0x400 + 0x200 is U+1F600, the four UTF-8 bytes expected here.
        row("escaped pair", "\\ud83d\\ude00", true, QString::fromUtf8("\xf0\x9f\x98\x80"));
        row("escaped pair, upper case", "x\\uD83D\\uDE00y", true,
            QString::fromUtf8("x\xf0\x9f\x98\x80y"));
        row("raw pair", QString::fromUtf8("\xf0\x9f\x98\x80"), true,
            QString::fromUtf8("\xf0\x9f\x98\x80"));
        // U+FFFF and U+FFFE are non-characters but not surrogates, so they are valid in JSON and
        // must come through unchanged.
        row("non-characters", QString::fromUtf8("\\uffff \xef\xbf\xbe"), true,
            QString(QChar(0xFFFF)) + " " + QChar(0xFFFE));
        // On the wire this is a, two backslashes and the closing quote. The backslashes pair up,
        // so the quote does end the string. Looking only at the character before the quote would
        // get this wrong.
        row("backslash before the end", "a\\\\", true, "a\\");
        QTest::newRow("install output")
            << QStringLiteral("{\"event\":\"install output\",\"args\":[\"step \\u001b[1m\"]}")
            << true << "step \x1b[1m";
        QTest::newRow("daemon's line break") << head + "line" + tail + "\n" << true << "line";
        // Space, CR, LF and tab are the whitespace JSON allows after a value; anything else there,
        // as in "garbage after", is left to the reader.
        QTest::newRow("whitespace after") << head + "line" + tail + " \r\n\t" << true << "line";
        // Left to the reader, which rejects them.
        row("lone high escape", "\\ud83d", false, "");
        row("lone low escape", "\\ude00", false, "");
        // The second escape is valid by itself, but only a low half may follow a high one.
        row("high escape then other escape", "\\ud83d\\u0041", false, "");
        // toUtf8() replaces the raw low half with "?" before the reader sees it, so the escaped
        // half has no partner there either.
        row("high escape then raw low", QString("\\ud83d") + QChar(0xDE00), false, "");
        // JSON demands that characters below 0x20 be escaped inside a string; the escaped forms of
        // tab and escape are among the accepted rows above.
        row("raw control character", "a\tb", false, "");
        row("raw escape character", "\x1b[0m", false, "");
        row("unknown escape", "\\x41", false, "");
        row("short unicode escape", "\\u12", false, "");
        row("non-hex unicode escape", "\\u12g4", false, "");
        // A single backslash turns the closing quote into an escaped one, so the string runs on
        // through ]} and never ends.
        row("backslash eats the quote", "a\\", false, "");
        QTest::newRow("garbage after") << head + "x" + tail + "x" << false << "";
        // Left to the reader, which reads them otherwise.
        row("second argument", R"(a","b)", false, "a");
        // The text closes the string early: the list becomes ["a",5,""], of which the reader takes
        // the first entry.
        row("number after", R"(a",5,")", false, "a");
        // Text with a broken surrogate goes out as UTF-8 with "?" in its place.
        row("raw lone high", QString("a") + QChar(0xD83D) + "b", false, "a?b");
        row("raw lone low", QString("a") + QChar(0xDE00), false, "a?");
        QTest::newRow("spaces inside")
            << QStringLiteral(R"({"event": "console output", "args": ["x"]})") << false << "x";
        QTest::newRow("keys swapped")
            << QStringLiteral(R"({"args":["x"],"event":"console output"})") << false << "x";
        QTest::newRow("number argument")
            << QStringLiteral(R"({"event":"console output","args":[5]})") << false << "5";
    }
    void outputShortCut() {
        QFETCH(QString, message);
        QFETCH(bool, taken);
        QFETCH(QString, piece);
        // The UTF-8 bytes give the reference result that the short cut and the text overload are
        // measured against.
        const Decoded full = console_protocol::decode(QByteArrayView(message.toUtf8()));
        const std::optional<Decoded> fast = console_protocol::decodeOutputFrame(message);
        QCOMPARE(fast.has_value(), taken);
        // An empty piece is ambiguous by itself: the "empty" row is a real line with no text,
        // while a rejected row has none. taken tells them apart.
        if (taken || !piece.isEmpty()) {
            QCOMPARE(full.kind, Decoded::Kind::Piece);
            QCOMPARE(full.piece, piece);
        } else {
            QCOMPARE(full.kind, Decoded::Kind::Ignore);
        }
        if (fast) {
            QCOMPARE(fast->kind, full.kind);
            QCOMPARE(fast->piece, full.piece);
        }
        // Either way, a text message reads as the reader reads it.
        const Decoded text = console_protocol::decode(message);
        QCOMPARE(text.kind, full.kind);
        QCOMPARE(text.piece, full.piece);
    }

    // "stats" carries its figures as a JSON text inside the message.
    void statsFigures_data() {
        QTest::addColumn<QString>("figures");
        QTest::addColumn<QList<qint64>>("expected"); // memory, limit, rx, tx, uptime, disk
        QTest::addColumn<double>("cpu");
        QTest::addColumn<QString>("state");
        QTest::newRow("as the daemon sends them")
            << R"({"memory_bytes":536870912,"memory_limit_bytes":1073741824,"cpu_absolute":153.25,"network":{"rx_bytes":10,"tx_bytes":20},"state":"running","uptime":60000,"disk_bytes":4096})"
            << QList<qint64>{536870912, 1073741824, 10, 20, 60000, 4096} << 153.25 << "running";
        // One bad part does not spoil the rest: memory_bytes is still read as 5, while the missing
        // keys and both network figures become 0.
        QTest::newRow("missing keys and a network that is not an object")
            << R"({"memory_bytes":5,"network":[1,2]})" << QList<qint64>{5, 0, 0, 0, 0, 0} << 0.0
            << "";
        // Figures that cannot be read leave the message a Stats one with everything at zero; it is
        // not demoted to Ignore.
        QTest::newRow("not JSON") << "memory 5" << QList<qint64>{0, 0, 0, 0, 0, 0} << 0.0 << "";
        QTest::newRow("an array") << "[1,2,3]" << QList<qint64>{0, 0, 0, 0, 0, 0} << 0.0 << "";
    }
    void statsFigures() {
        QFETCH(QString, figures);
        QFETCH(QList<qint64>, expected);
        QFETCH(double, cpu);
        QFETCH(QString, state);
        // The figures go in as a string, so dump() escapes their quotes a second time, as in
        // {\"memory_bytes\":5}. The decoder therefore has to parse twice, first the message and
        // then its argument.
        const Json message = {{"event", "stats"}, {"args", Json::array({figures.toStdString()})}};
        const Decoded decoded = console_protocol::decode(QString::fromStdString(message.dump()));
        QCOMPARE(decoded.kind, Decoded::Kind::Stats);
        const ConsoleStats& st = decoded.stats;
        // The extra parentheses keep the commas in the braces from being read as separators
        // between the macro's arguments.
        QCOMPARE((QList<qint64>{st.memoryBytes, st.memoryLimitBytes, st.rxBytes, st.txBytes,
                                st.uptimeMs, st.diskBytes}),
                 expected);
        QCOMPARE(st.cpuAbsolute, cpu);
        QCOMPARE(st.state, state);
    }

    void brokenUtf8IsIgnored_data() {
        QTest::addColumn<QByteArray>("bytes");
        // 0xFF cannot occur in UTF-8 at all. The other rows use bytes that can: a three-byte
        // sequence missing its last byte, a surrogate encoded as if it were a character, and "/"
        // spread over two bytes. Each voids the whole message; the readable part is not kept.
        QTest::newRow("bad byte in the piece")
            << QByteArray("{\"event\":\"console output\",\"args\":[\"a\xff\"]}");
        QTest::newRow("cut sequence")
            << QByteArray("{\"event\":\"console output\",\"args\":[\"a\xe2\x9c\"]}");
        QTest::newRow("encoded surrogate")
            << QByteArray("{\"event\":\"console output\",\"args\":[\"\xed\xa0\x80\"]}");
        QTest::newRow("overlong slash")
            << QByteArray("{\"event\":\"console output\",\"args\":[\"\xc0\xaf\"]}");
    }
    void brokenUtf8IsIgnored() {
        QFETCH(QByteArray, bytes);
        // Only the byte overload can be tested with these, since QString::fromUtf8() would already
        // have put replacement characters in place of the bad bytes.
        QCOMPARE(console_protocol::decode(QByteArrayView(bytes)).kind, Decoded::Kind::Ignore);
    }

    void messagesWeSend() {
        QCOMPARE(console_protocol::authMessage(QString::fromUtf8("a\"b\\c\nd\xc3\xa9")),
                 QString::fromUtf8("{\"event\":\"auth\",\"args\":[\"a\\\"b\\\\c\\nd\xc3\xa9\"]}"));
        // The argument list holds a single null; an empty list would not match.
        QCOMPARE(console_protocol::sendLogsMessage(),
                 QString(R"({"event":"send logs","args":[null]})"));
    }
};

// Creates a QCoreApplication without a GUI, which provides the event loop that the sockets and the
// QTRY waits run on.
QTEST_GUILESS_MAIN(TestConsole)
#include "tst_client_console.moc"
