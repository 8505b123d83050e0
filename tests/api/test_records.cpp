// Every record read from the panel's JSON.

#include "core/errors.h"
#include "core/json_read.h"
#include "core/models.h"

#include <QTest>

#include <string>

namespace {

// Parses sample JSON into each kind of record and compares what the getters return with the
// expected values. Tests come in pairs: a slot ending in _data fills a table, and the slot of the
// same name runs once per row, fetching the columns by name, building the record and comparing.
// The rows fix the reading rules: where the fields are looked for, what replaces an absent or null
// value, and which JSON kinds convert to text, integers, reals or flags. Rows share no state, so
// their order does not matter. plainConstructors alone works without JSON.
Json parse(const QByteArray& text) {
    return Json::parse(text.toStdString());
}

} // namespace

// Qt Test finds the private slots through the meta-object and pairs them by name, so renaming a
// test means renaming its _data slot too. Each addColumn must match a QFETCH in the partner slot
// in both name and type.
class TestRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void account_data();
    void account();
    void server_data();
    void server();
    void resources_data();
    void resources();
    void file_data();
    void file();
    void variable_data();
    void variable();
    void backup_data();
    void backup();
    void database_data();
    void database();
    void allocation_data();
    void allocation();
    void sftp_data();
    void sftp();
    void apiKey_data();
    void apiKey();
    void plainConstructors();
};

// The fields may sit inside "attributes" or directly in the object, and both forms must give the
// same account. The name is made from first_name and last_name, so "Ann" and "Lee" give "Ann Lee".
void TestRecords::account_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("name");
    QTest::newRow("wrapped") << QByteArray(R"({"object": "user", "attributes": {"email": "a@b.c",
        "username": "ann", "first_name": "Ann", "last_name": "Lee"}})")
                             << "a@b.c"
                             << "ann"
                             << "Ann Lee";
    QTest::newRow("flat") << QByteArray(R"({"email": "a@b.c", "username": "ann",
        "first_name": "Ann", "last_name": "Lee"})")
                          << "a@b.c"
                          << "ann"
                          << "Ann Lee";
    // Absent fields become empty texts, and two absent name parts leave no lone space behind.
    QTest::newRow("no name parts") << QByteArray(R"({"email": "a@b.c"})") << "a@b.c"
                                   << ""
                                   << "";
    // A null first name counts as absent, and the result is "Lee" without a leading space.
    QTest::newRow("only last name")
        << QByteArray(R"({"last_name": "Lee", "first_name": null})") << ""
        << ""
        << "Lee";
    QTest::newRow("only first name") << QByteArray(R"({"first_name": "Ann"})") << ""
                                     << ""
                                     << "Ann";
    QTest::newRow("parts padded") << QByteArray(R"({"first_name": " Ann\u00a0", "last_name": ""})")
                                  << ""
                                  << ""
                                  << "Ann";
    // A number where text is expected is turned into its digits, so 42 reads as "42", not as an
    // error or an empty text.
    QTest::newRow("number as username") << QByteArray(R"({"username": 42})") << ""
                                        << "42"
                                        << "";
}

// QCOMPARE leaves the function at the first mismatch, so a failing row reports only the first
// getter that differs.
void TestRecords::account() {
    QFETCH(QByteArray, json);
    QFETCH(QString, email);
    QFETCH(QString, username);
    QFETCH(QString, name);
    const VantorAccount account = VantorAccount::fromJson(parse(json));
    QCOMPARE(account.email(), email);
    QCOMPARE(account.username(), username);
    QCOMPARE(account.name(), name);
}

