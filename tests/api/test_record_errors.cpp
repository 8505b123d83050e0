// Answers of the wrong kind: every record refuses them with a type error that names what it got.

#include "core/errors.h"
#include "core/json_read.h"
#include "core/models.h"

#include <QTest>

namespace {

// Feeds JSON of the wrong shape to the record readers and checks the type error each one raises.
// typeErrors_data builds rows of record name, JSON text and expected wording; typeErrors runs once
// per row, parses the text and lets readAs pick the reader by name. The wording names the key, or
// the whole record or answer, and the kind of value found. typeErrorMessage pins one complete
// message, which the table checks only in part.
Json parse(const QByteArray& text) {
    return Json::parse(text.toStdString());
}

// The parsed result is dropped because only the exception matters. QFAIL returns from this helper
// alone, so for an unknown name typeErrors still goes on to its own QFAIL.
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

} // namespace

class TestRecordErrors : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void typeErrors_data();
    void typeErrors();
    void typeErrorMessage();
};

// The loop gives six rows to each of eight records, 48 in all; the rows after it cover nested
// objects and the two readers built with fromAnswer.
void TestRecordErrors::typeErrors_data() {
    QTest::addColumn<QString>("record");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("where");
    // "resources" and "sftp" stay out of this list: they read a whole answer, so a wrong root is
    // reported as "the answer is", not "a record is".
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
        // False is refused like other wrong kinds; it does not count as an absent value.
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
    // This row and the next two go one level deeper each time, and the reported key grows into a
    // dotted path such as "relationships.password.attributes".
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

// Reaching QFAIL means the reader accepted the value. The checks look only for the middle and the
// end of the message, so its opening words are left to typeErrorMessage.
void TestRecordErrors::typeErrors() {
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

void TestRecordErrors::typeErrorMessage() {
    try {
        VantorServer::fromJson(parse(R"({"attributes": "x"})"));
        // Catching VantorError here also shows that callers can handle the type error through that
        // more general type.
        QFAIL("no type error");
    } catch (const VantorError& error) {
        QCOMPARE(error.text(), QStringLiteral("Unexpected answer from the panel: \"attributes\" "
                                              "is a text, expected an object"));
        // what() has to carry the same text encoded as UTF-8.
        QCOMPARE(QString::fromUtf8(error.what()), error.text());
    }
}

QTEST_GUILESS_MAIN(TestRecordErrors)
#include "test_record_errors.moc"
