// The server workspace and its Console tab.
//
// Against a fake panel whose console socket the test drives message by message: the 500-piece
// window, how pieces join and show, commands and power signals over HTTP, the socket closed with
// the tab. (What the console session says on the socket is tested with the session.) Against the
// simulator: the tab-switch rules seen from the panel's side.

#include "screen.h"
#include "signed_in.h"

#include "fake_panel.h"

#include "http_layer.h"
#include "theme.h"
#include "ui/controls/link_button.h"
#include "ui/controls/pwr.h"
#include "ui/controls/vantor_field.h"
#include "ui/dialogs/prompt.h"
#include "ui/dialogs/vantor_dialog.h"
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

const QString kAuthSuccess = console_text::authSuccess;
using console_text::authFor;
using console_text::output;

VantorServer makeServer(const QString& id, const QString& name) {
    return VantorServer::fromJson(
        Json{{"object", "server"},
             {"attributes", {{"identifier", id.toStdString()}, {"name", name.toStdString()}}}});
}

using Peer = FakePanel::Peer;

// The fake panel with console credentials for the test's server, and commands and power signals
// answered with 204 after `commandDelayMs`.
class ScriptedPanel : public FakePanel {
public:
    int commandDelayMs = 0;

    explicit ScriptedPanel(const QByteArray& server) {
        serveConsole(server);
        for (const char* action : {"/command", "/power"})
            on("POST", "/api/client/servers/" + server + action, [this](const SimRequest&) {
                return SimResponse::empty(204).withDelay(commandDelayMs);
            });
    }

    // Requests of a method whose path ends with `tail`, in arrival order.
    QList<SimRequest> requests(const QByteArray& method, const QString& tail) const {
        QList<SimRequest> out;
        for (const SimRequest& r : layer.requests())
            if (r.method == method && r.path.endsWith(tail))
                out.append(r);
        return out;
    }
    // One key of each such POST's JSON body.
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
    std::unique_ptr<SignedIn> simPanel;

    bool startSim() {
        simPanel = std::make_unique<SignedIn>();
        if (!simPanel->start())
            return false;
        simPanel->sim->timings().consoleLineMs = 100;
        return true;
    }
    // Waits until the calls the tab started and dropped have come back: asked later with the
    // same delay, this one is answered after them. A call still out when the client goes would
    // never finish.
    void drain() { await(api->command(server.identifier(), QStringLiteral("drain"))); }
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
    void initTestCase() { screen_test::setUp(); }

    void init() {
        panel = std::make_unique<ScriptedPanel>(server.identifier().toLatin1());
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
        // Cleared at once, not when the panel answers (300 ms away); only white space stays.
        QCOMPARE(field->text(), sent.isEmpty() ? typed : QString());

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
            await(dialogs::_prompt(&owner, QStringLiteral("New folder")));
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
        const std::optional<QString> result = await(std::move(task));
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
        QCOMPARE(page.content()->objectName(), QStringLiteral("filesTab"));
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
};

QTEST_MAIN(TestServerPage)

#include "tst_server_page.moc"