// Covers the fallback name "Server", the nested "limits" object and the conversion of its numbers.
// Limits that cannot be read as integers become 0.
void TestRecords::server_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("node");
    QTest::addColumn<qint64>("memory");
    QTest::addColumn<qint64>("disk");
    QTest::addColumn<QString>("description");
    // Shared by the next two rows, so the wrapped and the flat form are tested with identical
    // fields and must give identical records.
    const QByteArray fields = R"({"identifier": "1a2b3c4d", "name": "Survival", "node": "de-1",
        "limits": {"memory": 4096, "disk": 20480}, "description": "Main world"})";
    QTest::newRow("wrapped") << "{\"object\": \"server\", \"attributes\": " + fields + "}"
                             << "1a2b3c4d"
                             << "Survival"
                             << "de-1" << qint64(4096) << qint64(20480) << "Main world";
    QTest::newRow("flat") << fields << "1a2b3c4d"
                          << "Survival"
                          << "de-1" << qint64(4096) << qint64(20480) << "Main world";
    // Null "attributes" counts as absent: the reader falls back to the outer object and finds the
    // name "X" there.
    QTest::newRow("attributes null") << QByteArray(R"({"attributes": null, "name": "X"})") << ""
                                     << "X"
                                     << "" << qint64(0) << qint64(0) << "";
    // An empty object is a valid server. It gets the name "Server", zero limits and empty texts
    // instead of raising an error.
    QTest::newRow("empty") << QByteArray("{}") << ""
                           << "Server"
                           << "" << qint64(0) << qint64(0) << "";
    QTest::newRow("name null") << QByteArray(R"({"name": null})") << ""
                               << "Server"
                               << "" << qint64(0) << qint64(0) << "";
    // The fallback name replaces only an absent or null name. An empty text is a real value and is
    // kept.
    QTest::newRow("name empty stays") << QByteArray(R"({"name": ""})") << ""
                                      << ""
                                      << "" << qint64(0) << qint64(0) << "";
    // Null limits act as if the key were absent, while a text or a list in the same place is a
    // type error.
    QTest::newRow("limits null") << QByteArray(R"({"limits": null})") << ""
                                 << "Server"
                                 << "" << qint64(0) << qint64(0) << "";
    // Limits sent as text are converted too, and spaces around the digits are ignored: " 512 "
    // gives 512.
    QTest::newRow("limits as texts") << QByteArray(R"({"limits": {"memory": "2048",
        "disk": " 512 "}})") << ""
                                     << "Server"
                                     << "" << qint64(2048) << qint64(512) << "";
    // Reals are not converted to integers. Both 2048.5 and 1024.0 give 0, so even a real without a
    // fraction is neither rounded nor cut.
    QTest::newRow("limits as reals") << QByteArray(R"({"limits": {"memory": 2048.5,
        "disk": 1024.0}})") << ""
                                     << "Server"
                                     << "" << qint64(0) << qint64(0) << "";
    // Number texts are read with their base prefix, so "0x10" is 16. A conversion fixed to base
    // ten would fail on this text and leave 0.
    QTest::newRow("limit in hex") << QByteArray(R"({"limits": {"memory": "0x10"}})") << ""
                                  << "Server"
                                  << "" << qint64(16) << qint64(0) << "";
    // Identifiers are texts, so the number 12 becomes "12".
    QTest::newRow("numeric identifier") << QByteArray(R"({"identifier": 12})") << "12"
                                        << "Server"
                                        << "" << qint64(0) << qint64(0) << "";
    // Once "attributes" is an object, even an empty one, it is the only source. The memory limit
    // of 1 beside it is not used, and the result stays 0.
    QTest::newRow("limits outside attributes ignored")
        << QByteArray(R"({"attributes": {}, "limits": {"memory": 1}})") << ""
        << "Server"
        << "" << qint64(0) << qint64(0) << "";
}

void TestRecords::server() {
    QFETCH(QByteArray, json);
    QFETCH(QString, identifier);
    QFETCH(QString, name);
    QFETCH(QString, node);
    QFETCH(qint64, memory);
    QFETCH(qint64, disk);
    QFETCH(QString, description);
    const VantorServer server = VantorServer::fromJson(parse(json));
    QCOMPARE(server.identifier(), identifier);
    QCOMPARE(server.name(), name);
    QCOMPARE(server.node(), node);
    QCOMPARE(server.memory(), memory);
    QCOMPARE(server.disk(), disk);
    QCOMPARE(server.description(), description);
}

