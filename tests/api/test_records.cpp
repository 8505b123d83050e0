// The reading rules and every record read from the panel's JSON.

#include "core/errors.h"
#include "core/json_read.h"
#include "core/models.h"

#include <QTest>

#include <limits>
#include <string>

namespace {

Json parse(const QByteArray& text) {
    return Json::parse(text.toStdString());
}

// {"k": value}, or {} when the value text is empty (the key is missing).
Json holder(const QByteArray& value) {
    return value.isEmpty() ? Json::object() : parse("{\"k\":" + value + "}");
}

void readAs(const QString& record, const Json& json) {
    if (record == u"account")
        VantorAccount::fromJson(json);
    else if (record == u"server")
        VantorServer::fromJson(json);
    else if (record == u"resources")
        VantorResources::fromAnswer(json);
    else if (record == u"file")
        VantorFile::fromJson(json);
    else if (record == u"variable")
        VantorVariable::fromJson(json);
    else if (record == u"backup")
        VantorBackup::fromJson(json);
    else if (record == u"database")
        VantorDatabase::fromJson(json);
    else if (record == u"allocation")
        VantorAllocation::fromJson(json);
    else if (record == u"sftp")
        VantorSftp::fromAnswer(json);
    else if (record == u"apikey")
        VantorApiKey::fromJson(json);
    else
        QFAIL("unknown record");
}

constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

} // namespace

class TestRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void trimWhite_data();
    void trimWhite();
    void textForm_data();
    void textForm();
    void textFormOfDeepList();
    void integerRule_data();
    void integerRule();
    void realRule_data();
    void realRule();
    void flagRules_data();
    void flagRules();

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

    void typeErrors_data();
    void typeErrors();
    void typeErrorMessage();
};

void TestRecords::trimWhite_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("ascii") << QStringLiteral(" \t\n\v\f\rx y\r\n ") << QStringLiteral("x y");
    QTest::newRow("only white") << QStringLiteral(" \u3000\uFEFF ") << QString();
    // Every non-ASCII member of the set, on both ends.
    const QString unicode = QStringLiteral(
        "\u0085\u00A0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200A"
        "\u2028\u2029\u202F\u205F\u3000\uFEFF");
    QTest::newRow("unicode set") << unicode + QStringLiteral("a") + unicode << QStringLiteral("a");
    // Look-alikes that are not white space stay.
    QTest::newRow("zero width space")
        << QStringLiteral("\u200Ba\u200B") << QStringLiteral("\u200Ba\u200B");
    QTest::newRow("unit separator")
        << QStringLiteral("\u001Fa\u001C") << QStringLiteral("\u001Fa\u001C");
    QTest::newRow("mongolian vowel separator")
        << QStringLiteral("\u180Ea") << QStringLiteral("\u180Ea");
    QTest::newRow("inner white kept")
        << QStringLiteral("\u00A0a \u3000b\u00A0") << QStringLiteral("a \u3000b");
}

void TestRecords::trimWhite() {
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(::trimWhite(input), expected);
}

