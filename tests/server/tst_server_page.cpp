// The server workspace and its Console tab.
//
// Against a fake panel whose console socket the test drives message by message: the scrollback,
// frames as lines, commands and power signals over HTTP and their failures, the connection's
// status, an offline server's console, the header's live state, history, find and save. (What
// the console session says on the socket is tested with the session.) Against the simulator: the
// tab-switch rules seen from the panel's side, a refused upgrade, a failed command of an offline
// server.

#include "core/live_servers.h"
#include "screen.h"
#include "signed_in.h"

#include "fake_panel.h"

#include "core/server_watch.h"
#include "http_layer.h"
#include "theme.h"
#include "ui/controls/elided_label.h"
#include "ui/controls/link_button.h"
#include "ui/controls/pwr.h"
#include "ui/controls/status_orb.h"
#include "ui/controls/vantor_field.h"
#include "ui/dialogs/prompt.h"
#include "ui/dialogs/vantor_dialog.h"
#include "ui/pages/home/card_grid.h"
#include "ui/pages/home/home_page.h"
#include "ui/pages/home/server_card.h"
#include "ui/pages/server/console_tab.h"
#include "ui/pages/server/console_view.h"
#include "ui/pages/server/server_page.h"
#include "ui/shell/pill_tabs.h"

#include <QAccessible>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebSocket>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <deque>
#include <memory>

using Json = nlohmann::ordered_json;

namespace {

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
    return tab.view()->shownText();
}

} // namespace