// Unlike the record readers, fromAnswer looks for its fields only inside "attributes". Without a
// usable value there, the state is "offline" and both figures are 0.
void TestRecords::resources_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("state");
    QTest::addColumn<qint64>("memoryBytes");
    QTest::addColumn<double>("cpu");
    QTest::newRow("full") << QByteArray(R"({"object": "stats", "attributes": {
        "current_state": "running", "is_suspended": false,
        "resources": {"memory_bytes": 536870912, "cpu_absolute": 12.25}}})")
                          << "running" << qint64(536870912) << 12.25;
    // Here null "attributes" does not lead back to the outer object; it simply yields the
    // defaults.
    QTest::newRow("attributes null")
        << QByteArray(R"({"attributes": null})") << "offline" << qint64(0) << 0.0;
    // Unlike a record, the answer itself is never read as the source.
    QTest::newRow("flat answer not read") << QByteArray(R"({"current_state": "running",
        "resources": {"memory_bytes": 5, "cpu_absolute": 1.5}})")
                                          << "offline" << qint64(0) << 0.0;
    // The state stands beside "resources", not in it, so it survives when the figures are null.
    QTest::newRow("resources null") << QByteArray(R"({"attributes": {"current_state": "starting",
        "resources": null}})") << "starting"
                                    << qint64(0) << 0.0;
    // The processor figure is read as a real and accepts number texts: "12.5" gives 12.5.
    QTest::newRow("cpu as text") << QByteArray(R"({"attributes": {"resources":
        {"cpu_absolute": "12.5"}}})")
                                 << "offline" << qint64(0) << 12.5;
    // An integer widens to a real, so 3 becomes 3.0. The opposite conversion is refused in the
    // next row.
    QTest::newRow("cpu as integer") << QByteArray(R"({"attributes": {"resources":
        {"cpu_absolute": 3}}})") << "offline"
                                    << qint64(0) << 3.0;
    // Memory is an integer field, so the real 1024.0 gives 0 although it has no fraction.
    QTest::newRow("memory as real") << QByteArray(R"({"attributes": {"resources":
        {"memory_bytes": 1024.0}}})")
                                    << "offline" << qint64(0) << 0.0;
    QTest::newRow("state null") << QByteArray(R"({"attributes": {"current_state": null}})")
                                << "offline" << qint64(0) << 0.0;
}

// QCOMPARE compares doubles with a relative tolerance, so tiny rounding differences pass, but an
// expected 0.0 matches only an exact zero.
void TestRecords::resources() {
    QFETCH(QByteArray, json);
    QFETCH(QString, state);
    QFETCH(qint64, memoryBytes);
    QFETCH(double, cpu);
    const VantorResources resources = VantorResources::fromAnswer(parse(json));
    QCOMPARE(resources.state(), state);
    QCOMPARE(resources.memoryBytes(), memoryBytes);
    QCOMPARE(resources.cpu(), cpu);
}

// The file flag is strict: only the JSON value true makes an entry a file. Any doubtful value in
// these rows gives false, so the entry is treated as not being a file.
void TestRecords::file_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("isFile");
    QTest::newRow("file") << QByteArray(R"({"object": "file_object", "attributes": {
        "name": "server.properties", "size": 1234, "is_file": true}})")
                          << "server.properties" << qint64(1234) << true;
    // A folder keeps the size that was sent; 4096 is not reset to 0 because is_file is false.
    QTest::newRow("folder") << QByteArray(R"({"name": "world", "size": 4096, "is_file": false})")
                            << "world" << qint64(4096) << false;
    // The text "true" is not a JSON boolean, so the flag stays false. Numbers and texts convert
    // for other fields, but not for flags.
    QTest::newRow("is_file text true")
        << QByteArray(R"({"name": "a", "is_file": "true"})") << "a" << qint64(0) << false;
    QTest::newRow("is_file one") << QByteArray(R"({"name": "a", "is_file": 1})") << "a" << qint64(0)
                                 << false;
    QTest::newRow("is_file missing") << QByteArray(R"({"name": "a"})") << "a" << qint64(0) << false;
    // The size converts from text, "77" to 77. The absent name stays empty, as files have no
    // fallback name like the one servers have.
    QTest::newRow("size as text") << QByteArray(R"({"size": "77"})") << "" << qint64(77) << false;
}

void TestRecords::file() {
    QFETCH(QByteArray, json);
    QFETCH(QString, name);
    QFETCH(qint64, size);
    QFETCH(bool, isFile);
    const VantorFile file = VantorFile::fromJson(parse(json));
    QCOMPARE(file.name(), name);
    QCOMPARE(file.size(), size);
    QCOMPARE(file.isFile(), isFile);
}

