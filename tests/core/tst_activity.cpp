// Activity entries as the panel sends them, and the sentences they read as.

#include "core/activity.h"

#include <QTest>

// Checks how activity entries from the panel become readable text. Most rows build an entry as
// JSON with entryJson, pass it through VantorActivity::fromJson and compare activity::sentence
// with the expected wording. The detail and age tests call their helpers directly. Qt Test pairs
// each _data slot with the slot of the same name and runs that once per row, so column names and
// types must match the QFETCH calls. The declaration here lets Json travel through those columns.
Q_DECLARE_METATYPE(Json)

namespace {

// Wraps one event in the envelope that fromJson reads. The default actor explains why most
// expected sentences begin with Sam; a test replaces it to cover other kinds of actor.
Json entryJson(const char* event, Json properties,
               Json actor = {{"object", "user"},
                             {"attributes", {{"username", "Sam"}, {"email", "sam@example.com"}}}}) {
    return {{"object", "activity_log"},
            {"attributes",
             {{"id", "3f1c0e8b5f4d4c6a9e1b2a3c4d5e6f708192a3b4"},
              {"batch", nullptr},
              {"event", event},
              {"is_api", false},
              {"ip", "203.0.113.9"},
              {"description", nullptr},
              {"properties", std::move(properties)},
              {"has_additional_metadata", false},
              {"timestamp", "2026-12-18T09:12:44+00:00"},
              {"relationships", {{"actor", std::move(actor)}}}}}};
}

} // namespace