void TestRecords::textForm_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected");
    QTest::newRow("text") << QByteArray(R"("abc")") << QStringLiteral("abc");
    QTest::newRow("utf-8 text") << QByteArray(R"("gr\u00fc\u00dfe \ud83d\ude00")")
                                << QStringLiteral("grüße \U0001F600");
    QTest::newRow("empty text") << QByteArray(R"("")") << QString();
    QTest::newRow("integer") << QByteArray("2048") << QStringLiteral("2048");
    QTest::newRow("negative integer") << QByteArray("-17") << QStringLiteral("-17");
    QTest::newRow("largest unsigned")
        << QByteArray("18446744073709551615") << QStringLiteral("18446744073709551615");
    QTest::newRow("real with zero fraction") << QByteArray("5.0") << QStringLiteral("5.0");
    QTest::newRow("real 1024.0") << QByteArray("1024.0") << QStringLiteral("1024.0");
    QTest::newRow("real") << QByteArray("2.5") << QStringLiteral("2.5");
    QTest::newRow("shortest round trip") << QByteArray("0.1") << QStringLiteral("0.1");
    QTest::newRow("negative real") << QByteArray("-0.0") << QStringLiteral("-0.0");
    QTest::newRow("exponent") << QByteArray("1e100") << QStringLiteral("1e+100");
    QTest::newRow("small exponent") << QByteArray("1.5e-7") << QStringLiteral("1.5e-07");
    QTest::newRow("integer as exponent") << QByteArray("2E3") << QStringLiteral("2000.0");
    QTest::newRow("true") << QByteArray("true") << QStringLiteral("true");
    QTest::newRow("false") << QByteArray("false") << QStringLiteral("false");
    QTest::newRow("list") << QByteArray(R"([1, "a"])") << QStringLiteral(R"([1,"a"])");
    QTest::newRow("object keeps order")
        << QByteArray(R"({"b": 1, "a": 2})") << QStringLiteral(R"({"b":1,"a":2})");
}

void TestRecords::textForm() {
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    QCOMPARE(json_read::textForm(parse(json)), expected);
    // A text field shows the same form.
    QCOMPARE(json_read::text(holder(json), "k", QStringLiteral("default")), expected);
}

void TestRecords::textFormOfDeepList() {
    // A hostile answer must not exhaust the stack when its value is turned into text.
    const int depth = 200000;
    const std::string text = std::string(depth, '[') + std::string(depth, ']');
    Json value = Json::parse(text);
    const QString form = json_read::textForm(value);
    QVERIFY(!form.isEmpty());
    QVERIFY(form.size() < 1000);
    Json object = Json::object();
    object["memory"] = std::move(value);
    QCOMPARE(json_read::integer(object, "memory", 9), 9);
}