// Two fields have a second source: the name falls back to env_variable, and the value to
// default_value. The editable flag starts from true, the reverse of the file flag, and only a JSON
// false turns it off.
void TestRecords::variable_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("envVariable");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("editable");
    // With both values present, server_value wins, so the result is "25570" and not the default
    // "25565". This is also the one row where the variable is not editable.
    QTest::newRow("full") << QByteArray(R"({"object": "egg_variable", "attributes": {
        "name": "Server Port", "description": "Port to bind", "env_variable": "SERVER_PORT",
        "default_value": "25565", "server_value": "25570", "is_editable": false}})")
                          << "Server Port"
                          << "Port to bind"
                          << "SERVER_PORT"
                          << "25570" << false;
    // The environment name fills both getters: it is the variable's own key and also stands in for
    // the absent name.
    QTest::newRow("name missing") << QByteArray(R"({"env_variable": "MAX_PLAYERS"})")
                                  << "MAX_PLAYERS"
                                  << ""
                                  << "MAX_PLAYERS"
                                  << "" << true;
    QTest::newRow("name null") << QByteArray(R"({"name": null, "env_variable": "MOTD"})") << "MOTD"
                               << ""
                               << "MOTD"
                               << "" << true;
    // An empty name is kept, so env_variable steps in only for an absent or null name.
    QTest::newRow("name empty") << QByteArray(R"({"name": "", "env_variable": "MOTD"})") << ""
                                << ""
                                << "MOTD"
                                << "" << true;
    // A null server_value means that no value was set, so the default "25565" is shown.
    QTest::newRow("server value null") << QByteArray(R"({"server_value": null,
        "default_value": "25565"})") << ""
                                       << ""
                                       << ""
                                       << "25565" << true;
    // An empty server_value is a value of its own and hides the default. Testing for emptiness
    // instead of null would wrongly bring "25565" back.
    QTest::newRow("server value empty") << QByteArray(R"({"server_value": "",
        "default_value": "25565"})") << ""
                                        << ""
                                        << ""
                                        << "" << true;
    // The fallback value goes through the same text conversion, so the integer 20 becomes "20".
    QTest::newRow("default only integer") << QByteArray(R"({"default_value": 20})") << ""
                                          << ""
                                          << ""
                                          << "20" << true;
    QTest::newRow("editable null") << QByteArray(R"({"is_editable": null})") << ""
                                   << ""
                                   << ""
                                   << "" << true;
    // Only the JSON boolean false locks a variable. The text "false" here and the number 0 in the
    // next row both leave it editable.
    QTest::newRow("editable text false") << QByteArray(R"({"is_editable": "false"})") << ""
                                         << ""
                                         << ""
                                         << "" << true;
    QTest::newRow("editable zero") << QByteArray(R"({"is_editable": 0})") << ""
                                   << ""
                                   << ""
                                   << "" << true;
    QTest::newRow("editable true") << QByteArray(R"({"is_editable": true})") << ""
                                   << ""
                                   << ""
                                   << "" << true;
}

void TestRecords::variable() {
    QFETCH(QByteArray, json);
    QFETCH(QString, name);
    QFETCH(QString, description);
    QFETCH(QString, envVariable);
    QFETCH(QString, value);
    QFETCH(bool, editable);
    const VantorVariable variable = VantorVariable::fromJson(parse(json));
    QCOMPARE(variable.name(), name);
    QCOMPARE(variable.description(), description);
    QCOMPARE(variable.envVariable(), envVariable);
    QCOMPARE(variable.value(), value);
    QCOMPARE(variable.editable(), editable);
}

