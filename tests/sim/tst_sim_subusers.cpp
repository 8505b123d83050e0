// Servers shared with subusers as the panel answers them: who sees which server, the server
// record's permissions, and each route's refusal to a subuser without its permission (after the
// 404 of a server the account cannot reach).

#include "sim_panel_fixture.h"

using namespace sim_panel_test;

namespace {

const QString kOutsider = QStringLiteral("432d222f"); // the demo account's, not shared

QString serverPath(const QString& server, const char* below = "") {
    return QStringLiteral("/api/client/servers/%1%2").arg(server, QLatin1String(below));
}

QStringList textList(const Json& list) {
    QStringList out;
    for (const Json& v : list)
        out << QString::fromStdString(v.get<std::string>());
    return out;
}

} // namespace

class TestSimSubusers : public QObject {
    Q_OBJECT
    std::unique_ptr<PanelSim> _sim;
    std::unique_ptr<SimClient> _crew;

    QString crew() const { return QString::fromLatin1(PanelSim::kSubuserUser); }

private Q_SLOTS:
    void init() {
        PanelSim::Options options;
        options.subuserAccount = true;
        _sim = std::make_unique<PanelSim>(options);
        QVERIFY(_sim->start());
        _sim->timings().startMs = 40;
        _sim->timings().stopMs = 40;
        _crew = std::make_unique<SimClient>(_sim->url());
        const SimReply r = _crew->signIn(crew(), _sim->demoPassword());
        QVERIFY2(r.status == 200, r.body.constData());
    }
    void cleanup() {
        _crew.reset();
        _sim.reset();
    }

    void listHoldsSharedServersOnly() {
        const Json list = _crew->get(QStringLiteral("/api/client")).json();
        QStringList ids;
        for (const Json& s : list["data"]) {
            ids << QString::fromStdString(s["attributes"]["identifier"].get<std::string>());
            QCOMPARE(s["attributes"]["server_owner"].get<bool>(), false);
        }
        QCOMPARE(ids, (QStringList{kSurvival, kCreative}));
        const SimReply outside = _crew->get(serverPath(kOutsider));
        QCOMPARE(outside.status, 404);
        // 404 before 403: a server the account cannot reach never says what it would need.
        QCOMPARE(_crew->get(serverPath(kOutsider, "/schedules")).status, 404);
    }

    void recordSaysOwnerAndPermissions() {
        QVERIFY(_sim->setSubuser(
            kSurvival, crew(),
            {QStringLiteral("file.read"), QStringLiteral("no.such"), QStringLiteral("file.read")}));
        const Json meta = _crew->get(serverPath(kSurvival)).json()["meta"];
        QCOMPARE(meta["is_server_owner"].get<bool>(), false);
        // Unknown names go without a word, websocket.connect is always there.
        QCOMPARE(textList(meta["user_permissions"]),
                 (QStringList{QStringLiteral("file.read"), QStringLiteral("websocket.connect")}));

        SimClient owner(_sim->url());
        QCOMPARE(owner.signIn(_sim->demoUser(), _sim->demoPassword()).status, 200);
        const Json own = owner.get(serverPath(kSurvival)).json()["meta"];
        QCOMPARE(own["is_server_owner"].get<bool>(), true);
        QCOMPARE(textList(own["user_permissions"]), QStringList{QStringLiteral("*")});
    }

    void routesAskTheirPermission_data() {
        QTest::addColumn<QStringList>("held");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("below");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        const QStringList none;
        const QByteArray noBody;
        QTest::newRow("schedules without schedule.read")
            << none << QByteArray("GET") << "/schedules" << noBody << 403;
        QTest::newRow("schedules with it")
            << QStringList{"schedule.read"} << QByteArray("GET") << "/schedules" << noBody << 200;
        QTest::newRow("activity without activity.read")
            << QStringList{"schedule.read"} << QByteArray("GET") << "/activity" << noBody << 403;
        QTest::newRow("activity with it")
            << QStringList{"activity.read"} << QByteArray("GET") << "/activity" << noBody << 200;
        QTest::newRow("files list without file.read")
            << QStringList{"file.read-content"} << QByteArray("GET") << "/files/list?directory=%2F"
            << noBody << 403;
        QTest::newRow("start with control.start")
            << QStringList{"control.start"} << QByteArray("POST") << "/power"
            << QByteArray(R"({"signal":"start"})") << 204;
        QTest::newRow("kill asks control.stop")
            << QStringList{"control.start", "control.restart"} << QByteArray("POST") << "/power"
            << QByteArray(R"({"signal":"kill"})") << 403;
        QTest::newRow("command without control.console")
            << QStringList{"control.start"} << QByteArray("POST") << "/command"
            << QByteArray(R"({"command":"list"})") << 403;
        QTest::newRow("the record needs nothing")
            << none << QByteArray("GET") << "" << noBody << 200;
        QTest::newRow("console credentials")
            << none << QByteArray("GET") << "/websocket" << noBody << 200;
    }
    void routesAskTheirPermission() {
        QFETCH(QStringList, held);
        QFETCH(QByteArray, method);
        QFETCH(QString, below);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QVERIFY(_sim->setSubuser(kCreative, crew(), held));
        const SimReply r = _crew->send(method, serverPath(kCreative) + below, body);
        QVERIFY2(r.status == status, r.body.constData());
        if (status == 403)
            QCOMPARE(QString::fromStdString(detail(r)),
                     QStringLiteral("This action is unauthorized."));
    }

    // Two routes word their refusal themselves.
    void ownRefusalTexts() {
        SimClient owner(_sim->url());
        QCOMPARE(owner.signIn(_sim->demoUser(), _sim->demoPassword()).status, 200);
        const Json made = owner
                              .post(serverPath(kCreative, "/schedules"), {{"name", "Nightly"},
                                                                          {"minute", "0"},
                                                                          {"hour", "4"},
                                                                          {"day_of_month", "*"},
                                                                          {"month", "*"},
                                                                          {"day_of_week", "*"},
                                                                          {"is_active", true}})
                              .json();
        const qint64 id = made["attributes"]["id"].get<qint64>();
        const QString tasks =
            serverPath(kCreative, "/schedules/") + QString::number(id) + QStringLiteral("/tasks");
        const Json task =
            owner.post(tasks, {{"action", "command"}, {"payload", "say hi"}, {"time_offset", 0}})
                .json();
        const qint64 taskId = task["attributes"]["id"].get<qint64>();

        QVERIFY(_sim->setSubuser(kCreative, crew(), {QStringLiteral("schedule.read")}));
        const SimReply refused =
            _crew->send("DELETE", tasks + QLatin1Char('/') + QString::number(taskId));
        QCOMPARE(refused.status, 403);
        QCOMPARE(QString::fromStdString(detail(refused)),
                 QStringLiteral("You do not have permission to perform this action."));
    }
};

QTEST_GUILESS_MAIN(TestSimSubusers)
#include "tst_sim_subusers.moc"