void TestRecords::integerRule_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("missing") << QByteArray() << qint64(7);
    QTest::newRow("null") << QByteArray("null") << qint64(7);
    QTest::newRow("integer") << QByteArray("2048") << qint64(2048);
    QTest::newRow("zero") << QByteArray("0") << qint64(0);
    QTest::newRow("negative integer") << QByteArray("-12") << qint64(-12);
    QTest::newRow("text") << QByteArray(R"("2048")") << qint64(2048);
    QTest::newRow("text with spaces") << QByteArray(R"("  512  ")") << qint64(512);
    QTest::newRow("text with unicode white")
        << QByteArray(R"("\ufeff\u00a0512\u3000\u2028")") << qint64(512);
    QTest::newRow("ascii controls") << QByteArray(R"("\t\n\u000b\f\r12\r\n")") << qint64(12);
    QTest::newRow("plus") << QByteArray(R"("+5")") << qint64(5);
    QTest::newRow("minus") << QByteArray(R"("-5")") << qint64(-5);
    QTest::newRow("leading zeros") << QByteArray(R"("007")") << qint64(7);
    QTest::newRow("hex") << QByteArray(R"("0x10")") << qint64(16);
    QTest::newRow("hex upper") << QByteArray(R"("0X1f")") << qint64(31);
    QTest::newRow("hex digits upper") << QByteArray(R"("0xFF")") << qint64(255);
    QTest::newRow("negative hex") << QByteArray(R"("-0x10")") << qint64(-16);
    QTest::newRow("signed hex") << QByteArray(R"("+0x10")") << qint64(16);
    QTest::newRow("real") << QByteArray("2048.5") << qint64(7);
    QTest::newRow("real with zero fraction") << QByteArray("1024.0") << qint64(7);
    QTest::newRow("real exponent") << QByteArray("1e3") << qint64(7);
    QTest::newRow("text of real") << QByteArray(R"("1024.0")") << qint64(7);
    QTest::newRow("text exponent") << QByteArray(R"("1e3")") << qint64(7);
    QTest::newRow("empty text") << QByteArray(R"("")") << qint64(7);
    QTest::newRow("white only") << QByteArray(R"("   ")") << qint64(7);
    QTest::newRow("letters") << QByteArray(R"("abc")") << qint64(7);
    QTest::newRow("digits then letters") << QByteArray(R"("12abc")") << qint64(7);
    QTest::newRow("inner space") << QByteArray(R"("1 2")") << qint64(7);
    QTest::newRow("space after sign") << QByteArray(R"("- 5")") << qint64(7);
    QTest::newRow("sign only") << QByteArray(R"("+")") << qint64(7);
    QTest::newRow("two signs") << QByteArray(R"("--5")") << qint64(7);
    QTest::newRow("hex prefix only") << QByteArray(R"("0x")") << qint64(7);
    QTest::newRow("bad hex digit") << QByteArray(R"("0x1g")") << qint64(7);
    QTest::newRow("hex without 0") << QByteArray(R"("x10")") << qint64(7);
    QTest::newRow("underscore") << QByteArray(R"("1_000")") << qint64(7);
    QTest::newRow("fullwidth digit") << QByteArray(R"("\uff19")") << qint64(7);
    QTest::newRow("arabic-indic digit") << QByteArray(R"("\u0663")") << qint64(7);
    QTest::newRow("boolean") << QByteArray("true") << qint64(7);
    QTest::newRow("text true") << QByteArray(R"("true")") << qint64(7);
    QTest::newRow("list") << QByteArray("[1]") << qint64(7);
    QTest::newRow("object") << QByteArray(R"({"a": 1})") << qint64(7);
    QTest::newRow("largest") << QByteArray(R"("9223372036854775807")") << kMax;
    QTest::newRow("smallest") << QByteArray(R"("-9223372036854775808")") << kMin;
    QTest::newRow("largest integer") << QByteArray("9223372036854775807") << kMax;
    QTest::newRow("smallest integer") << QByteArray("-9223372036854775808") << kMin;
    QTest::newRow("above range") << QByteArray(R"("9223372036854775808")") << qint64(7);
    QTest::newRow("below range") << QByteArray(R"("-9223372036854775809")") << qint64(7);
    QTest::newRow("above range integer") << QByteArray("9223372036854775808") << qint64(7);
    QTest::newRow("far above range") << QByteArray(R"("99999999999999999999999")") << qint64(7);
    QTest::newRow("largest hex") << QByteArray(R"("0x7fffffffffffffff")") << kMax;
    QTest::newRow("smallest hex") << QByteArray(R"("-0x8000000000000000")") << kMin;
    QTest::newRow("hex above range") << QByteArray(R"("0x8000000000000000")") << qint64(7);
    QTest::newRow("hex far above range") << QByteArray(R"("0x1ffffffffffffffff")") << qint64(7);
}

void TestRecords::integerRule() {
    QFETCH(QByteArray, json);
    QFETCH(qint64, expected);
    QCOMPARE(json_read::integer(holder(json), "k", 7), expected);
}

