/*
 * Turns the JSON of one activity entry into a VantorActivity and then into words. fromJson copies
 * what it needs into the object; sentence looks the event name up in one table of small functions,
 * each taking the properties and returning what follows the actor. Text taken from the properties
 * for a sentence passes through value, and so through outsideLine, before it is joined in.
 * detailLines lists the same properties as key and value lines, and the rest gives the filter
 * choices and a relative time.
 */
#include "activity.h"

#include "json_read.h"
#include "text.h"

#include <QHash>
#include <QLocale>

#include <functional>

using namespace json_read;

// There is no error return: what cannot be read leaves its member empty or at its default, and the
// functions below have words for that case.
VantorActivity VantorActivity::fromJson(const Json& envelope) {
    const Json& source = unwrap(envelope);
    VantorActivity entry;
    entry._id = text(source, "id");
    entry._event = text(source, "event");
    entry._isApi = flagTrue(source, "is_api");
    entry._ip = text(source, "ip");
    entry._hasMore = flagTrue(source, "has_additional_metadata");
    // A text that is not an ISO date leaves an invalid QDateTime, which ageText words as an
    // unknown time.
    entry._timestamp = QDateTime::fromString(text(source, "timestamp"), Qt::ISODateWithMs);
    // Anything but an object is passed over and the member keeps the {} it starts with, so the
    // wording functions can look keys up in it. The object is copied, so the entry does not depend
    // on the envelope afterwards.
    if (const Json* properties = field(source, "properties"); properties && properties->is_object())
        entry._properties = *properties;
    // {"relationships":{"actor":{"object":"user","attributes":{…}}}}; a null_resource is the
    // node or the panel itself.
    const Json& actor = nested(nested(source, "relationships"), "actor");
    // Only a user supplies a name. For another kind of actor both members stay empty, and sentence
    // then writes "The system".
    if (text(actor, "object") == u"user") {
        const Json& user = unwrap(actor);
        entry._actor = text(user, "username");
        entry._actorEmail = text(user, "email");
        // A user without a name goes by the e-mail address, so for a user the actor is empty only
        // when both are missing.
        if (entry._actor.isEmpty())
            entry._actor = entry._actorEmail;
    }
    return entry;
}

