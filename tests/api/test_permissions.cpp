// A server record's permissions, in every form panels answer them.

#include "core/permissions.h"

#include <QTest>

using Json = nlohmann::ordered_json;

// Parses a server answer, builds VantorPermissions from it and asks about ownership and single
// permissions. A row names both what must be allowed and what must be refused, because a check of
// the allowed names alone would pass for a record that allows everything.
class TestPermissions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fromRecord_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("owner");
        QTest::addColumn<QStringList>("allowed");
        QTest::addColumn<QStringList>("refused");
        // Names from several areas, used by the rows where everything is open; none of them
        // appears in those rows' answers.
        const QStringList some{"file.read", "schedule.read", "activity.read", "control.stop"};
        QTest::newRow("owner")
            << QByteArray(R"({"meta":{"is_server_owner":true,"user_permissions":["*"]}})") << true
            << some << QStringList{};
        // The star opens every name in the list but does not make the user the owner; the two are
        // read from separate fields.
        QTest::newRow("admin, not the owner")
            << QByteArray(R"({"meta":{"is_server_owner":false,"user_permissions":["*"]}})") << false
            << some << QStringList{};
        // Names match whole: file.read does not bring file.read-content with it. Asking for the
        // star itself is refused as well, since this list does not hold it.
        QTest::newRow("subuser list")
            << QByteArray(R"({"meta":{"is_server_owner":false,)"
                          R"("user_permissions":["websocket.connect","file.read"]}})")
            << false << QStringList{"file.read", "websocket.connect"}
            << QStringList{"file.read-content", "schedule.read", "activity.read", "*"};
        // A duplicate stored by the panel turns the list into an object keyed by position.
        QTest::newRow("subuser object form")
            << QByteArray(R"({"meta":{"is_server_owner":false,)"
                          R"("user_permissions":{"0":"schedule.read","2":"websocket.connect"}}})")
            << false << QStringList{"schedule.read", "websocket.connect"}
            << QStringList{"schedule.update", "activity.read"};
        // An empty list is a real answer that grants nothing, unlike a missing meta, which leaves
        // everything open.
        QTest::newRow("empty list")
            << QByteArray(R"({"meta":{"is_server_owner":false,"user_permissions":[]}})") << false
            << QStringList{} << QStringList{"websocket.connect", "file.read"};
        // Null, the number 3 and the object are passed over, and the valid name after them still
        // counts. The number is not turned into the text "3", which stays refused.
        QTest::newRow("odd items skipped")
            << QByteArray(R"({"meta":{"is_server_owner":false,)"
                          R"("user_permissions":[null,3,{"a":1},"file.read"]}})")
            << false << QStringList{"file.read"} << QStringList{"3", "schedule.read"};
        // Without the meta the panel's refusals remain the guard: nothing is closed on a guess.
        QTest::newRow("no meta") << QByteArray(R"({"object":"server","attributes":{}})") << true
                                 << some << QStringList{};
        QTest::newRow("meta not an object")
            << QByteArray(R"({"meta":"x"})") << true << some << QStringList{};
        QTest::newRow("not an object") << QByteArray("[1,2]") << true << some << QStringList{};
        // The meta is there and says who the user is not, so a list of the wrong type grants
        // nothing, not even the one name it spells.
        QTest::newRow("subuser without a list")
            << QByteArray(R"({"meta":{"is_server_owner":false,"user_permissions":"file.read"}})")
            << false << QStringList{} << QStringList{"file.read"};
    }
    void fromRecord() {
        QFETCH(QByteArray, answer);
        QFETCH(bool, owner);
        QFETCH(QStringList, allowed);
        QFETCH(QStringList, refused);
        const VantorPermissions p =
            VantorPermissions::fromRecord(Json::parse(answer.toStdString()));
        QCOMPARE(p.owner(), owner);
        for (const QString& name : allowed)
            QVERIFY2(p.allows(name), qPrintable(name));
        // The refused names are checked on the same object, so a permission granted too widely
        // fails with its name in the message.
        for (const QString& name : refused)
            QVERIFY2(!p.allows(name), qPrintable(name));
    }
};

QTEST_GUILESS_MAIN(TestPermissions)
#include "test_permissions.moc"