void TestRecords::realRule_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<double>("expected");
    QTest::newRow("missing") << QByteArray() << 0.0;
    QTest::newRow("null") << QByteArray("null") << 0.0;
    QTest::newRow("real") << QByteArray("12.5") << 12.5;
    QTest::newRow("integer") << QByteArray("3") << 3.0;
    QTest::newRow("negative integer") << QByteArray("-3") << -3.0;
    QTest::newRow("text") << QByteArray(R"("12.5")") << 12.5;
    QTest::newRow("text with white") << QByteArray(R"(" \u00a012.5\n")") << 12.5;
    QTest::newRow("text integer") << QByteArray(R"("7")") << 7.0;
    QTest::newRow("signed exponent") << QByteArray(R"("-1.5E+2")") << -150.0;
    QTest::newRow("plus sign") << QByteArray(R"("+2.5e-1")") << 0.25;
    QTest::newRow("leading point") << QByteArray(R"(".5")") << 0.5;
    QTest::newRow("trailing point") << QByteArray(R"("5.")") << 5.0;
    QTest::newRow("big integer") << QByteArray("18446744073709551615") << 18446744073709551615.0;
    QTest::newRow("empty text") << QByteArray(R"("")") << 0.0;
    QTest::newRow("point only") << QByteArray(R"(".")") << 0.0;
    QTest::newRow("letters") << QByteArray(R"("abc")") << 0.0;
    QTest::newRow("trailing letters") << QByteArray(R"("12.5%")") << 0.0;
    QTest::newRow("exponent without digits") << QByteArray(R"("1e")") << 0.0;
    QTest::newRow("exponent only") << QByteArray(R"("e5")") << 0.0;
    QTest::newRow("comma") << QByteArray(R"("12,5")") << 0.0;
    QTest::newRow("hex") << QByteArray(R"("0x10")") << 0.0;
    QTest::newRow("infinity") << QByteArray(R"("Infinity")") << 0.0;
    QTest::newRow("inf") << QByteArray(R"("inf")") << 0.0;
    QTest::newRow("nan") << QByteArray(R"("NaN")") << 0.0;
    QTest::newRow("overflow") << QByteArray(R"("1e400")") << 0.0;
    QTest::newRow("boolean") << QByteArray("true") << 0.0;
    QTest::newRow("list") << QByteArray("[1.5]") << 0.0;
}

void TestRecords::realRule() {
    QFETCH(QByteArray, json);
    QFETCH(double, expected);
    QCOMPARE(json_read::real(holder(json), "k"), expected);
}

void TestRecords::flagRules_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("flagTrue");
    QTest::addColumn<bool>("flagNotFalse");
    QTest::addColumn<bool>("flagPresent");
    QTest::newRow("missing") << QByteArray() << false << true << false;
    QTest::newRow("null") << QByteArray("null") << false << true << false;
    QTest::newRow("true") << QByteArray("true") << true << true << true;
    QTest::newRow("false") << QByteArray("false") << false << false << true;
    QTest::newRow("text true") << QByteArray(R"("true")") << false << true << true;
    QTest::newRow("text false") << QByteArray(R"("false")") << false << true << true;
    QTest::newRow("one") << QByteArray("1") << false << true << true;
    QTest::newRow("zero") << QByteArray("0") << false << true << true;
    QTest::newRow("empty text") << QByteArray(R"("")") << false << true << true;
    QTest::newRow("empty object") << QByteArray("{}") << false << true << true;
}

void TestRecords::flagRules() {
    QFETCH(QByteArray, json);
    QFETCH(bool, flagTrue);
    QFETCH(bool, flagNotFalse);
    QFETCH(bool, flagPresent);
    const Json object = holder(json);
    QCOMPARE(json_read::flagTrue(object, "k"), flagTrue);
    QCOMPARE(json_read::flagNotFalse(object, "k"), flagNotFalse);
    QCOMPARE(json_read::flagPresent(object, "k"), flagPresent);
}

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
    QTest::newRow("no name parts") << QByteArray(R"({"email": "a@b.c"})") << "a@b.c"
                                   << ""
                                   << "";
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
    QTest::newRow("number as username") << QByteArray(R"({"username": 42})") << ""
                                        << "42"
                                        << "";
}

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

