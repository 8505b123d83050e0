// The server workspace and its Console tab.
//
// Against a scripted panel whose console socket the test drives message by message (what the
// tab sends is recorded per socket): the 500-piece window, how pieces join, which messages count,
// "send logs" per "auth success", token renewal on the same socket, commands and power signals
// over HTTP, a tab left before its credentials came. Against the simulator: the tab-switch rules
// seen from the panel's side, and a console that outlives several token lifetimes.

#include "server_test_support.h"

#include "http_layer.h"
#include "ui/controls/link_button.h"
#include "ui/controls/pwr.h"
#include "ui/dialogs/prompt.h"
#include "ui/pages/server/console_tab.h"
#include "ui/pages/server/console_view.h"
#include "ui/pages/server/server_page.h"
#include "ui/shell/pill_tabs.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QWebSocket>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <deque>
#include <memory>

using Json = nlohmann::ordered_json;

namespace {

const QString kAuthSuccess = QStringLiteral(R"({"event":"auth success"})");
const QString kSendLogs = QStringLiteral(R"({"event":"send logs","args":[null]})");

QString authFor(const QString& token) {
    return QStringLiteral(R"({"event":"auth","args":["%1"]})").arg(token);
}

QString output(const QString& piece, const char* event = "console output") {
    const Json m = {{"event", event}, {"args", Json::array({piece.toStdString()})}};
    return QString::fromStdString(m.dump());
}

VantorServer makeServer(const QString& id, const QString& name) {
    return VantorServer::fromJson(
        Json{{"object", "server"},
             {"attributes", {{"identifier", id.toStdString()}, {"name", name.toStdString()}}}});
}

// One console socket as the panel sees it.
struct Peer {
    QPointer<QWebSocket> socket;
    QStringList received;
    bool closed = false;
};

// A panel that hands out console credentials ("tok-1", "tok-2", ...) for its own socket server,
// answers commands and power signals with 204, and lets the test speak for the daemon.
class ScriptedPanel {
public:
    int credentialDelayMs = 0;
    int commandDelayMs = 0;
    // Statuses for the credential requests in order (1-based); unlisted ones answer 200.
    QHash<int, int> credentialStatus;
    int credentialRequests = 0;
    std::deque<Peer> peers; // stable addresses

    ScriptedPanel() {
        layer.setHandler([this](const SimRequest& r) { return answer(r); });
        layer.setSocketHandler([this](QWebSocket* socket, const SimHandshake&) {
            Peer& peer = peers.emplace_back();
            peer.socket = socket;
            QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                             [&peer](const QString& text) { peer.received.append(text); });
            QObject::connect(socket, &QWebSocket::disconnected, socket,
                             [&peer] { peer.closed = true; });
        });
        if (layer.listen() == 0)
            qFatal("The scripted panel cannot listen");
    }

    QUrl url() const { return layer.url(); }

    // Requests of a method whose path ends with `tail`, in arrival order.
    QList<SimRequest> requests(const QByteArray& method, const QString& tail) const {
        QList<SimRequest> out;
        for (const SimRequest& r : layer.requests())
            if (r.method == method && r.path.endsWith(tail))
                out.append(r);
        return out;
    }
    QStringList bodies(const QString& tail, const char* key) const {
        QStringList out;
        for (const SimRequest& r : requests("POST", tail)) {
            const Json body = Json::parse(r.body.toStdString(), nullptr, false);
            out.append(body.is_object() && body.contains(key)
                           ? QString::fromStdString(body[key].get<std::string>())
                           : QStringLiteral("<bad body>"));
        }
        return out;
    }

    void say(Peer& peer, const QString& text) { peer.socket->sendTextMessage(text); }

    SimHttpLayer layer;

private:
    SimResponse answer(const SimRequest& r) {
        if (r.method == "GET" && r.path.endsWith(QStringLiteral("/websocket"))) {
            const int n = ++credentialRequests;
            const int status = credentialStatus.value(n, 200);
            if (status != 200)
                return SimResponse::json(status, {{"errors", Json::array()}})
                    .withDelay(credentialDelayMs);
            const QString socket = layer.socketBaseUrl().toString() + QStringLiteral("/console");
            return SimResponse::json(200,
                                     {{"data",
                                       {{"token", QStringLiteral("tok-%1").arg(n).toStdString()},
                                        {"socket", socket.toStdString()}}}})
                .withDelay(credentialDelayMs);
        }
        return SimResponse::empty(204).withDelay(commandDelayMs);
    }
};