// Two flags are derived. A backup is completed once completed_at holds something other than null,
// and failed only when it is completed and is_successful is exactly false. Reading is_successful
// alone would show a running backup as failed.
void TestRecords::backup_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<bool>("completed");
    QTest::addColumn<bool>("failed");
    // No is_successful is given here, and the finished backup does not count as failed.
    QTest::newRow("completed") << QByteArray(R"({"object": "backup", "attributes": {
        "uuid": "9a8b", "name": "Nightly", "bytes": 1048576,
        "completed_at": "2024-05-01T02:00:00+00:00"}})")
                               << "9a8b"
                               << "Nightly" << qint64(1048576) << true << false;
    // The panel keeps "is_successful" false until the node reports the end.
    QTest::newRow("running, not yet successful")
        << QByteArray(R"({"attributes": {"is_successful": false, "completed_at": null}})") << ""
        << "Backup" << qint64(0) << false << false;
    // Differs from the running backup only in having an end time, which turns the same false
    // is_successful into a failure. Completed therefore means ended, not succeeded: both flags are
    // true.
    QTest::newRow("failed") << QByteArray(R"({"attributes": {"is_successful": false,
        "completed_at": "2024-05-01T02:00:12+00:00"}})")
                            << ""
                            << "Backup" << qint64(0) << true << true;
    QTest::newRow("successful") << QByteArray(R"({"attributes": {"is_successful": true,
        "completed_at": "2024-05-01T02:00:12+00:00"}})")
                                << ""
                                << "Backup" << qint64(0) << true << false;
    // Only an explicit false marks a failure. The end time "x" shows that its text is not checked
    // as a date.
    QTest::newRow("is_successful null counts as success")
        << QByteArray(R"({"is_successful": null, "completed_at": "x"})") << ""
        << "Backup" << qint64(0) << true << false;
    QTest::newRow("completed_at missing") << QByteArray(R"({"uuid": "x"})") << "x"
                                          << "Backup" << qint64(0) << false << false;
    QTest::newRow("completed_at null") << QByteArray(R"({"completed_at": null})") << ""
                                       << "Backup" << qint64(0) << false << false;
    // The test for completion is presence, not content: an empty text still counts as an end time.
    QTest::newRow("completed_at empty text") << QByteArray(R"({"completed_at": ""})") << ""
                                             << "Backup" << qint64(0) << true << false;
    // Even false counts as an end time, because it is not null. A check by truthiness would give
    // the wrong answer here.
    QTest::newRow("completed_at false") << QByteArray(R"({"completed_at": false})") << ""
                                        << "Backup" << qint64(0) << true << false;
    // As with servers, the fallback name "Backup" does not replace an empty name.
    QTest::newRow("name empty stays") << QByteArray(R"({"name": ""})") << ""
                                      << "" << qint64(0) << false << false;
    // The integer rule applies to sizes too: 10.5 gives 0, not 10.
    QTest::newRow("bytes as real") << QByteArray(R"({"bytes": 10.5})") << ""
                                   << "Backup" << qint64(0) << false << false;
}

void TestRecords::backup() {
    QFETCH(QByteArray, json);
    QFETCH(QString, uuid);
    QFETCH(QString, name);
    QFETCH(qint64, bytes);
    QFETCH(bool, completed);
    QFETCH(bool, failed);
    const VantorBackup backup = VantorBackup::fromJson(parse(json));
    QCOMPARE(backup.uuid(), uuid);
    QCOMPARE(backup.name(), name);
    QCOMPARE(backup.bytes(), bytes);
    QCOMPARE(backup.completed(), completed);
    QCOMPARE(backup.failed(), failed);
}

