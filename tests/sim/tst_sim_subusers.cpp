// Servers shared with subusers as the panel answers them: who sees which server, the server
// record's permissions, and each route's refusal to a subuser without its permission (after the
// 404 of a server the account cannot reach).

#include "sim_panel_fixture.h"

using namespace sim_panel_test;

namespace {

const QString kOutsider = QStringLiteral("432d222f"); // the demo account's, not shared

// The text in below is appended as it stands, so it brings its own leading slash and any query
// already encoded. Left empty, it gives the path of the server record itself.
QString serverPath(const QString& server, const char* below = "") {
    return QStringLiteral("/api/client/servers/%1%2").arg(server, QLatin1String(below));
}

// Keeps the order of the list, so comparisons with it are order-sensitive. It reads values only: a
// JSON object would give its values without their keys, and a value that is not a string throws.
QStringList textList(const Json& list) {
    QStringList out;
    for (const Json& v : list)
        out << QString::fromStdString(v.get<std::string>());
    return out;
}

} // namespace

// Every test starts with a new simulator and with the subuser account signed in as _crew. Tests
// that need the owner's side sign in a second client on the same simulator, so both accounts act
// on one state.
class TestSimSubusers : public QObject {
    Q_OBJECT
    std::unique_ptr<PanelSim> _sim;
    // Works against the address of _sim, so cleanup() lets it go first.
    std::unique_ptr<SimClient> _crew;

    QString crew() const { return QString::fromLatin1(PanelSim::kSubuserUser); }

private Q_SLOTS:
    // Qt Test runs this before each test and each data row, so permissions set in one row are gone
    // in the next.
    void init() {
        PanelSim::Options options;
        options.subuserAccount = true;
        _sim = std::make_unique<PanelSim>(options);
        QVERIFY(_sim->start());
        _sim->timings().startMs = 40;
        _sim->timings().stopMs = 40;
        _crew = std::make_unique<SimClient>(_sim->url());
        const SimReply r = _crew->signIn(crew(), _sim->demoPassword());
        // If this fails, Qt Test does not run the test function, and the printed body tells why
        // the sign-in was refused.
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
        // The order counts as well as the content. The demo account's third server, kOutsider,
        // must be missing although the simulator has it.
        QCOMPARE(ids, (QStringList{kSurvival, kCreative}));
        const SimReply outside = _crew->get(serverPath(kOutsider));
        QCOMPARE(outside.status, 404);
        // 404 before 403: a server the account cannot reach never says what it would need.
        QCOMPARE(_crew->get(serverPath(kOutsider, "/schedules")).status, 404);
    }

    void recordSaysOwnerAndPermissions() {
        // Three names go in and two come out: the unknown one is dropped, the repeated one is kept
        // once and websocket.connect is added at the end.
        QVERIFY(_sim->setSubuser(
            kSurvival, crew(),
            {QStringLiteral("file.read"), QStringLiteral("no.such"), QStringLiteral("file.read")}));
        const Json meta = _crew->get(serverPath(kSurvival)).json()["meta"];
        QCOMPARE(meta["is_server_owner"].get<bool>(), false);
        // Unknown names go without a word, websocket.connect is always there.
        QCOMPARE(textList(meta["user_permissions"]),
                 (QStringList{QStringLiteral("file.read"), QStringLiteral("websocket.connect")}));

        // The same record read by the owner: the permissions are the single entry "*", not a list
        // of every name.
        SimClient owner(_sim->url());
        QCOMPARE(owner.signIn(_sim->demoUser(), _sim->demoPassword()).status, 200);
        const Json own = owner.get(serverPath(kSurvival)).json()["meta"];
        QCOMPARE(own["is_server_owner"].get<bool>(), true);
        QCOMPARE(textList(own["user_permissions"]), QStringList{QStringLiteral("*")});
    }