QString paneText(ConsoleTab& tab) {
    tab.view()->sync();
    return tab.view()->textArea()->toPlainText();
}

// What the pane shows for `received`: its display form, with the document's breaks as "\n".
QString shownFor(const QString& received) {
    return ConsoleView::displayForm(received).replace(QChar(0x2029), QLatin1Char('\n'));
}

} // namespace

class TestServerPage : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedPanel> panel;
    std::unique_ptr<VantorApi> api;
    std::unique_ptr<server_test::SignedIn> simPanel;

    bool startSim() {
        simPanel = std::make_unique<server_test::SignedIn>();
        if (!simPanel->start())
            return false;
        simPanel->sim->timings().consoleLineMs = 100;
        return true;
    }
    // Waits until the calls the tab started and dropped have come back: asked later with the
    // same delay, this one is answered after them. A call still out when the client goes would
    // never finish.
    void drain() { QCoro::waitFor(api->command(server.identifier(), QStringLiteral("drain"))); }
    static ConsoleTab* console(ServerPage& page) {
        return dynamic_cast<ConsoleTab*>(page.content());
    }
    static void clickPill(ServerPage& page, int i) {
        QTest::mouseClick(page.findChild<QWidget*>(QStringLiteral("pill%1").arg(i)),
                          Qt::LeftButton);
    }
    const VantorServer server = makeServer(QStringLiteral("a1b2c3d4"), QStringLiteral("Lobby"));

    // A console tab whose socket is up and has received "auth".
    bool openConsole(std::unique_ptr<ConsoleTab>& tab, Peer*& peer) {
        const auto n = panel->peers.size();
        tab = std::make_unique<ConsoleTab>(server, *api);
        if (!QTest::qWaitFor(
                [&] {
                    return panel->peers.size() == n + 1 && !panel->peers.back().received.isEmpty();
                },
                10'000))
            return false;
        peer = &panel->peers.back();
        return true;
    }

private slots:
    void initTestCase() { server_test::setUp(); }

    void init() {
        panel = std::make_unique<ScriptedPanel>();
        api = std::make_unique<VantorApi>(panel->url());
        dialog_test::setHandler({});
    }

    void cleanup() {
        dialog_test::setHandler({});
        simPanel.reset();
        api.reset();
        panel.reset();
    }

    // The header, the title and the tabs of a newly opened page; the back link.
    void pageLayout() {
        int backs = 0;
        ServerPage page(server, *api);
        QObject::connect(&page, &ServerPage::backRequested, [&backs] { ++backs; });
        page.resize(1000, 700);
        page.show();
        auto* back = page.findChild<LinkButton*>(QStringLiteral("serverBack"));
        QVERIFY(back);
        QCOMPARE(back->text(), QStringLiteral("← Servers"));
        auto* identifier = page.findChild<QLabel*>(QStringLiteral("serverIdentifier"));
        QVERIFY(identifier);
        QCOMPARE(identifier->text(), QStringLiteral("a1b2c3d4"));
        QCOMPARE(identifier->font().families().value(0), QStringLiteral("Consolas"));
        QVERIFY(identifier->geometry().left() > back->geometry().right());
        auto* title = page.findChild<QLabel*>(QStringLiteral("serverTitle"));
        QVERIFY(title);
        QCOMPARE(title->text(), QStringLiteral("Lobby"));
        QCOMPARE(page.tabs()->tabs(), QStringList({"Console", "Files", "Variables", "Backups",
                                                   "Databases", "Network", "Settings"}));
        QCOMPARE(page.tab(), 0);
        QVERIFY(page.findChild<QWidget*>(QStringLiteral("pill0"))->property("selected").toBool());
        auto* console = dynamic_cast<ConsoleTab*>(page.content());
        QVERIFY(console);
        QCOMPARE(page.focusWidget(), console->commandField());
        QVERIFY(page.content()->geometry().top() > page.tabs()->geometry().bottom());

        QTest::mouseClick(back, Qt::LeftButton);
        QCOMPARE(backs, 1);
        // The page goes only after its console call has come back (a call still out when the
        // client goes would never finish).
        QTRY_VERIFY(console->hasSocket());
    }

    // The window keeps the newest 500 pieces, whatever came before; the pane shows exactly them.
    void outputWindow() {
        Peer* peer = nullptr;
        std::unique_ptr<ConsoleTab> tab;
        QVERIFY(openConsole(tab, peer));
        QCOMPARE(paneText(*tab), QStringLiteral("Waiting for console…"));
        for (int i = 1; i <= 501; ++i)
            panel->say(*peer, output(QStringLiteral("line %1\n").arg(i)));
        QTRY_VERIFY(!tab->state().isEmpty() &&
                    tab->state().lines().back() == QStringLiteral("line 501\n"));
        QCOMPARE(tab->state().lines().size(), std::size_t(500));
        QCOMPARE(tab->state().lines().front(), QStringLiteral("line 2\n"));
        QCOMPARE(tab->state().lines().back(), QStringLiteral("line 501\n"));
        QString expected;
        for (int i = 2; i <= 501; ++i)
            expected += QStringLiteral("line %1\n").arg(i);
        QCOMPARE(paneText(*tab), expected);
    }

    // Which messages make pieces, and how pieces show. Every row ends with the piece "#" so that
    // the test knows when all of it has been read. "b:" sends the rest as UTF-8 bytes, "h:" sends
    // the bytes written in hex after it.
    void pieces_data() {
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        const QString co = QStringLiteral(R"({"event":"console output","args":["%1"]})");
        QTest::newRow("joined without separators")
            << QStringList{co.arg("one"), co.arg("two\\n")} << QStringLiteral("onetwo\n") << 2;
        QTest::newRow("empty args count")
            << QStringList{co.arg("a"), R"({"event":"console output","args":[]})", co.arg("b")}
            << QStringLiteral("ab") << 3;
        QTest::newRow("missing args count")
            << QStringList{R"({"event":"console output"})", co.arg("x")} << QStringLiteral("x")
            << 2;
        QTest::newRow("install output like console output")
            << QStringList{co.arg("1\\n"), output("2\n", "install output"), co.arg("3\\n")}
            << QStringLiteral("1\n2\n3\n") << 3;
        QTest::newRow("bytes like text")
            << QStringList{"b:" + co.arg("raw\\n")} << QStringLiteral("raw\n") << 1;
        QTest::newRow("control characters kept")
            << QStringList{co.arg("\\u001b[32mok\\u001b[0m\\r\\n")}
            << QStringLiteral("\x1b[32mok\x1b[0m\r\n") << 1;
        QTest::newRow("ignored")
            << QStringList{"not json", "[1,2]", R"({"event":"Console Output","args":["no"]})",
                           R"({"event":"stats","args":["{}"]})",
                           "h:" +
                               QByteArray(R"({"event":"console output","args":["\xff"]})").toHex()}
            << QString() << 0;
    }
    void pieces() {
        QFETCH(QStringList, messages);
        QFETCH(QString, text);
        QFETCH(int, count);
        Peer* peer = nullptr;
        std::unique_ptr<ConsoleTab> tab;
        QVERIFY(openConsole(tab, peer));
        messages.append(output(QStringLiteral("#")));
        for (const QString& m : messages) {
            if (m.startsWith(QStringLiteral("b:")))
                peer->socket->sendBinaryMessage(m.mid(2).toUtf8());
            else if (m.startsWith(QStringLiteral("h:")))
                peer->socket->sendBinaryMessage(QByteArray::fromHex(m.mid(2).toLatin1()));
            else
                panel->say(*peer, m);
        }
        QTRY_VERIFY(!tab->state().isEmpty() && tab->state().lines().back() == QStringLiteral("#"));
        QCOMPARE(int(tab->state().lines().size()), count + 1);
        QCOMPARE(tab->state().joined(), text + QStringLiteral("#"));
        QCOMPARE(paneText(*tab), shownFor(text + QStringLiteral("#")));
        QVERIFY(!peer->closed);
    }

    // "auth" first, then one "send logs" per "auth success".
    void sendLogsPerAuthSuccess() {
        Peer* peer = nullptr;
        std::unique_ptr<ConsoleTab> tab;
        QVERIFY(openConsole(tab, peer));
        panel->say(*peer, kAuthSuccess);
        panel->say(*peer, kAuthSuccess);
        QTRY_COMPARE(peer->received, QStringList({authFor("tok-1"), kSendLogs, kSendLogs}));
    }

    // Any of the daemon's token complaints brings fresh credentials and a new "auth" on the same
    // socket; complaints while the renewal is under way start no second one. The acceptance of
    // the renewed token asks for no logs again (they would print twice); a later "auth success"
    // does.
    void tokenRenewal_data() {
        QTest::addColumn<QString>("event");
        QTest::newRow("expiring") << QStringLiteral("token expiring");
        QTest::newRow("expired") << QStringLiteral("token expired");
        QTest::newRow("jwt error") << QStringLiteral("jwt error");
    }
    void tokenRenewal() {
        QFETCH(QString, event);
        Peer* peer = nullptr;
        std::unique_ptr<ConsoleTab> tab;
        QVERIFY(openConsole(tab, peer));
        panel->say(*peer, kAuthSuccess);
        panel->say(*peer, output(QStringLiteral("before\n")));
        QTRY_COMPARE(tab->state().lines().size(), std::size_t(1));
        panel->credentialDelayMs = 200;
        const QString complaint =
            QStringLiteral(R"({"event":"%1","args":["jwt: exp claim is invalid"]})").arg(event);
        for (int i = 0; i < 3; ++i)
            panel->say(*peer, complaint);
        QTRY_COMPARE(peer->received, QStringList({authFor("tok-1"), kSendLogs, authFor("tok-2")}));
        QCOMPARE(panel->credentialRequests, 2);

        panel->say(*peer, kAuthSuccess);
        panel->say(*peer, output(QStringLiteral("after\n")));
        QTRY_COMPARE(tab->state().lines().size(), std::size_t(2));
        QCOMPARE(peer->received, QStringList({authFor("tok-1"), kSendLogs, authFor("tok-2")}));
        QCOMPARE(tab->state().joined(), QStringLiteral("before\nafter\n"));

        panel->say(*peer, kAuthSuccess);
        QTRY_COMPARE(peer->received.size(), 4);
        QCOMPARE(peer->received.last(), kSendLogs);
        QCOMPARE(panel->peers.size(), std::size_t(1));
        QVERIFY(!peer->closed);
    }

    // Which acceptances ask for the logs: the first one, and any that does not answer a renewed
    // token. After a complaint the script waits for the renewed "auth".
    void acceptances_data() {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QStringList>("sent");
        const QString ok = QStringLiteral("auth success");
        QTest::newRow("renewal answered")
            << QStringList{ok, "token expiring", ok, ok}
            << QStringList{authFor("tok-1"), kSendLogs, authFor("tok-2"), kSendLogs};
        QTest::newRow("overlapping renewals")
            << QStringList{ok, "token expired", "jwt error", ok, ok}
            << QStringList{authFor("tok-1"), kSendLogs, authFor("tok-2"), authFor("tok-3")};
        QTest::newRow("renewal before the first acceptance")
            << QStringList{"jwt error", ok, "token expiring", ok}
            << QStringList{authFor("tok-1"), authFor("tok-2"), kSendLogs, authFor("tok-3")};
    }
    void acceptances() {
        QFETCH(QStringList, script);
        QFETCH(QStringList, sent);
        Peer* peer = nullptr;
        std::unique_ptr<ConsoleTab> tab;
        QVERIFY(openConsole(tab, peer));
        int token = 1;
        std::size_t pieces = 0;
        for (const QString& event : script) {
            panel->say(*peer, QStringLiteral(R"({"event":"%1"})").arg(event));
            if (event == QStringLiteral("auth success")) {
                // Read in order: once this piece is in, the tab has answered the acceptance.
                panel->say(*peer, output(QStringLiteral("~")));
                ++pieces;
                QTRY_COMPARE(tab->state().lines().size(), pieces);
            } else {
                ++token;
                QTRY_VERIFY(peer->received.contains(authFor(QStringLiteral("tok-%1").arg(token))));
            }
        }
        // A last acceptance of nothing renewed asks for the logs; anything sent in between would
        // stand before it.
        panel->say(*peer, kAuthSuccess);
        QTRY_COMPARE(peer->received, sent + QStringList{kSendLogs});
    }

    // A failed renewal sends nothing; the next complaint tries again.
    void renewalRetriesAfterFailure() {
        Peer* peer = nullptr;
        std::unique_ptr<ConsoleTab> tab;
        QVERIFY(openConsole(tab, peer));
        panel->say(*peer, kAuthSuccess);
        panel->credentialStatus.insert(2, 500);
        panel->say(*peer, QStringLiteral(R"({"event":"token expiring"})"));
        QTRY_COMPARE(panel->credentialRequests, 2);
        // The failed answer has been read once a later request has come back.
        QCoro::waitFor(api->command(server.identifier(), QStringLiteral("probe")));
        QCOMPARE(peer->received, QStringList({authFor("tok-1"), kSendLogs}));
        panel->say(*peer, QStringLiteral(R"({"event":"token expired"})"));
        QTRY_COMPARE(peer->received, QStringList({authFor("tok-1"), kSendLogs, authFor("tok-3")}));
    }

    // A tab closed before its credentials came keeps no socket and sends nothing on it; the same
    // timing with the tab still open gets its socket.
    void leaveBeforeCredentials_data() {
        QTest::addColumn<bool>("leave");
        QTest::newRow("tab still open") << false;
        QTest::newRow("tab closed") << true;
    }
    void leaveBeforeCredentials() {
        QFETCH(bool, leave);
        panel->credentialDelayMs = 300;
        auto tab = std::make_unique<ConsoleTab>(server, *api);
        QTRY_COMPARE(panel->credentialRequests, 1);
        if (leave)
            tab.reset();
        // Asked later with the same delay, so answered after the tab's request was.
        const ConsoleCredentials later =
            QCoro::waitFor(api->consoleCredentials(server.identifier()));
        QCOMPARE(later.token, QStringLiteral("tok-2"));
        if (leave) {
            QTRY_VERIFY(std::all_of(panel->peers.begin(), panel->peers.end(),
                                    [](const Peer& p) { return p.closed; }));
            for (const Peer& p : panel->peers)
                QVERIFY(p.received.isEmpty());
        } else {
            QTRY_COMPARE(panel->peers.size(), std::size_t(1));
            QTRY_COMPARE(panel->peers.front().received, QStringList{authFor("tok-1")});
            QVERIFY(tab->hasSocket());
        }
    }

    // Closing the tab closes its socket.
    void closingClosesSocket() {
        Peer* peer = nullptr;
        std::unique_ptr<ConsoleTab> tab;
        QVERIFY(openConsole(tab, peer));
        QVERIFY(!peer->closed);
        tab.reset();
        QTRY_VERIFY(peer->closed);
    }

    // Commands go trimmed over HTTP with the field already cleared; only white space stays put.
    // Enter and the send button do the same.
    void commands_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("button");
        QTest::addColumn<QString>("sent"); // empty: nothing sent
        QTest::newRow("spaces, Enter") << QStringLiteral("   ") << false << QString();
        QTest::newRow("spaces, button") << QStringLiteral("   ") << true << QString();
        QTest::newRow("white space set")
            << QStringLiteral("\u00a0\t\u3000\u2028\ufeff") << false << QString();
        QTest::newRow("trimmed, Enter")
            << QStringLiteral("  say hi  ") << false << QStringLiteral("say hi");
        QTest::newRow("trimmed, button")
            << QStringLiteral("\u2003list\u00a0") << true << QStringLiteral("list");
        QTest::newRow("inner space kept")
            << QStringLiteral("tp a  b") << false << QStringLiteral("tp a  b");
    }
    void commands() {
        QFETCH(QString, typed);
        QFETCH(bool, button);
        QFETCH(QString, sent);
        panel->commandDelayMs = 300;
        Peer* peer = nullptr;
        std::unique_ptr<ConsoleTab> tab;
        QVERIFY(openConsole(tab, peer));
        tab->show();
        VantorField* field = tab->commandField();
        QCOMPARE(field->objectName(), QStringLiteral("commandField"));
        field->setText(typed);
        if (button)
            QTest::mouseClick(tab->findChild<QAbstractButton*>(QStringLiteral("commandSend")),
                              Qt::LeftButton);
        else
            QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(field->text(), sent.isEmpty() ? typed : QString());
        // The panel has not answered yet: the field was cleared first.
        QVERIFY(panel->bodies(QStringLiteral("/command"), "command").isEmpty() || !sent.isEmpty());

        field->setText(QStringLiteral("probe"));
        QTest::keyClick(field, Qt::Key_Enter);
        QStringList expected;
        if (!sent.isEmpty())
            expected << sent;
        expected << QStringLiteral("probe");
        QTRY_COMPARE(panel->bodies(QStringLiteral("/command"), "command"), expected);
        QCOMPARE(panel->requests("POST", QStringLiteral("/command")).front().path,
                 QStringLiteral("/api/client/servers/a1b2c3d4/command"));
        drain();
        // Nothing is echoed into the pane.
        QVERIFY(tab->state().isEmpty());
    }

    // Each power button sends its signal at once, asks nothing and stays usable while its
    // request is under way.
    void power_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QString>("signal");
        QTest::newRow("start") << "powerStart"
                               << "Start" << palette::running() << "start";
        QTest::newRow("restart") << "powerRestart"
                                 << "Restart" << palette::secondary() << "restart";
        QTest::newRow("stop") << "powerStop"
                              << "Stop" << palette::danger() << "stop";
        QTest::newRow("kill") << "powerKill"
                              << "Kill" << palette::transition() << "kill";
    }
    void power() {
        QFETCH(QString, button);
        QFETCH(QString, label);
        QFETCH(QColor, color);
        QFETCH(QString, signal);
        int dialogs = 0;
        dialog_test::setHandler([&dialogs](VantorDialog& d) {
            ++dialogs;
            d.reject();
        });
        panel->commandDelayMs = 500;
        ConsoleTab tab(server, *api);
        tab.resize(900, 600);
        tab.show();
        auto* pwr = tab.findChild<Pwr*>(button);
        QVERIFY(pwr);
        QCOMPARE(pwr->text(), label);
        QCOMPARE(pwr->color(), color);
        QTest::mouseClick(pwr, Qt::LeftButton);
        QVERIFY(pwr->isEnabled());
        QTest::mouseClick(pwr, Qt::LeftButton);
        QTRY_COMPARE(panel->bodies(QStringLiteral("/power"), "signal"),
                     QStringList({signal, signal}));
        drain();
        QCOMPARE(dialogs, 0);
        auto* caption = tab.findChild<QLabel*>(QStringLiteral("consoleCaption"));
        QCOMPARE(caption->text(), QStringLiteral("backup · logs · power"));
        QVERIFY(caption->geometry().left() > tab.findChild<Pwr*>("powerKill")->geometry().right());
    }

    // The prompt: title and field label, focus on the field, Cancel before OK, Enter inert.
    void prompt_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("press"); // "ok", "cancel", "dismiss"
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("answer");
        QTest::newRow("cancel") << "word"
                                << "cancel" << false << QString();
        QTest::newRow("dismissed") << "word"
                                   << "dismiss" << false << QString();
        QTest::newRow("ok on spaces") << "   "
                                      << "ok" << true << QString("");
        QTest::newRow("ok trims") << " word "
                                  << "ok" << true << QString("word");
        QTest::newRow("ok trims the white space set") << "\u3000\u00a0data base\u2029"
                                                      << "ok" << true << QString("data base");
        QTest::newRow("ok on nothing") << ""
                                       << "ok" << true << QString("");
    }
    void prompt() {
        QFETCH(QString, typed);
        QFETCH(QString, press);
        QFETCH(bool, answered);
        QFETCH(QString, answer);
        QWidget owner;
        owner.resize(600, 400);
        owner.show();
        // Seen by the hook, checked once the dialog has closed (a failed check inside the hook
        // would leave the dialog open).
        struct Seen {
            QString title, fieldLabel;
            bool focused = false, cancelFirst = false, openAfterEnter = false;
            QString okText, cancelText;
        } seen;
        dialog_test::setHandler([&](VantorDialog& d) {
            seen.title = d.windowTitle();
            auto* field = d.findChild<VantorField*>(QStringLiteral("promptField"));
            auto* ok = d.findChild<QAbstractButton*>(QStringLiteral("promptOk"));
            auto* cancel = d.findChild<QAbstractButton*>(QStringLiteral("promptCancel"));
            if (!field || !ok || !cancel) {
                d.reject();
                return;
            }
            seen.fieldLabel = field->label();
            seen.focused = d.focusWidget() == field;
            seen.okText = ok->text();
            seen.cancelText = cancel->text();
            seen.cancelFirst = cancel->geometry().right() < ok->geometry().left();
            field->insert(typed); // keyClicks knows only ASCII
            QTest::keyClick(field, Qt::Key_Return);
            seen.openAfterEnter = d.isVisible();
            if (press == QStringLiteral("ok"))
                QTest::mouseClick(ok, Qt::LeftButton);
            else if (press == QStringLiteral("cancel"))
                QTest::mouseClick(cancel, Qt::LeftButton);
            else
                QTest::keyClick(&d, Qt::Key_Escape);
        });
        const std::optional<QString> result =
            QCoro::waitFor(dialogs::_prompt(&owner, QStringLiteral("New folder")));
        QCOMPARE(seen.title, QStringLiteral("New folder"));
        QCOMPARE(seen.fieldLabel, QStringLiteral("New folder"));
        QVERIFY(seen.focused);
        QCOMPARE(seen.cancelText, QStringLiteral("Cancel"));
        QCOMPARE(seen.okText, QStringLiteral("OK"));
        QVERIFY(seen.cancelFirst);
        QVERIFY(seen.openAfterEnter);
        QCOMPARE(result.has_value(), answered);
        if (answered)
            QCOMPARE(*result, answer);
        // The dialog and its field are released.
        QTRY_VERIFY(owner.findChildren<VantorDialog*>().isEmpty());
    }

    // A prompt whose owner closes while it is open gives nothing.
    void promptOwnerClosed() {
        auto owner = std::make_unique<QWidget>();
        owner->show();
        dialog_test::setHandler({});
        auto task = dialogs::_prompt(owner.get(), QStringLiteral("Database name"));
        QCOMPARE(owner->findChildren<VantorDialog*>().size(), 1);
        owner.reset();
        const std::optional<QString> result = QCoro::waitFor(std::move(task));
        QVERIFY(!result.has_value());
    }

    // ---- against the simulator

    // Console → Console keeps everything; Console → Files closes the socket; back to Console
    // opens a new one on an empty pane.
    void tabSwitch() {
        QVERIFY(startSim());
        const std::optional<VantorServer> running = simPanel->running();
        QVERIFY(running);
        PanelSim& sim = *simPanel->sim;
        const QString uuid = sim.server(running->identifier())->uuid;
        ServerPage page(*running, *simPanel->api);
        page.resize(1000, 700);
        page.show();
        QPointer<ConsoleTab> first = console(page);
        QVERIFY(first);
        QTRY_VERIFY(first->state().lines().size() >= 3);
        QCOMPARE(sim.consoles().sessionCount(uuid), 1);
        QTest::keyClicks(first->commandField(), QStringLiteral("say half typed"));
        const QString firstPiece = first->state().lines().front();

        clickPill(page, 0);
        QCOMPARE(console(page), first.data());
        QCOMPARE(page.tab(), 0);
        QCOMPARE(first->commandField()->text(), QStringLiteral("say half typed"));
        QCOMPARE(first->state().lines().front(), firstPiece);
        QCOMPARE(int(sim.handshakes().size()), 1);

        clickPill(page, 1);
        QCOMPARE(page.tab(), 1);
        QVERIFY(page.findChild<QWidget*>(QStringLiteral("pill1"))->property("selected").toBool());
        QVERIFY(!first); // deleted at once, for good
        QCOMPARE(page.content()->objectName(), QStringLiteral("tabPlaceholder"));
        QTRY_COMPARE(sim.consoles().sessionCount(uuid), 0);
        QTRY_COMPARE(sim.openSockets(), 0);

        clickPill(page, 0);
        ConsoleTab* second = console(page);
        QVERIFY(second);
        QVERIFY(second->state().isEmpty());
        QCOMPARE(second->view()->textArea()->toPlainText(), QStringLiteral("Waiting for console…"));
        QCOMPARE(second->commandField()->text(), QString());
        QTRY_COMPARE(int(sim.handshakes().size()), 2);
        QTRY_VERIFY(!second->state().isEmpty());
        QCOMPARE(sim.consoles().sessionCount(uuid), 1);
    }

    // Leaving the page closes the console's socket as well.
    void leavingThePage() {
        QVERIFY(startSim());
        const std::optional<VantorServer> running = simPanel->running();
        QVERIFY(running);
        auto page = std::make_unique<ServerPage>(*running, *simPanel->api);
        QTRY_COMPARE(simPanel->sim->openSockets(), 1);
        page.reset();
        QTRY_COMPARE(simPanel->sim->openSockets(), 0);
    }

    // A command typed in the console reaches the server, and its reply shows as output.
    void commandRoundTrip() {
        QVERIFY(startSim());
        const std::optional<VantorServer> running = simPanel->running();
        QVERIFY(running);
        simPanel->sim->timings().consoleLineMs = 60'000;
        ServerPage page(*running, *simPanel->api);
        ConsoleTab* tab = console(page);
        QTRY_VERIFY(!tab->state().isEmpty());
        const qsizetype before = tab->state().joined().size();
        tab->commandField()->setText(QStringLiteral(" help "));
        QTest::keyClick(tab->commandField(), Qt::Key_Return);
        QTRY_VERIFY(tab->state().joined().size() > before);
    }

    // With tokens that live a fraction of a second, output keeps coming on the one socket.
    void outlivesTokens_data() {
        QTest::addColumn<int>("warnMs");
        QTest::newRow("warned ahead") << 300;
        QTest::newRow("renewed after expiry") << 0;
    }
    void outlivesTokens() {
        QFETCH(int, warnMs);
        const int lifetimeMs = 700;
        QVERIFY(startSim());
        const std::optional<VantorServer> running = simPanel->running();
        QVERIFY(running);
        PanelSim& sim = *simPanel->sim;
        sim.setTokenLifetime(lifetimeMs, warnMs);
        const auto credentialRequests = [&sim] {
            int n = 0;
            for (const SimRequest& r : sim.requests())
                n += r.path.endsWith(QStringLiteral("/websocket")) ? 1 : 0;
            return n;
        };
        ServerPage page(*running, *simPanel->api);
        ConsoleTab* tab = console(page);
        QTRY_VERIFY(!tab->state().isEmpty());
        const QString firstPiece = tab->state().lines().front(); // from the logs sent on request
        // Three renewals in, the first token is long past its end; output still arrives.
        QTRY_VERIFY_WITH_TIMEOUT(credentialRequests() >= 4, 20'000);
        const qint64 mark = tab->state().end();
        QTRY_VERIFY_WITH_TIMEOUT(tab->state().end() > mark, 10'000);
        QCOMPARE(int(sim.handshakes().size()), 1);
        QCOMPARE(sim.openSockets(), 1);
        // The renewals did not ask for the logs again.
        const auto& lines = tab->state().lines();
        QCOMPARE(std::count(lines.begin(), lines.end(), firstPiece), 1);
    }
};

QTEST_MAIN(TestServerPage)

#include "tst_server_page.moc"