void TestRecords::server_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("node");
    QTest::addColumn<qint64>("memory");
    QTest::addColumn<qint64>("disk");
    QTest::addColumn<QString>("description");
    const QByteArray fields = R"({"identifier": "1a2b3c4d", "name": "Survival", "node": "de-1",
        "limits": {"memory": 4096, "disk": 20480}, "description": "Main world"})";
    QTest::newRow("wrapped") << "{\"object\": \"server\", \"attributes\": " + fields + "}"
                             << "1a2b3c4d"
                             << "Survival"
                             << "de-1" << qint64(4096) << qint64(20480) << "Main world";
    QTest::newRow("flat") << fields << "1a2b3c4d"
                          << "Survival"
                          << "de-1" << qint64(4096) << qint64(20480) << "Main world";
    QTest::newRow("attributes null") << QByteArray(R"({"attributes": null, "name": "X"})") << ""
                                     << "X"
                                     << "" << qint64(0) << qint64(0) << "";
    QTest::newRow("empty") << QByteArray("{}") << ""
                           << "Server"
                           << "" << qint64(0) << qint64(0) << "";
    QTest::newRow("name null") << QByteArray(R"({"name": null})") << ""
                               << "Server"
                               << "" << qint64(0) << qint64(0) << "";
    QTest::newRow("name empty stays") << QByteArray(R"({"name": ""})") << ""
                                      << ""
                                      << "" << qint64(0) << qint64(0) << "";
    QTest::newRow("limits null") << QByteArray(R"({"limits": null})") << ""
                                 << "Server"
                                 << "" << qint64(0) << qint64(0) << "";
    QTest::newRow("limits as texts") << QByteArray(R"({"limits": {"memory": "2048",
        "disk": " 512 "}})") << ""
                                     << "Server"
                                     << "" << qint64(2048) << qint64(512) << "";
    QTest::newRow("limits as reals") << QByteArray(R"({"limits": {"memory": 2048.5,
        "disk": 1024.0}})") << ""
                                     << "Server"
                                     << "" << qint64(0) << qint64(0) << "";
    QTest::newRow("limit in hex") << QByteArray(R"({"limits": {"memory": "0x10"}})") << ""
                                  << "Server"
                                  << "" << qint64(16) << qint64(0) << "";
    QTest::newRow("numeric identifier") << QByteArray(R"({"identifier": 12})") << "12"
                                        << "Server"
                                        << "" << qint64(0) << qint64(0) << "";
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

void TestRecords::resources_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("state");
    QTest::addColumn<qint64>("memoryBytes");
    QTest::addColumn<double>("cpu");
    QTest::newRow("full") << QByteArray(R"({"object": "stats", "attributes": {
        "current_state": "running", "is_suspended": false,
        "resources": {"memory_bytes": 536870912, "cpu_absolute": 12.25}}})")
                          << "running" << qint64(536870912) << 12.25;
    QTest::newRow("attributes null")
        << QByteArray(R"({"attributes": null})") << "offline" << qint64(0) << 0.0;
    // Unlike a record, the answer itself is never read as the source.
    QTest::newRow("flat answer not read") << QByteArray(R"({"current_state": "running",
        "resources": {"memory_bytes": 5, "cpu_absolute": 1.5}})")
                                          << "offline" << qint64(0) << 0.0;
    QTest::newRow("resources null") << QByteArray(R"({"attributes": {"current_state": "starting",
        "resources": null}})") << "starting"
                                    << qint64(0) << 0.0;
    QTest::newRow("cpu as text") << QByteArray(R"({"attributes": {"resources":
        {"cpu_absolute": "12.5"}}})")
                                 << "offline" << qint64(0) << 12.5;
    QTest::newRow("cpu as integer") << QByteArray(R"({"attributes": {"resources":
        {"cpu_absolute": 3}}})") << "offline"
                                    << qint64(0) << 3.0;
    QTest::newRow("memory as real") << QByteArray(R"({"attributes": {"resources":
        {"memory_bytes": 1024.0}}})")
                                    << "offline" << qint64(0) << 0.0;
    QTest::newRow("state null") << QByteArray(R"({"attributes": {"current_state": null}})")
                                << "offline" << qint64(0) << 0.0;
}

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