class TestActivity : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sentences_data() {
        QTest::addColumn<QString>("event");
        QTest::addColumn<Json>("properties");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("power") << "server:power.start" << Json::object()
                               << "Sam started the server";
        QTest::newRow("command") << "server:console.command" << Json{{"command", "say hi"}}
                                 << "Sam sent the command say hi";
        // The root directory is left out of this sentence, whereas a single deleted or uploaded
        // file is shown with its folder joined in front.
        QTest::newRow("one file renamed")
            << "server:file.rename"
            << Json{{"directory", "/"},
                    {"files", Json::array({{{"from", "config.yml"}, {"to", "config.old"}}})}}
            << "Sam renamed config.yml to config.old";
        // Two files give a count and the folder; the next row has one file, so the folder and name
        // are joined into /logs/a.log instead.
        QTest::newRow("files deleted in a folder")
            << "server:file.delete"
            << Json{{"directory", "/logs/"}, {"files", {"a.log", "b.log"}}, {"count", 2}}
            << "Sam deleted 2 files in /logs/";
        QTest::newRow("one file deleted")
            << "server:file.delete"
            << Json{{"directory", "/logs/"}, {"files", {"a.log"}}, {"count", 1}}
            << "Sam deleted /logs/a.log";
        QTest::newRow("upload") << "server:file.uploaded"
                                << Json{{"file", "world.zip"}, {"directory", "/"}}
                                << "Sam uploaded /world.zip";
        QTest::newRow("startup variable")
            << "server:startup.edit"
            << Json{{"variable", "SERVER_JARFILE"}, {"old", "a.jar"}, {"new", "b.jar"}}
            << "Sam changed SERVER_JARFILE from a.jar to b.jar";
        QTest::newRow("restore failure, spelled with a dot")
            << "server.backup.restore-failed" << Json{{"name", "nightly"}}
            << "Sam failed to restore the backup nightly";
        // Filling in values one after another with QString::arg would take the inserted %2 for a
        // place marker and give "from Lobby to Lobby".
        QTest::newRow("a value holding a marker stays as it is")
            << "server:settings.rename" << Json{{"old", "%2"}, {"new", "Lobby"}}
            << "Sam renamed the server from %2 to Lobby";
        // U+202E reverses the display order of the text after it, and a newline would split the
        // sentence, so both must come out as visible escapes.
        QTest::newRow("hostile name escaped")
            << "server:backup.start" << Json{{"name", "\u202Egpj.exe\nline"}}
            << "Sam started the backup \\u202Egpj.exe\\nline";
        QTest::newRow("unknown event: its raw name")
            << "server:something.new" << Json{{"x", 1}} << "Sam: server:something.new";
        // The trailing space is part of the expected text, because the empty name still takes its
        // place.
        QTest::newRow("missing property: no crash, empty place")
            << "server:database.create" << Json::object() << "Sam created the database ";
    }
    void sentences() {
        QFETCH(QString, event);
        QFETCH(Json, properties);
        const VantorActivity entry =
            VantorActivity::fromJson(entryJson(event.toUtf8().constData(), properties));
        QTEST(activity::sentence(entry), "sentence");
        // Ties known() to the row's event name: a new row for an unrecognised event must have
        // "something" in that name, and a recognised one must not.
        QCOMPARE(activity::known(event), !event.contains(QLatin1String("something")));
    }

    // What the panel may send beside the usual: a system actor, hidden addresses, properties
    // that are not an object, an unreadable time.
    void reading_data() {
        QTest::addColumn<Json>("json");
        QTest::addColumn<QString>("actor");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<bool>("timed");
        QTest::addColumn<QString>("sentence");
        // With null attributes there is no name to read, so actor() is empty and the sentence
        // falls back to "The system".
        Json system = entryJson("server:power.restart", Json::object(),
                                {{"object", "null_resource"}, {"attributes", nullptr}});
        QTest::newRow("the node or the panel")
            << system << ""
            << "203.0.113.9" << true << "The system restarted the server";
        Json hidden = entryJson("server:power.stop", Json::object());
        hidden["attributes"]["ip"] = nullptr;
        hidden["attributes"]["properties"] = Json::array();
        // Not an ISO date, so the timestamp must be invalid while the rest of the entry still
        // reads normally.
        hidden["attributes"]["timestamp"] = "yesterday";
        QTest::newRow("hidden address, a list for properties, no time")
            << hidden << "Sam"
            << "" << false << "Sam stopped the server";
        Json noName = entryJson("auth:success", Json::object(),
                                {{"object", "user"}, {"attributes", {{"email", "e@x.org"}}}});
        QTest::newRow("no user name: the e-mail") << noName << "e@x.org"
                                                  << "203.0.113.9" << true << "e@x.org signed in";
    }
    void reading() {
        QFETCH(Json, json);
        const VantorActivity entry = VantorActivity::fromJson(json);
        QTEST(entry.actor(), "actor");
        QTEST(entry.ip(), "ip");
        QTEST(entry.timestamp().isValid(), "timed");
        // Holds for the row that sends a list too, so code using properties() can rely on getting
        // an object.
        QVERIFY(entry.properties().is_object());
        QTEST(activity::sentence(entry), "sentence");
    }

    void details() {
        // Both counts are expected to vanish from the lines, the file list to be joined with
        // commas, and the U+202E inside a list item to be escaped as well.
        const Json properties = {{"directory", "/logs/"},
                                 {"files", {"a.log", "b\u202E.log"}},
                                 {"files_count", 2},
                                 {"count", 2},
                                 {"url", "https://example.com/x.zip"}};
        QCOMPARE(activity::detailLines(properties),
                 (QStringList{"directory: /logs/", "files: a.log, b\\u202E.log",
                              "url: https://example.com/x.zip"}));
        QVERIFY(activity::detailLines(Json::array()).isEmpty());
    }

    void ages_data() {
        QTest::addColumn<int>("secondsAgo");
        QTest::addColumn<QString>("text");
        QTest::newRow("seconds") << 59 << "just now";
        // 185 seconds is three whole minutes; the five left over are dropped, not rounded up.
        QTest::newRow("minutes") << 3 * 60 + 5 << "3 min ago";
        QTest::newRow("hours") << 5 * 3600 << "5 h ago";
        // Thirty hours before noon on 18 December is 06:00 on the 17th.
        QTest::newRow("yesterday") << 30 * 3600 << "yesterday";
        QTest::newRow("days") << 3 * 86400 << "3 days ago";
        QTest::newRow("in the future: just now") << -120 << "just now";
    }
    void ages() {
        QFETCH(int, secondsAgo);
        // A fixed present passed to ageText keeps the results independent of the day the test
        // runs.
        const QDateTime now =
            QDateTime::fromString(QStringLiteral("2026-12-18T12:00:00Z"), Qt::ISODate);
        QTEST(activity::ageText(now.addSecs(-secondsAgo), now), "text");
        // Ten days back is past the relative wording, so a plain date is expected; this does not
        // depend on the row.
        QCOMPARE(activity::ageText(now.addDays(-10), now), QStringLiteral("8 Dec 2026"));
    }
};

// Runs the tests under QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestActivity)
#include "tst_activity.moc"