namespace activity {

namespace {

// A property as one safe line: texts as they are, lists joined with ", ", anything else in its
// text form.
QString value(const Json& properties, std::string_view key) {
    // A missing key gives an empty string, so callers can test isEmpty and try another key, as the
    // failed sign-in does with username and then email.
    const Json* v = field(properties, key);
    if (v == nullptr)
        return {};
    if (v->is_array()) {
        QStringList parts;
        for (const Json& item : *v)
            parts << (item.is_string() ? QString::fromStdString(item.get<std::string>())
                                       : textForm(item));
        // The list is joined first and put through outsideLine as a whole. A list of one item
        // comes out as just that item, which files and the SFTP events rely on to show a single
        // name.
        return outsideLine(parts.join(QStringLiteral(", ")));
    }
    return outsideLine(v->is_string() ? QString::fromStdString(v->get<std::string>())
                                      : textForm(*v));
}

// "/logs/" and "a.log" as "/logs/a.log".
QString inFolder(const Json& p, std::string_view name) {
    // A file that starts with a slash counts as a full path, and the directory is left out.
    // Otherwise one slash ends up between the two: "/logs" gets one added, "/logs/" does not get a
    // second.
    const QString directory = value(p, "directory");
    const QString file = value(p, name);
    if (directory.isEmpty() || file.startsWith(QLatin1Char('/')))
        return file;
    return directory.endsWith(QLatin1Char('/')) ? directory + file
                                                : directory + QLatin1Char('/') + file;
}

// "a.log" for one file, "3 files in /logs/" for more.
QString files(const Json& p) {
    const Json* list = field(p, "files");
    // Only a list of two or more is counted. A single name, in a list or as plain text, goes on to
    // inFolder: the directory "/logs/" with files ["a.log"] reads "/logs/a.log".
    if (list && list->is_array() && list->size() > 1) {
        const QString directory = value(p, "directory");
        const QString count = QStringLiteral("%1 files").arg(list->size());
        return directory.isEmpty() ? count : count + QStringLiteral(" in ") + directory;
    }
    return inFolder(p, "files");
}

// The renamed pairs of `server:file.rename`: {"files":[{"from":…,"to":…}]}.
QString renamed(const Json& p) {
    const Json* list = field(p, "files");
    // This test has to come before front(), which must not be called on an empty array. The event
    // still gets words, only without names.
    if (!list || !list->is_array() || list->empty())
        return QStringLiteral("renamed files");
    if (list->size() > 1)
        return QStringLiteral("renamed %1 files").arg(list->size());
    const Json& pair = list->front();
    if (!pair.is_object())
        return QStringLiteral("renamed a file");
    // Both values go into one arg call, which fills the places in a single pass. With two chained
    // calls, a file named "%2" would itself be taken for a place to fill.
    return QStringLiteral("renamed %1 to %2").arg(value(pair, "from"), value(pair, "to"));
}

using Words = std::function<QString(const Json&)>;

// The lambda keeps the pointer and not a copy of the characters, so the argument must live as long
// as the table does. String literals, as passed below, do.
Words fixed(const char* words) {
    return [words](const Json&) { return QString::fromUtf8(words); };
}

// `words` with %1, %2, … taken from the properties named, in one pass: a value holding "%2"
// stays as it is.
Words with(const char* words, std::initializer_list<std::string_view> keys) {
    // The array behind an initializer_list ends with the call, so the names are copied into a
    // vector that the lambda carries. The views in it still point at the caller's characters,
    // which therefore have to be literals or live as long.
    std::vector<std::string_view> names(keys);
    return [words, names](const Json& p) {
        const QString form = QString::fromUtf8(words);
        QString out;
        for (qsizetype i = 0; i < form.size(); ++i) {
            // digitValue gives -1 for a character that is not a digit, and a percent sign at the
            // very end gets the same -1, so neither is taken for a place. One digit is read, so
            // places run from %1 to %9.
            const qsizetype n = i + 1 < form.size() ? form.at(i + 1).digitValue() : -1;
            // A place with no key to match, such as %3 with two keys, is copied out as text
            // instead of reading past the vector.
            if (form.at(i) == u'%' && n >= 1 && size_t(n) <= names.size()) {
                out += value(p, names[size_t(n - 1)]);
                // Steps onto the digit, and the loop's own increment then steps past it. In "sent
                // the command %1" the value so replaces both characters.
                ++i;
            } else {
                out += form.at(i);
            }
        }
        return out;
    };
}

// What each known event reads as after its actor.
const QHash<QString, Words>& sentences() {
    // Built on the first call and not changed afterwards, so the iterators that sentence takes
    // from it stay valid. Keys are matched whole and with their case: an event needs its own row
    // here to be worded, and a new row is enough to make it known.
    static const QHash<QString, Words> table = {
        {QStringLiteral("auth:success"), fixed("signed in")},
        {QStringLiteral("auth:fail"),
         [](const Json& p) {
             // With neither a user name nor an address, the sentence stops before "as" so that it
             // does not end in a gap.
             QString who = value(p, "username");
             if (who.isEmpty())
                 who = value(p, "email");
             return who.isEmpty() ? QStringLiteral("failed to sign in")
                                  : QStringLiteral("failed to sign in as %1").arg(who);
         }},
        {QStringLiteral("auth:checkpoint"), fixed("was asked for a two-factor code")},
        {QStringLiteral("auth:token"), fixed("signed in with a two-factor code")},
        {QStringLiteral("auth:recovery-token"), fixed("signed in with a recovery code")},
        {QStringLiteral("auth:ip-blocked"),
         with("was blocked from signing in as %1", {"identifier"})},
        {QStringLiteral("auth:sftp.fail"), fixed("failed to sign in over SFTP")},
        {QStringLiteral("user:account.email-changed"),
         with("changed the e-mail address from %1 to %2", {"old", "new"})},
        {QStringLiteral("user:account.password-changed"), fixed("changed the password")},
        {QStringLiteral("user:api-key.create"), with("created the API key %1", {"identifier"})},
        {QStringLiteral("user:api-key.delete"), with("deleted the API key %1", {"identifier"})},
        {QStringLiteral("user:ssh-key.create"), with("added the SSH key %1", {"fingerprint"})},
        {QStringLiteral("user:ssh-key.delete"), with("removed the SSH key %1", {"fingerprint"})},
        {QStringLiteral("user:two-factor.create"), fixed("turned on two-factor sign-in")},
        {QStringLiteral("user:two-factor.delete"), fixed("turned off two-factor sign-in")},
        {QStringLiteral("server:power.start"), fixed("started the server")},
        {QStringLiteral("server:power.stop"), fixed("stopped the server")},
        {QStringLiteral("server:power.restart"), fixed("restarted the server")},
        {QStringLiteral("server:power.kill"), fixed("killed the server")},
        {QStringLiteral("server:console.command"), with("sent the command %1", {"command"})},
        {QStringLiteral("server:reinstall"), fixed("reinstalled the server")},
        {QStringLiteral("server:settings.rename"),
         with("renamed the server from %1 to %2", {"old", "new"})},
        {QStringLiteral("server:settings.description"), fixed("changed the server's description")},
        {QStringLiteral("server:startup.edit"),
         with("changed %1 from %2 to %3", {"variable", "old", "new"})},
        {QStringLiteral("server:startup.image"),
         with("changed the image from %1 to %2", {"old", "new"})},
        {QStringLiteral("server:backup.start"), with("started the backup %1", {"name"})},
        {QStringLiteral("server:backup.delete"), with("deleted the backup %1", {"name"})},
        {QStringLiteral("server:backup.restore"), with("restored the backup %1", {"name"})},
        {QStringLiteral("server:backup.lock"), with("locked the backup %1", {"name"})},
        {QStringLiteral("server:backup.unlock"), with("unlocked the backup %1", {"name"})},
        {QStringLiteral("server:backup.download"), with("downloaded the backup %1", {"name"})},
        {QStringLiteral("server:backup.complete"), with("finished the backup %1", {"name"})},
        {QStringLiteral("server:backup.fail"), with("failed to make the backup %1", {"name"})},
        {QStringLiteral("server:backup.restore-complete"),
         with("finished restoring the backup %1", {"name"})},
        {QStringLiteral("server.backup.restore-failed"),
         with("failed to restore the backup %1", {"name"})},
        {QStringLiteral("server:database.create"), with("created the database %1", {"name"})},
        {QStringLiteral("server:database.rotate-password"),
         with("changed the password of the database %1", {"name"})},
        {QStringLiteral("server:database.delete"), with("deleted the database %1", {"name"})},
        {QStringLiteral("server:allocation.create"),
         with("added the allocation %1", {"allocation"})},
        {QStringLiteral("server:allocation.primary"),
         with("made %1 the primary allocation", {"allocation"})},
        {QStringLiteral("server:allocation.delete"),
         with("removed the allocation %1", {"allocation"})},
        {QStringLiteral("server:allocation.notes"),
         with("changed the notes of %1", {"allocation"})},
        {QStringLiteral("server:file.read"), with("opened %1", {"file"})},
        {QStringLiteral("server:file.write"), with("saved %1", {"file"})},
        {QStringLiteral("server:file.copy"), with("copied %1", {"file"})},
        {QStringLiteral("server:file.download"), with("downloaded %1", {"file"})},
        {QStringLiteral("server:file.uploaded"),
         [](const Json& p) { return QStringLiteral("uploaded %1").arg(inFolder(p, "file")); }},
        {QStringLiteral("server:file.create-directory"),
         [](const Json& p) {
             // The new folder is named under "name" in this event, not under "file" as in the
             // upload above.
             return QStringLiteral("created the folder %1").arg(inFolder(p, "name"));
         }},
        {QStringLiteral("server:file.rename"), renamed},
        {QStringLiteral("server:file.delete"),
         [](const Json& p) { return QStringLiteral("deleted %1").arg(files(p)); }},
        {QStringLiteral("server:file.compress"),
         [](const Json& p) { return QStringLiteral("compressed %1").arg(files(p)); }},
        {QStringLiteral("server:file.decompress"),
         [](const Json& p) { return QStringLiteral("extracted %1").arg(files(p)); }},
        {QStringLiteral("server:file.pull"), with("downloaded %1 into %2", {"url", "directory"})},
        {QStringLiteral("server:sftp.create"), with("created %1 over SFTP", {"files"})},
        {QStringLiteral("server:sftp.write"), with("wrote %1 over SFTP", {"files"})},
        {QStringLiteral("server:sftp.delete"), with("deleted %1 over SFTP", {"files"})},
        {QStringLiteral("server:sftp.create-directory"),
         with("created the folder %1 over SFTP", {"files"})},
        {QStringLiteral("server:sftp.rename"), with("renamed %1 over SFTP", {"files"})},
        {QStringLiteral("server:sftp.denied"), fixed("was refused SFTP access")},
        {QStringLiteral("server:schedule.create"), with("created the schedule %1", {"name"})},
        {QStringLiteral("server:schedule.update"), with("changed the schedule %1", {"name"})},
        {QStringLiteral("server:schedule.execute"), with("ran the schedule %1", {"name"})},
        {QStringLiteral("server:schedule.delete"), with("deleted the schedule %1", {"name"})},
        {QStringLiteral("server:task.create"), with("added a task to the schedule %1", {"name"})},
        {QStringLiteral("server:task.update"), with("changed a task of the schedule %1", {"name"})},
        {QStringLiteral("server:task.delete"),
         with("removed a task from the schedule %1", {"name"})},
        {QStringLiteral("server:subuser.create"), with("added %1 as a user", {"email"})},
        {QStringLiteral("server:subuser.update"), with("changed the permissions of %1", {"email"})},
        {QStringLiteral("server:subuser.delete"), with("removed the user %1", {"email"})},
    };
    return table;
}

// Keys that only accompany another (the count of a list).
bool companion(const std::string& key, const Json& properties) {
    // A bare "count" is left out whether or not a list stands beside it, unlike the suffixed keys
    // below.
    if (key == "count")
        return true;
    const std::string suffix = "_count";
    // The length is compared first so that the unsigned subtraction cannot wrap round. A key that
    // is just "_count" has no list name in front and is shown.
    if (key.size() <= suffix.size() ||
        key.compare(key.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    // "files_count" is hidden only when "files" is there and is a list. Otherwise the number is
    // not a repeat of anything shown, and it keeps its line.
    const Json* list = field(properties, key.substr(0, key.size() - suffix.size()));
    return list && list->is_array();
}

} // namespace

// Asks the same table that sentence reads, so the two cannot disagree about an event.
bool known(const QString& event) {
    return sentences().contains(event);
}

QString sentence(const VantorActivity& entry) {
    // The actor's name, like the raw name of an unknown event below, has not been through value,
    // so outsideLine is applied here.
    const QString who =
        entry.actor().isEmpty() ? QStringLiteral("The system") : outsideLine(entry.actor());
    const auto it = sentences().constFind(entry.event());
    const QString what =
        it != sentences().constEnd() ? (*it)(entry.properties()) : outsideLine(entry.event());
    // Known words carry the sentence on after a space, while a raw name follows a colon: "Sam
    // started the server", but "Sam: server:new.thing".
    return it != sentences().constEnd() ? who + QLatin1Char(' ') + what
                                        : who + QStringLiteral(": ") + what;
}

QStringList detailLines(const Json& properties) {
    QStringList lines;
    // Without this test a list would be walked too, with its positions as keys.
    if (!properties.is_object())
        return lines;
    for (const auto& [key, v] : properties.items()) {
        if (companion(key, properties))
            continue;
        QString shown;
        // The first item decides for the whole list. A list of objects, such as the pairs of a
        // rename, has each item put through outsideLine separately; other values go to value,
        // which joins before it does so.
        if (v.is_array() && !v.empty() && v.front().is_object()) {
            QStringList parts;
            for (const Json& item : v)
                parts << outsideLine(textForm(item));
            shown = parts.join(QStringLiteral(", "));
        } else {
            shown = value(properties, key);
        }
        // Keys come from outside just as the values do, so they get the same treatment.
        lines << outsideLine(QString::fromStdString(key)) + QStringLiteral(": ") + shown;
    }
    return lines;
}

// Each filter holds the part after "server:" in the event names above, so "file" goes with
// "server:file.read". Commas join several such groups under one name, as for Files.
const std::vector<Kind>& serverKinds() {
    static const std::vector<Kind> kinds = {
        {QStringLiteral("All"), QString()},
        {QStringLiteral("Power"), QStringLiteral("power")},
        {QStringLiteral("Console"), QStringLiteral("console")},
        {QStringLiteral("Files"), QStringLiteral("file,sftp")},
        {QStringLiteral("Backups"), QStringLiteral("backup")},
        {QStringLiteral("Databases"), QStringLiteral("database")},
        {QStringLiteral("Network"), QStringLiteral("allocation")},
        {QStringLiteral("Schedules"), QStringLiteral("schedule,task")},
        {QStringLiteral("Users"), QStringLiteral("subuser")},
        {QStringLiteral("Settings"), QStringLiteral("settings,startup,reinstall")},
    };
    return kinds;
}

// The filters here come from both sides of the colon: "auth" is the front of "auth:success",
// "api-key" the middle of "user:api-key.create".
const std::vector<Kind>& accountKinds() {
    static const std::vector<Kind> kinds = {
        {QStringLiteral("All"), QString()},
        {QStringLiteral("Sign-ins"), QStringLiteral("auth")},
        {QStringLiteral("Account"), QStringLiteral("account,two-factor")},
        {QStringLiteral("API keys"), QStringLiteral("api-key")},
        {QStringLiteral("SSH keys"), QStringLiteral("ssh-key")},
        {QStringLiteral("Servers"), QStringLiteral("subuser")},
    };
    return kinds;
}

QString ageText(const QDateTime& at, const QDateTime& now) {
    // Must be tested before the subtraction: secsTo gives 0 for an invalid time, which would read
    // as "just now".
    if (!at.isValid())
        return QStringLiteral("at an unknown time");
    // A time ahead of now, as when two clocks differ, counts as zero seconds instead of giving a
    // negative age.
    const qint64 s = std::max<qint64>(0, at.secsTo(now));
    if (s < 60)
        return QStringLiteral("just now");
    // The divisions round down: 3599 seconds read "59 min ago", and 3600 are the first to read "1
    // h ago".
    if (s < 3600)
        return QStringLiteral("%1 min ago").arg(s / 60);
    if (s < 86400)
        return QStringLiteral("%1 h ago").arg(s / 3600);
    // Days are spans of 24 hours back from now, not calendar days: 47 hours read "yesterday", 48
    // hours "2 days ago", and seven full days go on to the date below.
    if (s < 7 * 86400)
        return s < 2 * 86400 ? QStringLiteral("yesterday")
                             : QStringLiteral("%1 days ago").arg(s / 86400);
    // The C locale keeps the month in English like the other words here, whatever the system's
    // language. The day is that of the local time zone.
    return QLocale::c().toString(at.toLocalTime().date(), QStringLiteral("d MMM yyyy"));
}

} // namespace activity