class TestServerPage : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedPanel> panel;
    std::unique_ptr<VantorApi> api;
    std::unique_ptr<LiveServers> live;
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
        tab = std::make_unique<ConsoleTab>(server, *live);
        if (!QTest::qWaitFor(
                [&] {
                    return panel->peers.size() == n + 1 && !panel->peers.back().received.isEmpty();
                },
                10'000))
            return false;
        peer = &panel->peers.back();
        return true;
    }

private Q_SLOTS:
    void initTestCase() { screen_test::setUp(); }

    void init() {
        panel = std::make_unique<ScriptedPanel>(server.identifier().toLatin1());
        api = std::make_unique<VantorApi>(panel->url());
        live = std::make_unique<LiveServers>(*api);
        dialog_test::setHandler({});
    }

    void cleanup() {
        dialog_test::setHandler({});
        simPanel.reset();
        live.reset();
        api.reset();
        panel.reset();
    }

    // A name from the panel is one line that cannot reorder itself, cut with an ellipsis when it
    // is longer than the room beside the figures and the state.
    void hostileTitle() {
        const QString name = QStringLiteral("Lobby\nhub \u202Etxt.exe ") + QString(200, u'W');
        ServerPage page(makeServer(QStringLiteral("a1b2c3d4"), name), *live);
        page.resize(900, 700);
        page.show();
        auto* title = page.findChild<ElidedLabel*>(QStringLiteral("serverTitle"));
        QVERIFY(title);
        QVERIFY(title->text().startsWith(QStringLiteral(R"(Lobby\nhub \u202Etxt.exe WWW)")));
        const QString shown = title->shownText();
        QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
        QVERIFY(!shown.contains(QChar(u'\n')) && !shown.contains(QChar(0x202E)));
        auto* state = page.findChild<QWidget*>(QStringLiteral("serverState"));
        QVERIFY(title->geometry().right() < state->geometry().left());
        QVERIFY(title->geometry().right() <= page.width());
        screen_test::screenshot(&page, QStringLiteral("server_hostile_title"));
    }

    // The header, the title and the tabs of a newly opened page; the back link.
    void pageLayout() {
        int backs = 0;
        ServerPage page(server, *live);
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
        auto* title = page.findChild<ElidedLabel*>(QStringLiteral("serverTitle"));
        QVERIFY(title);
        QCOMPARE(title->text(), QStringLiteral("Lobby"));
        // The workspace's seven tabs in their order, then what the web interface also offers.
        QCOMPARE(page.tabs()->tabs(),
                 QStringList({"Console", "Files", "Variables", "Backups", "Databases", "Network",
                              "Settings", "Schedules", "Activity", "Users"}));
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

    // The scrollback keeps the newest 10,000 lines; the pane shows exactly them.
    void outputWindow() {
        Peer* peer = nullptr;
        std::unique_ptr<ConsoleTab> tab;
        QVERIFY(openConsole(tab, peer));
        QCOMPARE(paneText(*tab), QStringLiteral("Waiting for console…"));
        const int total = int(ConsoleState::kMaxLines) + 1;
        for (int i = 1; i <= total; ++i)
            panel->say(*peer, output(QStringLiteral("line %1").arg(i)));
        QTRY_VERIFY_WITH_TIMEOUT(!tab->state().isEmpty() &&
                                     tab->state().lines().back().text ==
                                         QStringLiteral("line %1").arg(total),
                                 20'000);
        QCOMPARE(qsizetype(tab->state().lines().size()), ConsoleState::kMaxLines);
        QCOMPARE(tab->state().lines().front().text, QStringLiteral("line 2"));
        QStringList expected;
        for (int i = 2; i <= total; ++i)
            expected << QStringLiteral("line %1").arg(i);
        QCOMPARE(paneText(*tab), expected.join(QLatin1Char('\n')));
    }

    // Which messages make lines, and how they show: one line per frame. Every row ends with the
    // line "#" so that the test knows when all of it has been read. "b:" sends the rest as UTF-8
    // bytes, "h:" sends the bytes written in hex after it.
    void pieces_data() {
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QStringList>("lines");
        const QString co = QStringLiteral(R"({"event":"console output","args":["%1"]})");
        QTest::newRow("a frame is a line")
            << QStringList{co.arg("one"), co.arg("two\\n"), co.arg("three\\r\\n")}
            << QStringList{"one", "two", "three"};
        QTest::newRow("empty args make an empty line")
            << QStringList{co.arg("a"), R"({"event":"console output","args":[]})", co.arg("b")}
            << QStringList{"a", "", "b"};
        QTest::newRow("missing args too")
            << QStringList{R"({"event":"console output"})", co.arg("x")} << QStringList{"", "x"};
        QTest::newRow("install output like console output")
            << QStringList{co.arg("1"), output("2", "install output"), co.arg("3")}
            << QStringList{"1", "2", "3"};
        QTest::newRow("bytes like text") << QStringList{"b:" + co.arg("raw")} << QStringList{"raw"};
        QTest::newRow("colours read, escapes gone")
            << QStringList{co.arg("\\u001b[32mok\\u001b[0m\\u001b]0;title\\u0007\\r\\n")}
            << QStringList{"ok"};
        QTest::newRow("ignored")
            << QStringList{"not json", "[1,2]", R"({"event":"Console Output","args":["no"]})",
                           R"({"event":"stats","args":["{}"]})",
                           "h:" +
                               QByteArray(R"({"event":"console output","args":["\xff"]})").toHex()}
            << QStringList{};
    }
    void pieces() {
        QFETCH(QStringList, messages);
        QFETCH(QStringList, lines);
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
        QTRY_VERIFY(!tab->state().isEmpty() &&
                    tab->state().lines().back().text == QStringLiteral("#"));
        lines.append(QStringLiteral("#"));
        QCOMPARE(paneText(*tab), lines.join(QLatin1Char('\n')));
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

    // Start, Restart and Stop send their signal at once, ask nothing and stay usable while the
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
        ConsoleTab tab(server, *live);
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

    void killAsks_data() {
        QTest::addColumn<QString>("answer"); // the button that closes the question
        QTest::addColumn<bool>("dontAsk");   // "Don't ask again" ticked first
        QTest::addColumn<int>("sentFirst");  // kills sent by the first click
        QTest::addColumn<int>("askedAgain"); // questions on a second click
        QTest::newRow("cancelled") << "confirmCancel" << false << 0 << 1;
        QTest::newRow("cancelled, box ticked: not kept") << "confirmCancel" << true << 0 << 1;
        QTest::newRow("killed, asks next time") << "confirmAction" << false << 1 << 1;
        QTest::newRow("killed, never asks again") << "confirmAction" << true << 1 << 0;
    }
    // Kill asks first, naming the server; "Don't ask again" holds for this server only, and
    // only once the kill was chosen.
    void killAsks() {
        QFETCH(QString, answer);
        QFETCH(bool, dontAsk);
        QFETCH(int, sentFirst);
        QFETCH(int, askedAgain);
        screen_test::freshProfile();
        QStringList asked;
        dialog_test::setHandler([&](VantorDialog& d) {
            asked << d.windowTitle();
            QCOMPARE(d.findChild<QLabel*>(QStringLiteral("confirmText"))->text(),
                     QStringLiteral("Unsaved world data may be lost."));
            auto* box = d.findChild<QAbstractButton*>(QStringLiteral("confirmOption"));
            QVERIFY(box && !box->isChecked());
            if (dontAsk)
                box->click();
            d.findChild<QAbstractButton*>(answer)->click();
        });
        auto kills = [this] {
            return int(panel->bodies(QStringLiteral("/power"), "signal").count(u"kill"));
        };
        {
            ConsoleTab tab(server, *live);
            tab.show();
            QTest::mouseClick(tab.findChild<Pwr*>("powerKill"), Qt::LeftButton);
            QTRY_COMPARE(asked.size(), 1);
            QCOMPARE(asked.front(), QStringLiteral("Kill %1?").arg(server.name()));
            QTRY_COMPARE(kills(), sentFirst);
        }
        // Kept beyond the tab: a new one reads it.
        asked.clear();
        dontAsk = false;
        answer = QStringLiteral("confirmAction");
        ConsoleTab again(server, *live);
        again.show();
        QTest::mouseClick(again.findChild<Pwr*>("powerKill"), Qt::LeftButton);
        QTRY_COMPARE(kills(), sentFirst + 1);
        QCOMPARE(asked.size(), askedAgain);
        drain();
        // Another server of the same panel still asks.
        ConsoleTab other(makeServer(QStringLiteral("ffff0000"), QStringLiteral("Other")), *live);
        other.show();
        asked.clear();
        answer = QStringLiteral("confirmCancel");
        QTest::mouseClick(other.findChild<Pwr*>("powerKill"), Qt::LeftButton);
        QTRY_COMPARE(asked.size(), 1);
        dialog_test::setHandler({});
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

    // A failed command or power action says the panel's words under the field; a failed
    // command comes back into the field unless something new has been typed meanwhile.
    void failures_data() {
        QTest::addColumn<QString>("action"); // "command" or a power signal
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("typedMeanwhile");
        QTest::addColumn<QString>("fieldAfter");
        QTest::newRow("offline server, 502")
            << "command" << 502 << "Server must be online in order to send commands."
            << ""
            << "say hi";
        QTest::newRow("node unreachable, 504")
            << "command" << 504
            << "Could not establish a connection to the machine running this server. Please try "
               "again."
            << ""
            << "say hi";
        QTest::newRow("new text typed meanwhile is kept")
            << "command" << 502 << "Server must be online in order to send commands."
            << "list"
            << "list";
        QTest::newRow("installing server, 409 on power")
            << "start" << 409
            << "This server is currently being installed and cannot be powered on."
            << ""
            << "";
    }
    void failures() {
        QFETCH(QString, action);
        QFETCH(int, status);
        QFETCH(QString, detail);
        QFETCH(QString, typedMeanwhile);
        QFETCH(QString, fieldAfter);
        const QByteArray path = "/api/client/servers/" + server.identifier().toLatin1() +
                                (action == QLatin1String("command") ? "/command" : "/power");
        panel->on("POST", path, [status, detail](const SimRequest&) {
            return SimResponse::json(status, {{"errors",
                                               {{{"code", "HttpException"},
                                                 {"status", std::to_string(status)},
                                                 {"detail", detail.toStdString()}}}}})
                .withDelay(200);
        });
        ServerPage page(server, *live);
        page.resize(1000, 700);
        page.show();
        ConsoleTab* tab = console(page);
        QVERIFY(tab);
        if (action == QLatin1String("command")) {
            tab->commandField()->setText(QStringLiteral("say hi"));
            QTest::keyClick(tab->commandField(), Qt::Key_Return);
            QCOMPARE(tab->commandField()->text(), QString());
            if (!typedMeanwhile.isEmpty())
                tab->commandField()->setText(typedMeanwhile);
        } else {
            QTest::mouseClick(tab->findChild<Pwr*>(QStringLiteral("powerStart")), Qt::LeftButton);
        }
        QTRY_COMPARE(tab->errorText(), detail);
        auto* error = tab->findChild<QLabel*>(QStringLiteral("commandError"));
        QVERIFY(error->isVisible());
        QCOMPARE(error->palette().color(QPalette::WindowText), palette::danger());
        QVERIFY(error->geometry().top() > tab->commandField()->geometry().bottom());
        QCOMPARE(tab->commandField()->text(), fieldAfter);
        if (QTest::currentDataTag() == QByteArrayLiteral("offline server, 502"))
            screen_test::screenshot(&page, QStringLiteral("console_failed_command"));
        // The next attempt clears the message.
        panel->on("POST", path, SimResponse::empty(204));
        tab->commandField()->setText(QStringLiteral("again"));
        QTest::keyClick(tab->commandField(), Qt::Key_Return);
        QCOMPARE(tab->errorText(), QString());
        drain();
    }

    // The power buttons follow the server's state once it is known; the header shows the
    // state and, while the server is up, its figures.
    void liveState_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("enabled"); // of Start, Restart, Stop, Kill
        QTest::addColumn<QString>("shown");
        QTest::newRow("offline") << "offline"
                                 << "1000"
                                 << "Offline";
        QTest::newRow("starting") << "starting"
                                  << "0111"
                                  << "Starting";
        QTest::newRow("running") << "running"
                                 << "0111"
                                 << "Running";
        QTest::newRow("stopping") << "stopping"
                                  << "0001"
                                  << "Stopping";
    }
    void liveState() {
        QFETCH(QString, state);
        QFETCH(QString, enabled);
        QFETCH(QString, shown);
        ServerPage page(server, *live);
        page.resize(1000, 700);
        page.show();
        ConsoleTab* tab = console(page);
        QTRY_VERIFY(!panel->peers.empty() && !panel->peers.back().received.isEmpty());
        Peer& peer = panel->peers.back();
        auto* stateLabel = page.findChild<QLabel*>(QStringLiteral("serverState"));
        auto* figures = page.findChild<QLabel*>(QStringLiteral("serverFigures"));
        QCOMPARE(stateLabel->text(), QStringLiteral("Connecting…"));
        for (auto* b : tab->findChildren<Pwr*>())
            QVERIFY(b->isEnabled()); // nothing known yet

        panel->say(peer, console_text::authSuccess);
        panel->say(peer, QStringLiteral(R"({"event":"status","args":["%1"]})").arg(state));
        const Json stats = {{"memory_bytes", 1610612736},
                            {"memory_limit_bytes", 4294967296},
                            {"cpu_absolute", 12.5},
                            {"network", {{"rx_bytes", 1048576}, {"tx_bytes", 2048}}},
                            {"state", state.toStdString()},
                            {"uptime", 11520000},
                            {"disk_bytes", 1}};
        panel->say(peer, QString::fromStdString(
                             Json{{"event", "stats"}, {"args", {stats.dump()}}}.dump()));
        QTRY_COMPARE(stateLabel->text(), shown);
        QCOMPARE(page.findChild<StatusOrb*>(QStringLiteral("serverStateOrb"))->state(), state);
        const QStringList names = {"powerStart", "powerRestart", "powerStop", "powerKill"};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(tab->findChild<Pwr*>(names[i])->isEnabled(), enabled[i] == QLatin1Char('1'));
        if (state == QLatin1String("offline"))
            QCOMPARE(figures->text(), QString());
        else
            QTRY_COMPARE(figures->text(),
                         QStringLiteral("CPU 12.5 % · 1.5 GiB of 4.0 GiB · ↓ 1.0 MiB ↑ 2.0 KiB · "
                                        "up 3 h 12 min"));
        // A later tab knows the state at once, and so whether output can come.
        clickPill(page, 1);
        clickPill(page, 0);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(console(page)->findChild<Pwr*>(names[i])->isEnabled(),
                     enabled[i] == QLatin1Char('1'));
        QCOMPARE(paneText(*console(page)), state == QLatin1String("offline")
                                               ? QStringLiteral("The server is offline.")
                                               : QStringLiteral("Waiting for console…"));
    }

    // The status line: connecting, connected, and after a drop "reconnecting in N s".
    void connectionStatus() {
        ServerPage page(server, *live);
        page.resize(1000, 700);
        page.show();
        ConsoleTab* tab = console(page);
        QCOMPARE(tab->statusText(), QStringLiteral("Connecting to the console…"));
        QTRY_VERIFY(!panel->peers.empty() && !panel->peers.back().received.isEmpty());
        Peer& peer = panel->peers.back();
        panel->say(peer, console_text::authSuccess);
        panel->say(peer, QStringLiteral(R"({"event":"status","args":["running"]})"));
        for (int i = 0; i < 12; ++i)
            panel->say(peer, output(QStringLiteral("\x1b[36m[12:00:%1 INFO]:\x1b[0m tick %1")
                                        .arg(i, 2, 10, QLatin1Char('0'))));
        QTRY_COMPARE(tab->statusText(), QStringLiteral("Connected"));
        QTRY_COMPARE(qsizetype(tab->state().lines().size()), qsizetype(12));

        peer.socket->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("node restart"));
        QTRY_VERIFY(tab->statusText().startsWith(QStringLiteral("Reconnecting in ")));
        QVERIFY2(tab->statusText().endsWith(QStringLiteral(" · node restart")),
                 qPrintable(tab->statusText()));
        screen_test::screenshot(&page, QStringLiteral("console_reconnecting"));
        // It comes back on a new socket with fresh credentials.
        QTRY_COMPARE_WITH_TIMEOUT(panel->peers.size(), size_t(2), 5000);
        QTRY_VERIFY(!panel->peers.back().received.isEmpty());
        QCOMPARE(panel->peers.back().received.front(), authFor(QStringLiteral("tok-2")));
        panel->say(panel->peers.back(), console_text::authSuccess);
        QTRY_COMPARE(tab->statusText(), QStringLiteral("Connected"));
        // The output stays; nothing was duplicated.
        QCOMPARE(qsizetype(tab->state().lines().size()), qsizetype(12));
    }

    // With the console up, an offline server's pane says so rather than waiting for output
    // that will not come (an offline server replays no log). The dot beside the status line is
    // read out as the connection, whatever the server's state. A lost connection brings the
    // waiting text back; output replaces either.
    void offlineServer_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("pane");
        QTest::newRow("offline") << "offline"
                                 << "The server is offline.";
        QTest::newRow("starting") << "starting"
                                  << "Waiting for console…";
        QTest::newRow("running") << "running"
                                 << "Waiting for console…";
        QTest::newRow("stopping") << "stopping"
                                  << "Waiting for console…";
    }
    void offlineServer() {
        QFETCH(QString, state);
        QFETCH(QString, pane);
        const QString waiting = QStringLiteral("Waiting for console…");
        Peer* peer = nullptr;
        std::unique_ptr<ConsoleTab> tab;
        QVERIFY(openConsole(tab, peer));
        tab->resize(900, 420);
        tab->show();
        QVERIFY(QTest::qWaitForWindowExposed(tab.get()));
        auto* orb = tab->findChild<StatusOrb*>(QStringLiteral("consoleConnection"));
        QVERIFY(orb);
        QAccessibleInterface* dot = QAccessible::queryAccessibleInterface(orb);
        QVERIFY(dot);
        QAccessibleInterface* lines = QAccessible::queryAccessibleInterface(tab->view()->output());
        const auto said = [&] {
            return QStringList{dot->text(QAccessible::Name), dot->text(QAccessible::Description)};
        };
        QCOMPARE(said(), (QStringList{"Console connection", "Connecting"}));
        QCOMPARE(paneText(*tab), waiting);

        panel->say(*peer, console_text::authSuccess);
        panel->say(*peer, QStringLiteral(R"({"event":"status","args":["%1"]})").arg(state));
        QTRY_COMPARE(tab->statusText(), QStringLiteral("Connected"));
        // The state has come once Start follows it.
        QTRY_COMPARE(tab->findChild<Pwr*>(QStringLiteral("powerStart"))->isEnabled(),
                     state == QLatin1String("offline"));
        QCOMPARE(paneText(*tab), pane);
        QCOMPARE(said(), (QStringList{"Console connection", "Connected"}));
        QCOMPARE(lines->text(QAccessible::Description), pane);
        if (state == QLatin1String("offline"))
            screen_test::screenshot(tab.get(), QStringLiteral("console_offline"));

        peer->socket->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("node restart"));
        QTRY_VERIFY(tab->statusText().startsWith(QStringLiteral("Reconnecting")));
        QCOMPARE(paneText(*tab), waiting);
        QCOMPARE(said(), (QStringList{"Console connection", "Reconnecting"}));
        QTRY_COMPARE_WITH_TIMEOUT(panel->peers.size(), size_t(2), 5000);
        QTRY_VERIFY(!panel->peers.back().received.isEmpty());
        panel->say(panel->peers.back(), console_text::authSuccess);
        QTRY_COMPARE(tab->statusText(), QStringLiteral("Connected"));
        QCOMPARE(paneText(*tab), pane);

        panel->say(panel->peers.back(), output(QStringLiteral("Server marked as starting...")));
        QTRY_COMPARE(paneText(*tab), QStringLiteral("Server marked as starting..."));
        QCOMPARE(lines->text(QAccessible::Description), QString());
    }

    // ↑ and ↓ walk this server's commands, kept between runs.
    void history() {
        screen_test::freshProfile();
        {
            ConsoleTab tab(server, *live);
            VantorField* field = tab.commandField();
            for (const char* c : {"list", "say hi"}) {
                field->setText(QString::fromLatin1(c));
                QTest::keyClick(field, Qt::Key_Return);
            }
            field->setText(QStringLiteral("dra"));
            QTest::keyClick(field, Qt::Key_Up);
            QCOMPARE(field->text(), QStringLiteral("say hi"));
            QTest::keyClick(field, Qt::Key_Up);
            QCOMPARE(field->text(), QStringLiteral("list"));
            QTest::keyClick(field, Qt::Key_Down);
            QCOMPARE(field->text(), QStringLiteral("say hi"));
            QTest::keyClick(field, Qt::Key_Down);
            QCOMPARE(field->text(), QStringLiteral("dra"));
            drain();
        }
        ConsoleTab later(server, *live);
        QTest::keyClick(later.commandField(), Qt::Key_Up);
        QCOMPARE(later.commandField()->text(), QStringLiteral("say hi"));
        ConsoleTab other(makeServer(QStringLiteral("ffff0000"), QStringLiteral("Other")), *live);
        QTest::keyClick(other.commandField(), Qt::Key_Up);
        QCOMPARE(other.commandField()->text(), QString());
    }

    // Ctrl+F opens the find bar; typing finds and counts.
    void findInOutput() {
        Peer* peer = nullptr;
        std::unique_ptr<ConsoleTab> tab;
        QVERIFY(openConsole(tab, peer));
        tab->resize(900, 600);
        tab->show();
        QVERIFY(QTest::qWaitForWindowExposed(tab.get()));
        for (const char* line : {"Steve joined the game", "tick", "Alex joined the game", "#"})
            panel->say(*peer, output(QString::fromLatin1(line)));
        QTRY_VERIFY(!tab->state().isEmpty() &&
                    tab->state().lines().back().text == QStringLiteral("#"));
        auto* bar = tab->findChild<QWidget*>(QStringLiteral("findBar"));
        QVERIFY(bar->isHidden());
        tab->commandField()->setFocus();
        QTest::keyClick(tab->commandField(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(bar->isVisible());
        auto* field = tab->findChild<QLineEdit*>(QStringLiteral("findField"));
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, QStringLiteral("joined"));
        QCOMPARE(tab->findChild<QLabel*>(QStringLiteral("findCount"))->text(),
                 QStringLiteral("2 matches"));
        ConsoleOutput* out = tab->view()->output();
        const auto selectedLine = [&] {
            return tab->state().line(out->selectionStart().line).text;
        };
        QCOMPARE(out->selectedText(), QStringLiteral("joined"));
        QCOMPARE(selectedLine(), QStringLiteral("Steve joined the game"));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(selectedLine(), QStringLiteral("Alex joined the game"));
        QTest::qWait(20); // the count's new width is laid out on the next turn
        screen_test::screenshot(tab.get(), QStringLiteral("console_find"));
        QTest::keyClick(field, Qt::Key_Escape);
        QVERIFY(bar->isHidden());
        QVERIFY(tab->view()->matches().empty());
    }

    // "Save output…" writes the kept output as plain text.
    void saveOutput() {
        Peer* peer = nullptr;
        std::unique_ptr<ConsoleTab> tab;
        QVERIFY(openConsole(tab, peer));
        tab->show();
        panel->say(*peer, output(QStringLiteral("\x1b[33mwarn\x1b[0m one")));
        panel->say(*peer, output(QStringLiteral("two\r\n")));
        QTRY_COMPARE(qsizetype(tab->state().lines().size()), qsizetype(2));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.txt"));
        QTest::mouseClick(tab->findChild<QAbstractButton*>(QStringLiteral("saveOutput")),
                          Qt::LeftButton);
        auto* dialog = tab->findChild<QFileDialog*>(QStringLiteral("saveOutputDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        dialog->selectFile(path);
        QMetaObject::invokeMethod(dialog, "accept");
        QFile file(path);
        QTRY_VERIFY(file.exists());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("warn one\ntwo\n"));
        // An unwritable place says so under the field.
        QVERIFY(!tab->saveOutput(dir.filePath(QStringLiteral("missing/dir/out.txt"))));
        QVERIFY(tab->errorText().startsWith(QStringLiteral("The output could not be saved")));
    }

    // A page full of coloured output, for the eye: the header's live state, colours, the
    // status line.
    void colouredConsoleScreenshot() {
        ServerPage page(server, *live);
        page.resize(1100, 720);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTRY_VERIFY(!panel->peers.empty() && !panel->peers.back().received.isEmpty());
        Peer& peer = panel->peers.back();
        panel->say(peer, console_text::authSuccess);
        panel->say(peer, QStringLiteral(R"({"event":"status","args":["running"]})"));
        const Json stats = {{"memory_bytes", 2254857830LL},
                            {"memory_limit_bytes", 4294967296LL},
                            {"cpu_absolute", 37.25},
                            {"network", {{"rx_bytes", 73400320}, {"tx_bytes", 9437184}}},
                            {"state", "running"},
                            {"uptime", 5400000},
                            {"disk_bytes", 1}};
        panel->say(peer, QString::fromStdString(
                             Json{{"event", "stats"}, {"args", {stats.dump()}}}.dump()));
        const QString daemon = QStringLiteral("\x1b[33m\x1b[1m[Vantor Daemon]:\x1b[39m ");
        const QStringList lines = {
            daemon + QStringLiteral("Server marked as starting...\x1b[0m"),
            QStringLiteral("\x1b[36m[12:00:01 INFO]:\x1b[0m Starting minecraft server version "
                           "1.20.4"),
            QStringLiteral("\x1b[36m[12:00:01 INFO]:\x1b[0m Loading properties"),
            QStringLiteral("\x1b[36m[12:00:02 INFO]:\x1b[0m Preparing level \"world\""),
            QStringLiteral("\x1b[33;1m[12:00:04 WARN]:\x1b[0m Can't keep up! Is the server "
                           "overloaded? Running 2012ms or 40 ticks behind"),
            QStringLiteral("\x1b[31;1m[12:00:04 ERROR]:\x1b[0m Could not pass event "
                           "PlayerJoinEvent to \x1b[4mEssentials\x1b[24m v2.20.1"),
            QStringLiteral("\x1b[36m[12:00:05 INFO]:\x1b[0m Done (4.021s)! For help, type "
                           "\"help\""),
            QStringLiteral("\x1b[36m[12:00:09 INFO]:\x1b[0m \x1b[93mSteve\x1b[0m joined the game"),
            QStringLiteral("\x1b[38;5;208m256-colour amber\x1b[0m \x1b[38;2;120;200;255mtrue "
                           "colour sky\x1b[0m \x1b[7m inverse \x1b[0m \x1b[2mdim\x1b[0m "
                           "\x1b[3mitalic\x1b[0m"),
            daemon + QStringLiteral("Server marked as running...\x1b[0m"),
        };
        for (const QString& line : lines)
            panel->say(peer, output(line));
        ConsoleTab* tab = console(page);
        QTRY_COMPARE(qsizetype(tab->state().lines().size()), lines.size());
        QTRY_COMPARE(page.findChild<QLabel*>(QStringLiteral("serverState"))->text(),
                     QStringLiteral("Running"));
        QTRY_COMPARE(tab->statusText(), QStringLiteral("Connected"));
        tab->view()->sync();
        screen_test::screenshot(&page, QStringLiteral("console_coloured"));
        QVERIFY(!tab->view()->shownText().contains(QChar(0x1b)));
    }

    // ---- against the simulator

    // Console → Console keeps everything. Console → Files drops the tab, but the page's
    // console session stays up (the header is live on every tab); back on Console a new, empty
    // pane fills from the log replayed on the same socket.
    void tabSwitch() {
        QVERIFY(startSim());
        const std::optional<VantorServer> running = simPanel->running();
        QVERIFY(running);
        PanelSim& sim = *simPanel->sim;
        const QString uuid = sim.server(running->identifier())->uuid;
        ServerPage page(*running, *simPanel->live);
        page.resize(1000, 700);
        page.show();
        QPointer<ConsoleTab> first = console(page);
        QVERIFY(first);
        QTRY_VERIFY(first->state().lines().size() >= 3);
        QCOMPARE(sim.consoles().sessionCount(uuid), 1);
        QTest::keyClicks(first->commandField(), QStringLiteral("say half typed"));
        const QString firstLine = first->state().lines().front().text;

        clickPill(page, 0);
        QCOMPARE(console(page), first.data());
        QCOMPARE(page.tab(), 0);
        QCOMPARE(first->commandField()->text(), QStringLiteral("say half typed"));
        QCOMPARE(first->state().lines().front().text, firstLine);
        QCOMPARE(int(sim.handshakes().size()), 1);

        clickPill(page, 1);
        QCOMPARE(page.tab(), 1);
        QVERIFY(page.findChild<QWidget*>(QStringLiteral("pill1"))->property("selected").toBool());
        QVERIFY(!first); // deleted at once, for good
        QCOMPARE(page.content()->objectName(), QStringLiteral("filesTab"));
        QCOMPARE(sim.consoles().sessionCount(uuid), 1);

        clickPill(page, 0);
        ConsoleTab* second = console(page);
        QVERIFY(second);
        QVERIFY(second->state().isEmpty());
        QCOMPARE(second->view()->shownText(), QStringLiteral("Waiting for console…"));
        QCOMPARE(second->commandField()->text(), QString());
        // The replay may wait out the daemon's limit on "send logs" (one per 5 s).
        QTRY_VERIFY_WITH_TIMEOUT(second->state().lines().size() >= 3, 12'000);
        QCOMPARE(int(sim.handshakes().size()), 1);
        QCOMPARE(sim.consoles().sessionCount(uuid), 1);
    }

    // Leaving the page closes the console's socket as well.
    void leavingThePage() {
        QVERIFY(startSim());
        const std::optional<VantorServer> running = simPanel->running();
        QVERIFY(running);
        auto page = std::make_unique<ServerPage>(*running, *simPanel->live);
        QTRY_COMPARE(simPanel->sim->openSockets(), 1);
        page.reset();
        QTRY_COMPARE(simPanel->sim->openSockets(), 0);
    }

    // One socket per server, whoever needs it: the workspace, the watcher and the server's card
    // (following its own power request) share the owner's connection. Closing the workspace
    // keeps it while the server is watched; no longer watched, it closes.
    void oneSocketPerServer() {
        QVERIFY(startSim());
        const std::optional<VantorServer> running = simPanel->running();
        QVERIFY(running);
        PanelSim& sim = *simPanel->sim;
        const QString id = running->identifier();
        const QString uuid = sim.server(id)->uuid;
        LiveServers& owner = *simPanel->live;

        ServerWatch watch(owner);
        watch.setSessionLimit(5);
        watch.setServers(simPanel->servers);
        watch.setWatched({id});
        HomePage home(owner, QString());
        home.grid()->setTicking(false);
        home.setServers(simPanel->servers);
        home.resize(1180, 2400);
        home.show();
        auto page = std::make_unique<ServerPage>(*running, owner);
        page->resize(1000, 700);
        page->show();
        QTRY_COMPARE(sim.consoles().sessionCount(uuid), 1);

        // The card's power request follows the daemon over the same socket.
        home_detail::Card* card = home.grid()->card(id);
        QVERIFY(card);
        QTRY_VERIFY(card->findChild<Pwr*>(QStringLiteral("powerRestart"))->isEnabled());
        QTest::mouseClick(card->findChild<Pwr*>(QStringLiteral("powerRestart")), Qt::LeftButton);
        QTRY_VERIFY(
            std::any_of(sim.requests().cbegin(), sim.requests().cend(), [](const SimRequest& r) {
                return r.method == "POST" && r.path.endsWith(QStringLiteral("/power"));
            }));
        QTest::qWait(300);
        QCOMPARE(sim.consoles().sessionCount(uuid), 1);
        QCOMPARE(sim.openSockets(), 1);

        page.reset();
        QTest::qWait(300);
        QCOMPARE(sim.consoles().sessionCount(uuid), 1);

        // Once the restart has come through, only the watch holds it; unwatched, it closes.
        QTRY_COMPARE_WITH_TIMEOUT(owner.state(id), QStringLiteral("running"), 15'000);
        QTRY_COMPARE(owner.pending(id), QString());
        watch.setWatched({});
        QTRY_COMPARE(sim.consoles().sessionCount(uuid), 0);
        QCOMPARE(owner.connectionCount(), 0);
    }

    // A command typed in the console reaches the server, and its reply shows as output.
    void commandRoundTrip() {
        QVERIFY(startSim());
        const std::optional<VantorServer> running = simPanel->running();
        QVERIFY(running);
        simPanel->sim->timings().consoleLineMs = 60'000;
        ServerPage page(*running, *simPanel->live);
        ConsoleTab* tab = console(page);
        QTRY_VERIFY(!tab->state().isEmpty());
        const qint64 before = tab->state().end();
        tab->commandField()->setText(QStringLiteral(" help "));
        QTest::keyClick(tab->commandField(), Qt::Key_Return);
        QTRY_VERIFY(tab->state().end() > before);
    }

    // A subuser meets the tabs their permissions keep closed as disabled pills with the reason,
    // never as the panel's refusal: nothing is asked of a route they may not take.
    void subuserTabs() {
        PanelSim::Options options;
        options.subuserAccount = true;
        SignedIn crew(options);
        QVERIFY(crew.start(QString::fromLatin1(PanelSim::kSubuserUser)));
        QCOMPARE(int(crew.servers.size()), 2);
        const VantorServer& limited = crew.servers.front(); // console, power, reading files
        const VantorServer& wide = crew.servers.back();     // everything but the subusers

        ServerPage page(limited, *crew.live);
        page.resize(1000, 700);
        page.show();
        PillTabs* pills = page.tabs();
        QTRY_VERIFY(!pills->isTabEnabled(7));
        QCOMPARE(page.permissions().owner(), false);
        const QList<int> open{0, 1, 6};
        for (int i = 0; i < int(ServerPage::tabLabels().size()); ++i)
            QVERIFY2(pills->isTabEnabled(i) == open.contains(i), qPrintable(QString::number(i)));
        auto* schedules = page.findChild<QWidget*>(QStringLiteral("pill7"));
        QCOMPARE(schedules->toolTip(),
                 QStringLiteral("The server's owner has not given you access to schedules."));
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(schedules);
        QVERIFY(reader->state().disabled);
        QCOMPARE(reader->text(QAccessible::Description), schedules->toolTip());
        screen_test::screenshot(&page, QStringLiteral("server_page_subuser_tabs"));

        clickPill(page, 7);
        page.selectTab(8); // as a shortcut would
        QCOMPARE(page.tab(), 0);
        QVERIFY(dynamic_cast<ConsoleTab*>(page.content()));
        clickPill(page, 1);
        QCOMPARE(page.content()->objectName(), QStringLiteral("filesTab"));
        QTest::qWait(200);
        for (const SimRequest& r : crew.sim->requests())
            QVERIFY2(!r.path.contains(QStringLiteral("/schedules")) &&
                         !r.path.contains(QStringLiteral("/activity")),
                     qPrintable(r.path));

        ServerPage other(wide, *crew.live);
        QTRY_VERIFY(other.permissions().allows(QStringLiteral("schedule.read")));
        for (int i = 0; i < int(ServerPage::tabLabels().size()); ++i)
            QVERIFY(other.tabs()->isTabEnabled(i));
    }
};

QTEST_MAIN(TestServerPage)

#include "tst_server_page.moc"