// The password has two possible places. In a wrapped record the one nested under relationships,
// password, attributes comes first, and the record's own "password" is the fallback. The port is
// kept as text here, while allocations hold theirs as a number.
void TestRecords::database_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("password");
    // Both passwords are present, and the nested "s3cret" beats "outer". The host object is split
    // into its address and its port, with 3306 turned into "3306".
    QTest::newRow("wrapped with relationship")
        << QByteArray(R"({"object": "server_database", "attributes": {"id": "bEY4yAD5",
        "host": {"address": "10.0.0.5", "port": 3306}, "name": "s1_main", "username": "u1_x",
        "password": "outer", "relationships": {"password": {"object": "database_password",
        "attributes": {"password": "s3cret"}}}}})")
        << "bEY4yAD5"
        << "s1_main"
        << "u1_x"
        << "10.0.0.5"
        << "3306"
        << "s3cret";
    // Without "relationships" the reader uses the password in the record itself.
    QTest::newRow("no relationship, source password")
        << QByteArray(R"({"attributes": {"id": "a", "password": "plain"}})") << "a"
        << ""
        << ""
        << ""
        << ""
        << "plain";
    QTest::newRow("neither") << QByteArray(R"({"attributes": {"id": "a"}})") << "a"
                             << ""
                             << ""
                             << ""
                             << ""
                             << "";
    // A flat object never looks for the relationship.
    QTest::newRow("flat ignores relationship")
        << QByteArray(R"({"id": "a", "password": "flat", "relationships": {"password":
        {"attributes": {"password": "inner"}}}})")
        << "a"
        << ""
        << ""
        << ""
        << ""
        << "flat";
    // Relationships are not examined in a flat record, so even a text there passes unnoticed. The
    // same text inside "attributes" raises a type error.
    QTest::newRow("flat with broken relationship")
        << QByteArray(R"({"password": "flat", "relationships": "nonsense"})") << ""
        << ""
        << ""
        << ""
        << ""
        << "flat";
    // The whole path exists but ends in null, which counts as no password, so "outer" is used.
    QTest::newRow("relationship password null")
        << QByteArray(R"({"attributes": {"password": "outer", "relationships": {"password":
        {"attributes": {"password": null}}}}})")
        << ""
        << ""
        << ""
        << ""
        << ""
        << "outer";
    // Null at a step on the way ends the search quietly and also leads to "outer". Other wrong
    // kinds at that step are type errors.
    QTest::newRow("relationship steps null")
        << QByteArray(R"({"attributes": {"password": "outer", "relationships": {"password":
        null}}})")
        << ""
        << ""
        << ""
        << ""
        << ""
        << "outer";
    // An empty nested password is still a value and hides "outer". The fallback depends on null or
    // absence, not on emptiness.
    QTest::newRow("relationship password empty text wins")
        << QByteArray(R"({"attributes": {"password": "outer", "relationships": {"password":
        {"attributes": {"password": ""}}}}})")
        << ""
        << ""
        << ""
        << ""
        << ""
        << "";
    // A password made of digits may arrive as a number and has to come out as the text "1234".
    QTest::newRow("numeric password") << QByteArray(R"({"password": 1234})") << ""
                                      << ""
                                      << ""
                                      << ""
                                      << ""
                                      << "1234";
    // A null host leaves address and port empty without disturbing the other fields.
    QTest::newRow("host null") << QByteArray(R"({"host": null, "name": "db"})") << ""
                               << "db"
                               << ""
                               << ""
                               << ""
                               << "";
    // The port may already be text. The absent address stays empty and does not affect it.
    QTest::newRow("port as text") << QByteArray(R"({"host": {"port": "3307"}})") << ""
                                  << ""
                                  << ""
                                  << ""
                                  << "3307"
                                  << "";
}

void TestRecords::database() {
    QFETCH(QByteArray, json);
    QFETCH(QString, id);
    QFETCH(QString, name);
    QFETCH(QString, username);
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, password);
    const VantorDatabase database = VantorDatabase::fromJson(parse(json));
    QCOMPARE(database.id(), id);
    QCOMPARE(database.name(), name);
    QCOMPARE(database.username(), username);
    QCOMPARE(database.host(), host);
    QCOMPARE(database.port(), port);
    QCOMPARE(database.password(), password);
}

// Here id and port are integers, with 0 when they cannot be read, and the default flag follows the
// same strict rule as the file flag.
void TestRecords::allocation_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<qint64>("id");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<qint64>("port");
    QTest::addColumn<QString>("notes");
    QTest::addColumn<bool>("isDefault");
    QTest::newRow("primary") << QByteArray(R"({"object": "allocation", "attributes": {"id": 14,
        "ip": "203.0.113.7", "ip_alias": null, "port": 25565, "notes": "game",
        "is_default": true}})")
                             << qint64(14) << "203.0.113.7" << qint64(25565) << "game" << true;
    // The number 1 does not count as true, so the allocation is not the default one.
    QTest::newRow("is_default one") << QByteArray(R"({"id": 2, "is_default": 1})") << qint64(2)
                                    << "" << qint64(0) << "" << false;
    QTest::newRow("is_default text")
        << QByteArray(R"({"is_default": "true"})") << qint64(0) << "" << qint64(0) << "" << false;
    // Null notes become an empty text, and the port converts from the text "25566" to a number.
    QTest::newRow("notes null") << QByteArray(R"({"notes": null, "port": "25566"})") << qint64(0)
                                << "" << qint64(25566) << "" << false;
    // The real 3.0 is not accepted as an id and gives 0.
    QTest::newRow("id as real") << QByteArray(R"({"id": 3.0})") << qint64(0) << "" << qint64(0)
                                << "" << false;
}