void TestRecords::file_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("isFile");
    QTest::newRow("file") << QByteArray(R"({"object": "file_object", "attributes": {
        "name": "server.properties", "size": 1234, "is_file": true}})")
                          << "server.properties" << qint64(1234) << true;
    QTest::newRow("folder") << QByteArray(R"({"name": "world", "size": 4096, "is_file": false})")
                            << "world" << qint64(4096) << false;
    QTest::newRow("is_file text true")
        << QByteArray(R"({"name": "a", "is_file": "true"})") << "a" << qint64(0) << false;
    QTest::newRow("is_file one") << QByteArray(R"({"name": "a", "is_file": 1})") << "a" << qint64(0)
                                 << false;
    QTest::newRow("is_file missing") << QByteArray(R"({"name": "a"})") << "a" << qint64(0) << false;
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

void TestRecords::variable_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("envVariable");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("editable");
    QTest::newRow("full") << QByteArray(R"({"object": "egg_variable", "attributes": {
        "name": "Server Port", "description": "Port to bind", "env_variable": "SERVER_PORT",
        "default_value": "25565", "server_value": "25570", "is_editable": false}})")
                          << "Server Port"
                          << "Port to bind"
                          << "SERVER_PORT"
                          << "25570" << false;
    QTest::newRow("name missing") << QByteArray(R"({"env_variable": "MAX_PLAYERS"})")
                                  << "MAX_PLAYERS"
                                  << ""
                                  << "MAX_PLAYERS"
                                  << "" << true;
    QTest::newRow("name null") << QByteArray(R"({"name": null, "env_variable": "MOTD"})") << "MOTD"
                               << ""
                               << "MOTD"
                               << "" << true;
    QTest::newRow("name empty") << QByteArray(R"({"name": "", "env_variable": "MOTD"})") << ""
                                << ""
                                << "MOTD"
                                << "" << true;
    QTest::newRow("server value null") << QByteArray(R"({"server_value": null,
        "default_value": "25565"})") << ""
                                       << ""
                                       << ""
                                       << "25565" << true;
    QTest::newRow("server value empty") << QByteArray(R"({"server_value": "",
        "default_value": "25565"})") << ""
                                        << ""
                                        << ""
                                        << "" << true;
    QTest::newRow("default only integer") << QByteArray(R"({"default_value": 20})") << ""
                                          << ""
                                          << ""
                                          << "20" << true;
    QTest::newRow("editable null") << QByteArray(R"({"is_editable": null})") << ""
                                   << ""
                                   << ""
                                   << "" << true;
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

void TestRecords::backup_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<bool>("completed");
    QTest::newRow("completed") << QByteArray(R"({"object": "backup", "attributes": {
        "uuid": "9a8b", "name": "Nightly", "bytes": 1048576,
        "completed_at": "2024-05-01T02:00:00+00:00"}})")
                               << "9a8b"
                               << "Nightly" << qint64(1048576) << true;
    QTest::newRow("completed_at missing") << QByteArray(R"({"uuid": "x"})") << "x"
                                          << "Backup" << qint64(0) << false;
    QTest::newRow("completed_at null") << QByteArray(R"({"completed_at": null})") << ""
                                       << "Backup" << qint64(0) << false;
    QTest::newRow("completed_at empty text") << QByteArray(R"({"completed_at": ""})") << ""
                                             << "Backup" << qint64(0) << true;
    QTest::newRow("completed_at false") << QByteArray(R"({"completed_at": false})") << ""
                                        << "Backup" << qint64(0) << true;
    QTest::newRow("name empty stays") << QByteArray(R"({"name": ""})") << ""
                                      << "" << qint64(0) << false;
    QTest::newRow("bytes as real") << QByteArray(R"({"bytes": 10.5})") << ""
                                   << "Backup" << qint64(0) << false;
}

void TestRecords::backup() {
    QFETCH(QByteArray, json);
    QFETCH(QString, uuid);
    QFETCH(QString, name);
    QFETCH(qint64, bytes);
    QFETCH(bool, completed);
    const VantorBackup backup = VantorBackup::fromJson(parse(json));
    QCOMPARE(backup.uuid(), uuid);
    QCOMPARE(backup.name(), name);
    QCOMPARE(backup.bytes(), bytes);
    QCOMPARE(backup.completed(), completed);
}