    // Each row gives the permissions held on kCreative, one request and the status it must get.
    // The rows come mostly in pairs, where the same request with and without a permission shows
    // that this permission decides.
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
        // The permission held has a similar name but does not cover listing: file.read-content
        // does not include file.read.
        QTest::newRow("files list without file.read")
            << QStringList{"file.read-content"} << QByteArray("GET") << "/files/list?directory=%2F"
            << noBody << 403;
        QTest::newRow("start with control.start")
            << QStringList{"control.start"} << QByteArray("POST") << "/power"
            << QByteArray(R"({"signal":"start"})") << 204;
        // Start and restart are both held, so the refusal shows that neither of them covers a
        // kill.
        QTest::newRow("kill asks control.stop")
            << QStringList{"control.start", "control.restart"} << QByteArray("POST") << "/power"
            << QByteArray(R"({"signal":"kill"})") << 403;
        QTest::newRow("command without control.console")
            << QStringList{"control.start"} << QByteArray("POST") << "/command"
            << QByteArray(R"({"command":"list"})") << 403;
        QTest::newRow("the record needs nothing")
            << none << QByteArray("GET") << "" << noBody << 200;
        // Nothing is granted by the row, yet this is allowed, which fits websocket.connect being
        // added to every stored list.
        QTest::newRow("console credentials")
            << none << QByteArray("GET") << "/websocket" << noBody << 200;
    }
    void routesAskTheirPermission() {
        QFETCH(QStringList, held);
        QFETCH(QByteArray, method);
        QFETCH(QString, below);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        // An empty list still leaves the account a subuser of the server. That is why the record
        // row gets 200, and the refused rows get 403 and not the 404 of a server out of reach.
        QVERIFY(_sim->setSubuser(kCreative, crew(), held));
        const SimReply r = _crew->send(method, serverPath(kCreative) + below, body);
        QVERIFY2(r.status == status, r.body.constData());
        if (status == 403)
            QCOMPARE(QString::fromStdString(detail(r)),
                     QStringLiteral("This action is unauthorized."));
    }

    // Two routes word their refusal themselves.
    void ownRefusalTexts() {
        // The owner makes a real schedule and task first, as the subuser will hold schedule.read
        // only. The ids in the path then exist, and the refusal can only be about permission.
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

        // Reading schedules is allowed, but deleting a task needs more. The text expected below
        // differs from the general "This action is unauthorized." of the other routes.
        QVERIFY(_sim->setSubuser(kCreative, crew(), {QStringLiteral("schedule.read")}));
        const SimReply refused =
            _crew->send("DELETE", tasks + QLatin1Char('/') + QString::number(taskId));
        QCOMPARE(refused.status, 403);
        QCOMPARE(QString::fromStdString(detail(refused)),
                 QStringLiteral("You do not have permission to perform this action."));
    }

    // Without database.view_password the password comes as a null resource.
    void databasePasswordWithheld() {
        // The same request is sent twice. database.read opens the route both times, and the second
        // round adds database.view_password to it. The relationship is present in both answers and
        // just its object type changes, so a client has to look at the type before reading a
        // password.
        for (const bool view : {false, true}) {
            QStringList held{QStringLiteral("database.read")};
            if (view)
                held << QStringLiteral("database.view_password");
            QVERIFY(_sim->setSubuser(kSurvival, crew(), held));
            const Json list =
                _crew->get(serverPath(kSurvival, "/databases?include=password")).json()["data"];
            // Checked first because the next line reads element 0.
            QVERIFY2(!list.empty(), list.dump().c_str());
            const Json password = list[0]["attributes"]["relationships"]["password"];
            QCOMPARE(password["object"].get<std::string>(),
                     std::string(view ? "database_password" : "null_resource"));
        }
    }

    void catalogue() {
        // Each group has a description and a map of keys, and a full permission name is the group,
        // a dot and the key: "file" with "read-content" makes file.read-content.
        const Json groups = _crew->get(QStringLiteral("/api/client/permissions"))
                                .json()["attributes"]["permissions"];
        QVERIFY(groups.contains("schedule") && groups.contains("user"));
        QVERIFY(groups["file"]["keys"].contains("read-content"));
        QVERIFY(groups["file"]["keys"]["sftp"].is_string());
        QVERIFY(groups["activity"]["description"].is_string());
    }

    // The owner adds, changes and removes a subuser by e-mail, with the panel's rules and
    // refusals for each.
    void ownerManagesSubusers_data() {
        // The stored column is compared with the answer's dumped JSON text, so the order of the
        // names and the choice between array and object both count.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("detail"); // the first error's; empty for 200
        QTest::addColumn<QString>("stored"); // the permissions as answered, for 200
        QTest::newRow("new address")
            << QByteArray(R"({"email":"new.friend@example.com","permissions":["file.read"]})")
            << 200 << ""
            << R"(["file.read","websocket.connect"])";
        QTest::newRow("unknown names dropped")
            << QByteArray(R"({"email":"new.friend@example.com",)"
                          R"("permissions":["file.read","nope.nope"]})")
            << 200 << ""
            << R"(["file.read","websocket.connect"])";
        // The names sit at positions 0, 1 and 2. Dropping the repeat at 1 leaves 0 and 2, and
        // websocket.connect is added as 3. With a gap in the positions the answer is an object
        // keyed by them and no longer an array, so a client must read both forms.
        QTest::newRow("a duplicate makes an object")
            << QByteArray(R"({"email":"new.friend@example.com",)"
                          R"("permissions":["file.read","file.read","backup.read"]})")
            << 200 << ""
            << R"({"0":"file.read","2":"backup.read","3":"websocket.connect"})";
        QTest::newRow("empty list")
            << QByteArray(R"({"email":"new.friend@example.com","permissions":[]})") << 422
            << "The permissions field is required."
            << "";
        QTest::newRow("not an address")
            << QByteArray(R"({"email":"friend","permissions":["file.read"]})") << 422
            << "The email must be a valid email address."
            << "";
        // This and the next row have valid fields and break a rule about who may be added, so they
        // get 400. The two rows before them fail field validation and get 422.
        QTest::newRow("the owner")
            << QByteArray(R"({"email":"demo@vantorhosting.com","permissions":["file.read"]})")
            << 400 << "You cannot add the server owner as a subuser for this server."
            << "";
        // This is the address of the account that init() signs in, already a subuser of kSurvival.
        QTest::newRow("already one")
            << QByteArray(R"({"email":"crew-demo@vantor.test","permissions":["file.read"]})") << 400
            << "A user with that email address is already assigned as a subuser for this "
               "server."
            << "";
    }
    void ownerManagesSubusers() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, detail);
        QFETCH(QString, stored);
        SimClient owner(_sim->url());
        QCOMPARE(owner.signIn(_sim->demoUser(), _sim->demoPassword()).status, 200);
        const QString users = serverPath(kSurvival, "/users");
        const SimReply r = owner.send("POST", users, body);
        QVERIFY2(r.status == status, r.body.constData());
        // A refusal must leave the list as it was, with the one subuser the simulator starts with.
        // After a success there are two.
        if (status != 200) {
            // The fetched column named detail hides the helper function of the same name, so the
            // helper is called with its namespace.
            QCOMPARE(QString::fromStdString(sim_panel_test::detail(r)), detail);
            QCOMPARE(int(owner.get(users).json()["data"].size()), 1);
            return;
        }
        const Json made = r.json()["attributes"];
        QCOMPARE(QString::fromStdString(made["permissions"].dump()), stored);
        QCOMPARE(made["email"].get<std::string>(), std::string("new.friend@example.com"));
        // From here on the entry is addressed by its uuid and no longer by e-mail.
        const QString uuid = QString::fromStdString(made["uuid"].get<std::string>());
        QCOMPARE(int(owner.get(users).json()["data"].size()), 2);

        // A change is a POST to the entry and replaces the whole list: file.read is gone
        // afterwards, and websocket.connect is added again.
        const SimReply changed =
            owner.send("POST", users + '/' + uuid, R"({"permissions":["backup.read"]})");
        QCOMPARE(changed.status, 200);
        QCOMPARE(QString::fromStdString(changed.json()["attributes"]["permissions"].dump()),
                 QStringLiteral(R"(["backup.read","websocket.connect"])"));
        QCOMPARE(owner.send("DELETE", users + '/' + uuid).status, 204);
        QCOMPARE(owner.get(users + '/' + uuid).status, 404);
        // Sorted newest first, the three steps come back in reverse: delete, update, create. They
        // follow each other quickly, so events with equal timestamps must keep this order too.
        const Json log = owner.get(serverPath(kSurvival, "/activity?sort=-timestamp")).json();
        QCOMPARE(log["data"][0]["attributes"]["event"].get<std::string>(),
                 std::string("server:subuser.delete"));
        QCOMPARE(log["data"][1]["attributes"]["event"].get<std::string>(),
                 std::string("server:subuser.update"));
        QCOMPARE(log["data"][2]["attributes"]["event"].get<std::string>(),
                 std::string("server:subuser.create"));
    }

    // A subuser who manages others grants only what it holds, and never touches its own entry.
    void subuserManagingOthers() {
        // The account may manage users but does not hold schedule.read, so the first request below
        // is refused and the second, which grants file.read, goes through. The two differ in that
        // one name.
        QVERIFY(_sim->setSubuser(kSurvival, crew(),
                                 {QStringLiteral("user.read"), QStringLiteral("user.create"),
                                  QStringLiteral("user.update"), QStringLiteral("file.read")}));
        const QString users = serverPath(kSurvival, "/users");
        const SimReply beyond = _crew->send(
            "POST", users, R"({"email":"x@example.com","permissions":["schedule.read"]})");
        QCOMPARE(beyond.status, 403);
        QCOMPARE(QString::fromStdString(detail(beyond)),
                 QStringLiteral("Cannot assign permissions to a subuser that your account does "
                                "not actively possess."));
        QCOMPARE(
            _crew->send("POST", users, R"({"email":"x@example.com","permissions":["file.read"]})")
                .status,
            200);
        // The test knows its own entry by user name only, so it looks the uuid up in the list. The
        // check after the loop keeps an empty uuid from turning the next paths into that of the
        // list.
        const Json list = _crew->get(users).json()["data"];
        QString own;
        for (const Json& u : list)
            if (u["attributes"]["username"].get<std::string>() == PanelSim::kSubuserUser)
                own = QString::fromStdString(u["attributes"]["uuid"].get<std::string>());
        QVERIFY(!own.isEmpty());
        // Reading and changing are refused although user.read and user.update are held, so the
        // rule about one's own entry stands above the permissions.
        QCOMPARE(_crew->get(users + '/' + own).status, 403);
        QCOMPARE(_crew->send("POST", users + '/' + own, R"({"permissions":["file.read"]})").status,
                 403);
        QCOMPARE(_crew->send("DELETE", users + '/' + own).status, 403);
    }
};

// No GUI is needed, so the generated main creates a plain QCoreApplication, which is enough for
// the event loop and the network.
QTEST_GUILESS_MAIN(TestSimSubusers)
#include "tst_sim_subusers.moc"