void TestRecords::allocation() {
    QFETCH(QByteArray, json);
    QFETCH(qint64, id);
    QFETCH(QString, ip);
    QFETCH(qint64, port);
    QFETCH(QString, notes);
    QFETCH(bool, isDefault);
    const VantorAllocation allocation = VantorAllocation::fromJson(parse(json));
    QCOMPARE(allocation.id(), id);
    QCOMPARE(allocation.ip(), ip);
    QCOMPARE(allocation.port(), port);
    QCOMPARE(allocation.notes(), notes);
    QCOMPARE(allocation.isDefault(), isDefault);
}

// The address and port come from "sftp_details" inside "attributes". The port has its own
// fallback, 2022, which replaces every value that cannot be read as an integer; a plain 0 would be
// of no use for connecting.
void TestRecords::sftp_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<qint64>("port");
    QTest::newRow("full") << QByteArray(R"({"object": "server", "attributes": {"name": "x",
        "sftp_details": {"ip": "sftp.example.net", "port": 2222}}})")
                          << "sftp.example.net" << qint64(2222);
    QTest::newRow("port missing") << QByteArray(R"({"attributes": {"sftp_details":
        {"ip": "h"}}})") << "h" << qint64(2022);
    QTest::newRow("port null") << QByteArray(R"({"attributes": {"sftp_details": {"port": null}}})")
                               << "" << qint64(2022);
    // Text that is not a number gives the fallback port instead of an error.
    QTest::newRow("port letters") << QByteArray(R"({"attributes": {"sftp_details":
        {"port": "abc"}}})") << "" << qint64(2022);
    // A real is not cut to 2222; it is refused as an integer, so the result is 2022.
    QTest::newRow("port fraction") << QByteArray(R"({"attributes": {"sftp_details":
        {"port": 2222.5}}})") << "" << qint64(2022);
    // A text holding an integer is accepted, so here 2222 is kept and the fallback is not used.
    QTest::newRow("port text") << QByteArray(R"({"attributes": {"sftp_details":
        {"port": "2222"}}})") << ""
                               << qint64(2222);
    // Null details count as absent: the address is empty and the port is 2022.
    QTest::newRow("details null") << QByteArray(R"({"attributes": {"sftp_details": null}})") << ""
                                  << qint64(2022);
    // As with resources, the outer object is not a source. The port 1 beside the missing
    // "attributes" is not read, and the result is 2022.
    QTest::newRow("attributes missing") << QByteArray(R"({"sftp_details": {"ip": "h",
        "port": 1}})") << "" << qint64(2022);
}

void TestRecords::sftp() {
    QFETCH(QByteArray, json);
    QFETCH(QString, ip);
    QFETCH(qint64, port);
    const VantorSftp sftp = VantorSftp::fromAnswer(parse(json));
    QCOMPARE(sftp.ip(), ip);
    QCOMPARE(sftp.port(), port);
}