void TestRecords::database_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("password");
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
    QTest::newRow("flat with broken relationship")
        << QByteArray(R"({"password": "flat", "relationships": "nonsense"})") << ""
        << ""
        << ""
        << ""
        << ""
        << "flat";
    QTest::newRow("relationship password null")
        << QByteArray(R"({"attributes": {"password": "outer", "relationships": {"password":
        {"attributes": {"password": null}}}}})")
        << ""
        << ""
        << ""
        << ""
        << ""
        << "outer";
    QTest::newRow("relationship steps null")
        << QByteArray(R"({"attributes": {"password": "outer", "relationships": {"password":
        null}}})")
        << ""
        << ""
        << ""
        << ""
        << ""
        << "outer";
    QTest::newRow("relationship password empty text wins")
        << QByteArray(R"({"attributes": {"password": "outer", "relationships": {"password":
        {"attributes": {"password": ""}}}}})")
        << ""
        << ""
        << ""
        << ""
        << ""
        << "";
    QTest::newRow("numeric password") << QByteArray(R"({"password": 1234})") << ""
                                      << ""
                                      << ""
                                      << ""
                                      << ""
                                      << "1234";
    QTest::newRow("host null") << QByteArray(R"({"host": null, "name": "db"})") << ""
                               << "db"
                               << ""
                               << ""
                               << ""
                               << "";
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
    QTest::newRow("is_default one") << QByteArray(R"({"id": 2, "is_default": 1})") << qint64(2)
                                    << "" << qint64(0) << "" << false;
    QTest::newRow("is_default text")
        << QByteArray(R"({"is_default": "true"})") << qint64(0) << "" << qint64(0) << "" << false;
    QTest::newRow("notes null") << QByteArray(R"({"notes": null, "port": "25566"})") << qint64(0)
                                << "" << qint64(25566) << "" << false;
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
    QTest::newRow("port letters") << QByteArray(R"({"attributes": {"sftp_details":
        {"port": "abc"}}})") << "" << qint64(2022);
    QTest::newRow("port fraction") << QByteArray(R"({"attributes": {"sftp_details":
        {"port": 2222.5}}})") << "" << qint64(2022);
    QTest::newRow("port text") << QByteArray(R"({"attributes": {"sftp_details":
        {"port": "2222"}}})") << ""
                               << qint64(2222);
    QTest::newRow("details null") << QByteArray(R"({"attributes": {"sftp_details": null}})") << ""
                                  << qint64(2022);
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
    QTest::newRow("created") << QByteArray(R"({"object": "api_key", "attributes": {
        "identifier": "k1", "description": "d"}, "meta": {}, "token": "outside"})")
                             << "k1"
                             << "d" << false << "";
    QTest::newRow("token inside") << QByteArray(R"({"attributes": {"identifier": "k1",
        "token": "ptlc_abc"}})") << "k1"
                                  << "" << true << "ptlc_abc";
    QTest::newRow("token null") << QByteArray(R"({"token": null})") << ""
                                << "" << false << "";
    QTest::newRow("token integer") << QByteArray(R"({"token": 123456})") << ""
                                   << "" << true << "123456";
    QTest::newRow("token empty text") << QByteArray(R"({"token": ""})") << ""
                                      << "" << true << "";
}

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
    if (hasToken)
        QCOMPARE(*key.token(), token);
}

void TestRecords::plainConstructors() {
    const VantorResources resources(QStringLiteral("running"), 42, 1.5);
    QCOMPARE(resources.state(), QStringLiteral("running"));
    QCOMPARE(resources.memoryBytes(), 42);
    QCOMPARE(resources.cpu(), 1.5);
    const VantorSftp sftp(QStringLiteral("h"), 2200);
    QCOMPARE(sftp.ip(), QStringLiteral("h"));
    QCOMPARE(sftp.port(), 2200);
}

void TestRecords::typeErrors_data() {
    QTest::addColumn<QString>("record");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("where");
    const char* records[] = {"account", "server",   "file",       "variable",
                             "backup",  "database", "allocation", "apikey"};
    for (const char* record : records) {
        QTest::addRow("%s attributes text", record)
            << record << QByteArray(R"({"attributes": "x"})") << R"("attributes" is a text)";
        QTest::addRow("%s attributes list", record)
            << record << QByteArray(R"({"attributes": [{"name": "a"}]})")
            << R"("attributes" is a list)";
        QTest::addRow("%s attributes number", record)
            << record << QByteArray(R"({"attributes": 1})") << R"("attributes" is a number)";
        QTest::addRow("%s attributes false", record)
            << record << QByteArray(R"({"attributes": false})")
            << R"("attributes" is a true/false value)";
        QTest::addRow("%s not an object", record)
            << record << QByteArray("[]") << "a record is a list";
        QTest::addRow("%s null", record) << record << QByteArray("null") << "a record is null";
    }
    QTest::newRow("server limits text")
        << "server" << QByteArray(R"({"limits": "2048"})") << R"("limits" is a text)";
    QTest::newRow("server limits in attributes")
        << "server" << QByteArray(R"({"attributes": {"limits": [1]}})") << R"("limits" is a list)";
    QTest::newRow("database host text")
        << "database" << QByteArray(R"({"host": "10.0.0.1"})") << R"("host" is a text)";
    QTest::newRow("relationships text")
        << "database" << QByteArray(R"({"attributes": {"relationships": "x"}})")
        << R"("relationships" is a text)";
    QTest::newRow("relationship password text")
        << "database" << QByteArray(R"({"attributes": {"relationships": {"password": "p"}}})")
        << R"("relationships.password" is a text)";
    QTest::newRow("relationship password attributes list")
        << "database"
        << QByteArray(R"({"attributes": {"relationships": {"password": {"attributes": []}}}})")
        << R"("relationships.password.attributes" is a list)";
    QTest::newRow("resources attributes text")
        << "resources" << QByteArray(R"({"attributes": "x"})") << R"("attributes" is a text)";
    QTest::newRow("resources nested number")
        << "resources" << QByteArray(R"({"attributes": {"resources": 5}})")
        << R"("resources" is a number)";
    QTest::newRow("resources answer list")
        << "resources" << QByteArray("[]") << "the answer is a list";
    QTest::newRow("sftp attributes list")
        << "sftp" << QByteArray(R"({"attributes": []})") << R"("attributes" is a list)";
    QTest::newRow("sftp details text")
        << "sftp" << QByteArray(R"({"attributes": {"sftp_details": "h:22"}})")
        << R"("sftp_details" is a text)";
}

void TestRecords::typeErrors() {
    QFETCH(QString, record);
    QFETCH(QByteArray, json);
    QFETCH(QString, where);
    try {
        readAs(record, parse(json));
        QFAIL("no type error");
    } catch (const JsonTypeError& error) {
        QVERIFY2(error.text().contains(where), qPrintable(error.text()));
        QVERIFY2(error.text().endsWith(QStringLiteral(", expected an object")),
                 qPrintable(error.text()));
    }
}

void TestRecords::typeErrorMessage() {
    try {
        VantorServer::fromJson(parse(R"({"attributes": "x"})"));
        QFAIL("no type error");
    } catch (const VantorError& error) {
        QCOMPARE(error.text(), QStringLiteral("Unexpected answer from the panel: \"attributes\" "
                                              "is a text, expected an object"));
        QCOMPARE(QString::fromUtf8(error.what()), error.text());
    }
}

QTEST_GUILESS_MAIN(TestRecords)
#include "test_records.moc"