// The token is optional, so hasToken separates no token from an empty one. A token in the record's
// own fields comes first; otherwise the identifier followed by secret_token from "meta" forms it.
// A key without either has no token.
void TestRecords::apiKey_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("hasToken");
    QTest::addColumn<QString>("token");
    QTest::newRow("listed") << QByteArray(R"({"object": "api_key", "attributes": {
        "identifier": "wWXYZabc", "description": "CI", "allowed_ips": []}})")
                            << "wWXYZabc"
                            << "CI" << false << "";
    // A "token" beside "attributes" is not read, and the empty "meta" offers no secret, so the key
    // has none.
    QTest::newRow("created") << QByteArray(R"({"object": "api_key", "attributes": {
        "identifier": "k1", "description": "d"}, "meta": {}, "token": "outside"})")
                             << "k1"
                             << "d" << false << "";
    QTest::newRow("token inside") << QByteArray(R"({"attributes": {"identifier": "k1",
        "token": "ptlc_abc"}})") << "k1"
                                  << "" << true << "ptlc_abc";
    // Null means no token at all, not an empty one.
    QTest::newRow("token null") << QByteArray(R"({"token": null})") << ""
                                << "" << false << "";
    // A number counts as a token and is turned into the text "123456".
    QTest::newRow("token integer") << QByteArray(R"({"token": 123456})") << ""
                                   << "" << true << "123456";
    // An empty text is present, so the optional is set and holds an empty token. Compare the null
    // row above, where it is not set.
    QTest::newRow("token empty text") << QByteArray(R"({"token": ""})") << ""
                                      << "" << true << "";
    // The common panel's answer to a creation: the secret beside the record, never in it.
    QTest::newRow("secret in meta")
        << QByteArray(R"({"object": "api_key", "attributes": {
        "identifier": "vhkAbCdEfGhIjKlM", "description": "CI"},
        "meta": {"secret_token": "s3cr3tS3cr3tS3cr3tS3cr3tS3cr3t00"}})")
        << "vhkAbCdEfGhIjKlM"
        << "CI" << true << "vhkAbCdEfGhIjKlMs3cr3tS3cr3tS3cr3tS3cr3tS3cr3t00";
    // The token in the record is already complete and is taken as it is. The result is "whole",
    // not "k1part".
    QTest::newRow("token inside wins over meta") << QByteArray(R"({"attributes": {
        "identifier": "k1", "token": "whole"}, "meta": {"secret_token": "part"}})")
                                                 << "k1"
                                                 << "" << true << "whole";
    // A null secret must not produce a token made of the identifier "k1" alone.
    QTest::newRow("meta without a secret") << QByteArray(R"({"attributes": {"identifier": "k1"},
        "meta": {"secret_token": null}})") << "k1"
                                           << "" << false << "";
    // A "meta" of the wrong kind is passed over, unlike "attributes", where a text is a type
    // error. The key itself is still read.
    QTest::newRow("meta not an object") << QByteArray(R"({"attributes": {"identifier": "k1"},
        "meta": "secret_token"})") << "k1"
                                        << "" << false << "";
    // A flat record has no envelope: its own "meta" is still beside the fields.
    QTest::newRow("flat with meta") << QByteArray(R"({"identifier": "k2",
        "meta": {"secret_token": "abc"}})")
                                    << "k2"
                                    << "" << true << "k2abc";
}

// Checks that a token is present before looking at its text.
void TestRecords::apiKey() {
    QFETCH(QByteArray, json);
    QFETCH(QString, identifier);
    QFETCH(QString, description);
    QFETCH(bool, hasToken);
    QFETCH(QString, token);
    const VantorApiKey key = VantorApiKey::fromJson(parse(json));
    QCOMPARE(key.identifier(), identifier);
    QCOMPARE(key.description(), description);
    QCOMPARE(key.token().has_value(), hasToken);
    // Dereferencing an empty optional is undefined behaviour. The comparison above returns on a
    // mismatch, so this branch is entered only when a token is really there; rows without one
    // leave their token column unused.
    if (hasToken)
        QCOMPARE(*key.token(), token);
}

// Builds the two fromAnswer types directly from values. The arguments are state, memory and
// processor figure, then address and port, and each getter must return what was passed in.
void TestRecords::plainConstructors() {
    const VantorResources resources(QStringLiteral("running"), 42, 1.5);
    QCOMPARE(resources.state(), QStringLiteral("running"));
    QCOMPARE(resources.memoryBytes(), 42);
    QCOMPARE(resources.cpu(), 1.5);
    // The port 2200 differs from the fallback 2022, so a constructor that dropped its argument in
    // favour of the fallback would be noticed.
    const VantorSftp sftp(QStringLiteral("h"), 2200);
    QCOMPARE(sftp.ip(), QStringLiteral("h"));
    QCOMPARE(sftp.port(), 2200);
}

// Runs the slots under a QCoreApplication, so no display is needed. The .moc include that follows
// is required because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_GUILESS_MAIN(TestRecords)
#include "test_records.moc"
