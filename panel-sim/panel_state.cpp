/*
 * Keeps a simulated hosting panel in memory: a JSON seed is turned into accounts, nodes, profiles
 * and servers, and request handlers then read and change them. Nothing real runs behind a server:
 * its console lines, power changes, installs and backups are played out by timers from texts in
 * its profile, and its load figures are computed from the clock. Methods that can be refused
 * return an empty Result on success or a Failure with an HTTP status, and progress goes out
 * through consoleEvent. Delayed steps look the server up again by uuid, and power and install
 * steps also compare its epoch, so a removed or since changed server ignores them. load() must run
 * before the other calls have anything to work on.
 */
#include "panel_state.h"

#include <QCryptographicHash>
#include <QFile>
#include <QPasswordDigestor>
#include <QRegularExpression>
#include <QTime>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace sim {

namespace {

// The alphabet randomString() falls back to when its caller passes none.
constexpr const char* kAlnum = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr qint64 kMiB = 1024 * 1024;

// Reads a text member without throwing. A missing or null member, or an object that is no JSON
// object, gives the fallback, but a present empty string is returned as it is. Other types are
// returned as their JSON text, so the number 25565 becomes "25565".
QString str(const Json& object, const char* key, const QString& fallback = {}) {
    if (!object.is_object()) {
        return fallback;
    }
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return fallback;
    }
    if (it->is_string()) {
        return QString::fromStdString(it->get<std::string>());
    }
    return QString::fromStdString(it->dump());
}

// Accepts JSON integers and nothing else: 1.5 or the string "25" gives the fallback, not a
// converted number.
qint64 num(const Json& object, const char* key, qint64 fallback = 0) {
    if (!object.is_object()) {
        return fallback;
    }
    const auto it = object.find(key);
    return it != object.end() && it->is_number_integer() ? it->get<qint64>() : fallback;
}

bool flag(const Json& object, const char* key, bool fallback = false) {
    if (!object.is_object()) {
        return fallback;
    }
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// A missing member or one that is not an array gives an empty list. Elements that are not strings
// are kept as their JSON text, so the list is as long as the array.
QStringList strings(const Json& object, const char* key) {
    QStringList out;
    if (object.is_object() && object.contains(key) && object[key].is_array()) {
        for (const auto& v : object[key]) {
            out << (v.is_string() ? QString::fromStdString(v.get<std::string>())
                                  : QString::fromStdString(v.dump()));
        }
    }
    return out;
}

// "26h", "3d", "45m", "30s": how long before the simulator started.
qint64 ageSeconds(const QString& age) {
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d+)\\s*([smhd])\\s*$"));
    const auto m = re.match(age);
    if (!m.hasMatch()) {
        // Text that does not fit, including the empty text of a missing age, counts as zero
        // seconds, which puts the event at the start of the simulator.
        return 0;
    }
    const qint64 n = m.captured(1).toLongLong();
    // The pattern admits four letters, so the default branch is the seconds case. "3d" gives 3 *
    // 86400 = 259200.
    switch (m.captured(2).at(0).toLatin1()) {
    case 'm':
        return n * 60;
    case 'h':
        return n * 3600;
    case 'd':
        return n * 86400;
    default:
        return n;
    }
}

QString trimmed(const Json& body, const char* key) {
    return str(body, key).trimmed();
}

// A sine between -1 and 1. The time and the period share a unit, seconds for the callers here, and
// the phase is in radians, which keeps servers from rising and falling together.
double wave(double t, double period, double phase) {
    return std::sin(t / period * 2.0 * std::numbers::pi + phase);
}

} // namespace

QString stateName(PowerState s) {
    switch (s) {
    case PowerState::Starting:
        return QStringLiteral("starting");
    case PowerState::Running:
        return QStringLiteral("running");
    case PowerState::Stopping:
        return QStringLiteral("stopping");
    // Offline leaves the switch and takes the final return, so a value outside the enum reads as
    // "offline" too.
    case PowerState::Offline:
        break;
    }
    return QStringLiteral("offline");
}

QString isoTime(const QDateTime& t) {
    // The fixed "+00:00" is right because the time is converted to UTC first; the two parts must
    // stay together.
    return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QStringLiteral("+00:00");
}

Failure Failure::notFound(const QString& detail) {
    return {404,
            QStringLiteral("NotFoundHttpException"),
            detail.isEmpty() ? QStringLiteral("The requested resource could not be found on the "
                                              "server.")
                             : detail,
            {}};
}

Failure Failure::invalid(const QString& field, const QString& message) {
    // The message is stored twice: as the detail of the whole failure and as the one entry in the
    // field's list, the same shape registerAccount() builds for several fields.
    Failure f{422, QStringLiteral("ValidationException"), message, Json::object()};
    f.fields[field.toStdString()] = Json::array({message.toStdString()});
    return f;
}

// --- accounts ------------------------------------------------------------------------------

void Account::setPassword(const QString& password) {
    // A fresh salt is drawn on each call, two 64-bit random numbers in base 36, so setting the
    // same password again gives another hash. It must be set before the hash below, which reads
    // it.
    passwordSalt = QByteArray::number(QRandomGenerator::global()->generate64(), 36) +
                   QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    passwordHash = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(),
                                                      passwordSalt, 2000, 32);
}

bool Account::checkPassword(const QString& password) const {
    // The digest, the 2000 rounds and the 32-byte length must equal those in setPassword(), or no
    // stored password would match again.
    const QByteArray h = QPasswordDigestor::deriveKeyPbkdf2(
        QCryptographicHash::Sha256, password.toUtf8(), passwordSalt, 2000, 32);
    // An account whose password was never set has an empty hash and refuses every login.
    return !passwordHash.isEmpty() && h == passwordHash;
}

Json Account::toJson() const {
    return {{"id", id},
            {"admin", false},
            {"username", username.toStdString()},
            {"email", email.toStdString()},
            {"first_name", firstName.toStdString()},
            {"last_name", lastName.toStdString()},
            {"language", language.toStdString()}};
}

// --- servers -------------------------------------------------------------------------------

const Allocation* Server::primary() const {
    // The flagged allocation wins, and without a flag the first one serves. The result is null for
    // a server with no allocations, so callers must test it. It points into the list, so do not
    // hold it while allocations are added.
    for (const Allocation& a : allocations) {
        if (a.primary) {
            return &a;
        }
    }
    return allocations.empty() ? nullptr : &allocations.front();
}

// Looks up by the environment name, not the display name, and returns null when the profile
// defines no such variable.
Variable* Server::variable(const QString& env) {
    for (Variable& v : variables) {
        if (v.def.env == env) {
            return &v;
        }
    }
    return nullptr;
}

PanelState::PanelState(QObject* parent) : QObject(parent), startedAt_(now()) {
    // The timer is only connected here; watch() starts it with the first viewer and stops it with
    // the last.
    connect(&tickTimer_, &QTimer::timeout, this, &PanelState::tick);
}

PanelState::~PanelState() = default;

void PanelState::clear() {
    // Stop the flood timers before their entries go. The lookup tables further down hold plain
    // pointers into servers_, so they have to be emptied along with it.
    for (auto& [uuid, f] : floods_) {
        f.timer->stop();
    }
    floods_.clear();
    accounts_.clear();
    nodes_.clear();
    profiles_.clear();
    servers_.clear();
    byIdentifier_.clear();
    byUuid_.clear();
    watchers_.clear();
    // epochCounter_ is left out on purpose of this reset: it keeps counting over a reload, so a
    // delayed step queued for an old server cannot match a later transition of a new server with
    // the same uuid.
    nextAccountId_ = nextAllocationId_ = nextInternalId_ = 1;
}

Json PanelState::readSeedFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot open the seed file " + path.toStdString() + ": " +
                                 f.errorString().toStdString());
    }
    // With exceptions switched off, a syntax error yields a discarded value. That is not an object
    // either, so broken JSON and a wrong top-level type end in the same error below.
    const Json seed = Json::parse(f.readAll().toStdString(), nullptr, false);
    if (!seed.is_object()) {
        throw std::runtime_error("the seed file " + path.toStdString() + " is not a JSON object");
    }
    return seed;
}

void PanelState::load(const Json& seed) {
    // The old state is dropped before the seed is checked, so a throw further down leaves the
    // state empty or partly filled, not as it was before.
    clear();
    startedAt_ = now();
    // The two branches differ in kind, so this is a temporary copy whose life the reference
    // extends. The same holds for the limits, features and variables read in addServer().
    const Json& acc = seed.contains("account") ? seed["account"] : Json::object();
    if (!acc.is_object() || str(acc, "username").isEmpty() || str(acc, "email").isEmpty()) {
        throw std::runtime_error("the seed needs an \"account\" with a username and an email");
    }
    auto account = std::make_unique<Account>();
    account->id = num(acc, "id", 1);
    account->uuid = str(acc, "uuid", QUuid::createUuid().toString(QUuid::WithoutBraces));
    account->username = str(acc, "username");
    account->email = str(acc, "email");
    account->firstName = str(acc, "first_name");
    account->lastName = str(acc, "last_name");
    account->language = str(acc, "language", QStringLiteral("en"));
    account->setPassword(str(acc, "password"));
    account->created = account->updated = startedAt_.addDays(-180);
    if (acc.contains("api_keys") && acc["api_keys"].is_array()) {
        for (const Json& k : acc["api_keys"]) {
            ApiKey key;
            // Seed keys may leave out the identifier; a random one of 16 characters is used then,
            // the same length createApiKey() produces.
            key.identifier = str(k, "identifier", randomString(16));
            key.description = str(k, "description");
            key.allowedIps = strings(k, "allowed_ips");
            key.created = startedAt_.addSecs(-ageSeconds(str(k, "age")));
            // Without "last_used" the time stays unset, which keeps a key that was not used apart
            // from one used at the start.
            if (k.contains("last_used")) {
                key.lastUsed = startedAt_.addSecs(-ageSeconds(str(k, "last_used")));
            }
            account->apiKeys.push_back(key);
        }
    }
    nextAccountId_ = account->id + 1;
    // Take the id before the move below, because account is null afterwards. Every seeded server
    // is given to this owner.
    const qint64 ownerId = account->id;
    accounts_.push_back(std::move(account));

    if (seed.contains("nodes") && seed["nodes"].is_object()) {
        for (const auto& [name, n] : seed["nodes"].items()) {
            NodeInfo node;
            node.name = QString::fromStdString(name);
            // The defaults build on one another: the host name falls back to the node's key, and
            // the database host further down falls back to the node's ip, so ip must be read
            // before it.
            node.fqdn = str(n, "fqdn", node.name);
            node.ip = str(n, "ip", QStringLiteral("127.0.0.1"));
            node.dbHost = str(n, "db_host", node.ip);
            node.sftpPort = int(num(n, "sftp_port", 2022));
            nodes_[node.name] = node;
        }
    }
    if (!seed.contains("profiles") || !seed["profiles"].is_object()) {
        throw std::runtime_error("the seed needs \"profiles\"");
    }
    for (const auto& [name, p] : seed["profiles"].items()) {
        // Servers keep a plain pointer to their profile. Holding it through a unique_ptr keeps the
        // address fixed when the pointer is moved into the map.
        auto profile = std::make_unique<Profile>();
        profile->name = QString::fromStdString(name);
        profile->dockerImage = str(p, "docker_image");
        profile->startup = str(p, "startup");
        profile->unknownCommand = str(p, "unknown_command", QStringLiteral("Unknown command."));
        profile->players = strings(p, "players");
        profile->boot = strings(p, "boot");
        profile->tick = strings(p, "tick");
        profile->stop = strings(p, "stop");
        profile->install = strings(p, "install");
        if (p.contains("commands") && p["commands"].is_object()) {
            for (const auto& [word, c] : p["commands"].items()) {
                ProfileCommand cmd;
                // A command can be written short, as a plain list of reply lines, or as an object
                // that may also name a power signal to send after the replies.
                if (c.is_array()) {
                    // Wraps the bare array in an object with one member so that strings() can read
                    // it like the long form.
                    cmd.lines = strings(Json{{"l", c}}, "l");
                } else {
                    cmd.lines = strings(c, "lines");
                    cmd.power = str(c, "power");
                }
                profile->commands[QString::fromStdString(word)] = cmd;
            }
        }
        if (p.contains("variables") && p["variables"].is_array()) {
            for (const Json& v : p["variables"]) {
                // The values follow the member order of VariableDef. A variable is editable unless
                // the seed says otherwise.
                profile->variables.push_back({str(v, "name"), str(v, "description"),
                                              str(v, "env_variable"), str(v, "default_value"),
                                              str(v, "rules"), flag(v, "editable", true)});
            }
        }
        profile->files = p.contains("files") ? p["files"] : Json::array();
        profiles_[profile->name] = std::move(profile);
    }
    if (!seed.contains("servers") || !seed["servers"].is_array()) {
        throw std::runtime_error("the seed needs a \"servers\" list");
    }
    for (const Json& entry : seed["servers"]) {
        // Servers come last because addServer() needs the nodes for addresses and the profile for
        // variables and files.
        const QString profileName = str(entry, "profile");
        const auto it = profiles_.find(profileName);
        if (it == profiles_.end()) {
            throw std::runtime_error("server \"" + str(entry, "name").toStdString() +
                                     "\" names an unknown profile \"" + profileName.toStdString() +
                                     "\"");
        }
        addServer(entry, *it->second, ownerId);
    }
}

Server& PanelState::addServer(const Json& entry, const Profile& profile, qint64 ownerId) {
    auto owned = std::make_unique<Server>();
    // The object lives on the heap, so this reference stays valid after owned is moved into
    // servers_ and can be returned at the end.
    Server& s = *owned;
    s.ownerId = ownerId;
    s.profile = &profile;
    s.uuid = str(entry, "uuid", QUuid::createUuid().toString(QUuid::WithoutBraces));
    // Clients may address a server by this short form, the first eight characters of the uuid. Two
    // different uuids with the same beginning would therefore collide, and the check below refuses
    // them.
    s.identifier = s.uuid.left(8);
    if (byIdentifier_.contains(s.identifier) || byUuid_.contains(s.uuid)) {
        throw std::runtime_error("two servers share the identifier " + s.identifier.toStdString());
    }
    s.internalId = num(entry, "internal_id", nextInternalId_);
    // Keeps the counter above every id seen so far: with the counter at 3, a seeded id of 7 moves
    // it to 8, and a later seeded id of 2 leaves it at 8. Allocation ids below follow the same
    // scheme.
    nextInternalId_ = std::max(nextInternalId_, s.internalId + 1);
    s.name = str(entry, "name", QStringLiteral("Server"));
    s.description = str(entry, "description");
    // A server that names no node is put on the first one in nodes_, or gets an empty name when
    // there are none; node() copes with that.
    s.node = str(entry, "node", nodes_.empty() ? QString() : nodes_.begin()->first);
    const Json& limits = entry.contains("limits") ? entry["limits"] : Json::object();
    s.memoryMb = num(limits, "memory", 1024);
    s.diskMb = num(limits, "disk", 5120);
    s.cpuPct = num(limits, "cpu", 100);
    s.swapMb = num(limits, "swap", 0);
    s.io = num(limits, "io", 500);
    const Json& features =
        entry.contains("feature_limits") ? entry["feature_limits"] : Json::object();
    s.databaseLimit = int(num(features, "databases", 0));
    s.allocationLimit = int(num(features, "allocations", 1));
    s.backupLimit = int(num(features, "backups", 0));

    // The digest serves as a steady source of variety: the same uuid gives the same load, phase
    // and age at each start.
    const QByteArray digest = QCryptographicHash::hash(s.uuid.toUtf8(), QCryptographicHash::Md5);
    // The first byte is spread over 0.30 to 0.70 of the memory limit; 128 gives about 0.50. The
    // cast matters because char may be signed, and a byte above 127 would turn negative.
    s.loadBase = 0.30 + (quint8(digest[0]) / 255.0) * 0.40;
    s.phase = (quint8(digest[1]) / 255.0) * 2.0 * std::numbers::pi;

    const NodeInfo& n = node(s.node);
    if (entry.contains("allocations") && entry["allocations"].is_array()) {
        for (const Json& a : entry["allocations"]) {
            Allocation alloc;
            alloc.id = num(a, "id", nextAllocationId_);
            alloc.ip = str(a, "ip", n.ip);
            alloc.alias = str(a, "alias");
            alloc.port = int(num(a, "port", 25565));
            alloc.notes = str(a, "notes");
            alloc.primary = flag(a, "primary");
            nextAllocationId_ = std::max(nextAllocationId_, alloc.id + 1);
            s.allocations.push_back(alloc);
        }
    }
    const Json& values = entry.contains("variables") ? entry["variables"] : Json::object();
    for (const VariableDef& def : profile.variables) {
        // Starts with no value of its own, so a variable the seed does not mention can be told
        // from one set to its default or to an empty text.
        Variable v{def, std::nullopt};
        if (values.is_object() && values.contains(def.env.toStdString())) {
            v.serverValue = str(values, def.env.toUtf8().constData());
        }
        s.variables.push_back(v);
    }
    // The port variable follows the primary allocation and overrides what the seed gave. This
    // needs both the allocations and the variables in place.
    if (Variable* port = s.variable(QStringLiteral("SERVER_PORT")); port && s.primary()) {
        port->serverValue = QString::number(s.primary()->port);
    }
    // File texts may contain the server's name, ip and port, so those must be set by now. The
    // backups below take a snapshot of the result, so the files must exist before them.
    buildFiles(s);
    if (entry.contains("backups") && entry["backups"].is_array()) {
        for (const Json& b : entry["backups"]) {
            Backup backup;
            backup.uuid = str(b, "uuid", QUuid::createUuid().toString(QUuid::WithoutBraces));
            backup.name = str(b, "name", QStringLiteral("Backup"));
            backup.bytes = num(b, "bytes");
            backup.locked = flag(b, "locked");
            backup.successful = !flag(b, "failed");
            backup.created = startedAt_.addSecs(-ageSeconds(str(b, "age")));
            // The finish time is derived: 95 seconds after the start for a good backup, 12 for a
            // failed one.
            backup.completed = backup.created.addSecs(backup.successful ? 95 : 12);
            // The checksum is the SHA-1 of the backup's uuid, not of its contents, and stays empty
            // for a failed backup. backupDone() uses the same scheme.
            backup.checksum =
                backup.successful
                    ? QStringLiteral("sha1:") +
                          QString::fromLatin1(QCryptographicHash::hash(backup.uuid.toUtf8(),
                                                                       QCryptographicHash::Sha1)
                                                  .toHex())
                    : QString();
            // Seeded backups hold the freshly built files, so restoring one brings the server back
            // to its first state whatever age the backup shows.
            backup.snapshot = s.files.snapshot();
            s.backups.push_back(backup);
        }
    }
    if (entry.contains("databases") && entry["databases"].is_array()) {
        for (const Json& d : entry["databases"]) {
            Database db;
            db.id = str(d, "id", randomString(8));
            db.name = str(d, "name");
            db.username = str(d, "username",
                              QStringLiteral("u%1_%2").arg(s.internalId).arg(randomString(10)));
            db.password = str(d, "password", randomString(24));
            db.remote = str(d, "remote", QStringLiteral("%"));
            s.databases.push_back(db);
        }
    }

    const QString state = str(entry, "state", QStringLiteral("offline"));
    // Dates the current state back by one hour plus 0 to 127 steps of ten minutes, so at most 22
    // hours and 10 minutes, which gives servers that are already running different uptimes.
    s.stateSince = startedAt_.addSecs(-3600 - qint64(digest[2] & 0x7f) * 600);
    s.lastTick = startedAt_;
    // Register the server before a sequence starts: transition() sends events whose receivers may
    // look it up, and the delayed steps find it by uuid.
    byIdentifier_.insert(s.identifier, &s);
    byUuid_.insert(s.uuid, &s);
    servers_.push_back(std::move(owned));
    // Running is set directly, which keeps the back-dated stateSince and sends no event. The other
    // two play their sequence from its beginning, and transition() sets stateSince to now. Other
    // texts leave the state at its initial value.
    if (state == QLatin1String("running")) {
        s.state = PowerState::Running;
    } else if (state == QLatin1String("starting")) {
        startSequence(s);
    } else if (state == QLatin1String("stopping")) {
        s.state = PowerState::Running;
        stopSequence(s, false);
    }
    return s;
}

void PanelState::buildFiles(Server& s) {
    const QDateTime base = startedAt_.addDays(-30);
    int i = 0;
    for (const Json& f : s.profile->files) {
        const QString path = str(f, "path");
        // Spreads the modification times so that entries do not share one: the first is 7919
        // seconds after the base, about 2 hours and 12 minutes, and the second twice that.
        const QDateTime when = base.addSecs(qint64(++i) * 7919);
        FsError err = FsError::None;
        // The first kind that fits decides: directory, generated content, base64, then text. Of
        // these only plain text goes through expand(), so braces in base64 data or in a generated
        // line stay as written.
        if (flag(f, "dir")) {
            err = s.files.makeDir(QStringLiteral("/"), path, when);
        } else if (f.contains("generate")) {
            const Json& g = f["generate"];
            err = s.files.addGenerated(path, num(g, "bytes"), str(g, "line").toUtf8(),
                                       flag(g, "binary"), when);
        } else if (f.contains("base64")) {
            err = s.files.write(path, QByteArray::fromBase64(str(f, "base64").toLatin1()), when);
        } else {
            // A list of lines gets a newline after the last one too: "a" and "b" become "a",
            // newline, "b", newline. The "text" form is used without an added newline.
            QString text = f.contains("lines")
                               ? strings(f, "lines").join(QLatin1Char('\n')) + QLatin1Char('\n')
                               : str(f, "text");
            err = s.files.write(path, expand(text, s, when).toUtf8(), when);
        }
        if (err != FsError::None) {
            throw std::runtime_error("profile " + s.profile->name.toStdString() +
                                     ": cannot create " + path.toStdString());
        }
    }
    // Kept as the state a reinstall returns to, and as the starting files of servers cloned by
    // seedExtraServers().
    s.installedFiles = s.files.snapshot();
}

void PanelState::seedExtraServers(int count) {
    // New servers are modelled on existing ones, so an empty simulator stays empty whatever count
    // is asked for.
    if (servers_.empty() || count <= 0) {
        return;
    }
    // Fixed before the loop, so the clones added to servers_ do not become models themselves. With
    // 3 models, clones 0, 3 and 6 copy the first one.
    const std::size_t models = servers_.size();
    std::vector<QString> nodeNames;
    for (const auto& [name, n] : nodes_) {
        nodeNames.push_back(name);
    }
    for (int i = 0; i < count; ++i) {
        const Server& m = *servers_[std::size_t(i) % models];
        auto owned = std::make_unique<Server>();
        Server& s = *owned;
        // Draws again until the short identifier is free. Checking that alone is enough, because
        // two equal uuids would also share their first eight characters.
        do {
            const QUuid id(rng_.generate(), quint16(rng_.generate()), quint16(rng_.generate()),
                           uchar(rng_.generate()), uchar(rng_.generate()), uchar(rng_.generate()),
                           uchar(rng_.generate()), uchar(rng_.generate()), uchar(rng_.generate()),
                           uchar(rng_.generate()), uchar(rng_.generate()));
            s.uuid = id.toString(QUuid::WithoutBraces);
            s.identifier = s.uuid.left(8);
        } while (byIdentifier_.contains(s.identifier));
        s.internalId = nextInternalId_++;
        s.ownerId = m.ownerId;
        s.profile = m.profile;
        // Numbering starts at 2, padded to four digits, as if the model were number one: the first
        // clone of "Lobby" is "Lobby 0002".
        s.name = QStringLiteral("%1 %2").arg(m.name).arg(i + 2, 4, 10, QLatin1Char('0'));
        s.description = m.description;
        // Clones are dealt out over the nodes in turn, not kept on the model's node, which is why
        // the address below is taken from the new node.
        s.node = nodeNames.empty() ? m.node : nodeNames[std::size_t(i) % nodeNames.size()];
        s.memoryMb = m.memoryMb;
        s.diskMb = m.diskMb;
        s.cpuPct = m.cpuPct;
        s.databaseLimit = m.databaseLimit;
        s.allocationLimit = m.allocationLimit;
        s.backupLimit = m.backupLimit;
        s.files.restore(m.installedFiles); // shared until changed
        s.installedFiles = m.installedFiles;
        s.variables = m.variables;
        Allocation a;
        a.id = nextAllocationId_++;
        a.ip = node(s.node).ip;
        // Ports run from 20000 to 59999 and repeat after 40000 clones.
        a.port = 20000 + i % 40000;
        a.primary = true;
        s.allocations.push_back(a);
        s.loadBase = 0.30 + double(rng_.bounded(40)) / 100.0;
        s.phase = double(rng_.bounded(628)) / 100.0;
        // One clone in three is running, beginning with the first.
        s.state = i % 3 == 0 ? PowerState::Running : PowerState::Offline;
        // Between 1 and 25 hours ago, so the clones do not all show the same uptime.
        s.stateSince = startedAt_.addSecs(-3600 - rng_.bounded(86400));
        s.lastTick = startedAt_;
        byIdentifier_.insert(s.identifier, &s);
        byUuid_.insert(s.uuid, &s);
        servers_.push_back(std::move(owned));
    }
}

void PanelState::resizeServers(qint64 accountId, int total) {
    std::vector<Server*> own = serversOf(accountId);
    // Growing goes through the cloning above; shrinking keeps the first servers in creation order
    // and drops the rest.
    if (int(own.size()) < total) {
        seedExtraServers(total - int(own.size()));
        return;
    }
    // A negative total is raised to zero first and removes all of the account's servers. Cast
    // directly it would become a huge index and the loop would remove none.
    for (std::size_t i = std::size_t(std::max(0, total)); i < own.size(); ++i) {
        Server* s = own[i];
        // Remove all that refers to the server before the server itself. The erase from servers_
        // frees it, so it must stay last; s may not be read after it. Delayed steps still queued
        // then find no server and do nothing.
        floods_.erase(s->uuid);
        watchers_.remove(s->uuid);
        byIdentifier_.remove(s->identifier);
        byUuid_.remove(s->uuid);
        std::erase_if(servers_, [s](const auto& p) { return p.get() == s; });
    }
}

const NodeInfo& PanelState::node(const QString& name) const {
    // An unknown name gets this built-in local node instead of an error. It is static, so the
    // returned reference stays valid in both cases.
    static const NodeInfo unknown{QStringLiteral("local"), QStringLiteral("127.0.0.1"),
                                  QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1"), 2022};
    const auto it = nodes_.find(name);
    return it == nodes_.end() ? unknown : it->second;
}

Account* PanelState::accountById(qint64 id) {
    for (auto& a : accounts_) {
        if (a->id == id) {
            return a.get();
        }
    }
    return nullptr;
}

Account* PanelState::findLogin(const QString& user, const QString& password) {
    // An "@" decides whether the text is compared with emails or usernames. registerAccount()
    // admits no username with that sign, so names made there stay reachable.
    const bool byEmail = user.contains(QLatin1Char('@'));
    for (auto& a : accounts_) {
        const QString& key = byEmail ? a->email : a->username;
        if (key.compare(user, Qt::CaseInsensitive) == 0) {
            // The first account that fits decides; a wrong password does not lead to a search for
            // another. Callers get null for an unknown name and for a wrong password alike.
            return a->checkPassword(password) ? a.get() : nullptr;
        }
    }
    return nullptr;
}

std::vector<Server*> PanelState::serversOf(qint64 accountId) const {
    // The pointers are borrowed from servers_ and hold until their server is removed by clear() or
    // resizeServers().
    std::vector<Server*> out;
    for (const auto& s : servers_) {
        if (s->ownerId == accountId) {
            out.push_back(s.get());
        }
    }
    return out;
}

Server* PanelState::server(const QString& identifierOrUuid) const {
    // Tries the short identifier first and then the full uuid. The result is null when neither is
    // known.
    if (Server* s = byIdentifier_.value(identifierOrUuid)) {
        return s;
    }
    return byUuid_.value(identifierOrUuid);
}

QString PanelState::randomString(int length, const char* alphabet) {
    const QByteArray chars(alphabet ? alphabet : kAlnum);
    QString out;
    out.reserve(length);
    for (int i = 0; i < length; ++i) {
        out.append(QLatin1Char(chars.at(int(rng_.bounded(quint32(chars.size()))))));
    }
    return out;
}

QString PanelState::expand(const QString& text, const Server& s, const QDateTime& at,
                           const QString& args) {
    // Most of the cost is saved here for texts with no placeholder, which are returned unchanged.
    if (!text.contains(QLatin1Char('{'))) {
        return text;
    }
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Looks for the nearest closing brace. Without one, the opening brace is ordinary text.
        const qsizetype close = c == QLatin1Char('{') ? text.indexOf(QLatin1Char('}'), i) : -1;
        if (close < 0) {
            out.append(c);
            continue;
        }
        const QStringView key = QStringView(text).mid(i + 1, close - i - 1);
        QString value;
        if (key == u"time") {
            // The time comes from the caller, not from the clock, so recentLog() can write lines
            // that appear to be older.
            value = at.toLocalTime().time().toString(QStringLiteral("HH:mm:ss"));
        } else if (key == u"name") {
            value = s.name;
        } else if (key == u"ip") {
            value = s.primary() ? s.primary()->ip : QStringLiteral("0.0.0.0");
        } else if (key == u"port") {
            value = QString::number(s.primary() ? s.primary()->port : 0);
        } else if (key == u"player") {
            const QStringList& p = s.profile->players;
            value = p.isEmpty() ? QStringLiteral("someone")
                                : p.at(int(rng_.bounded(quint32(p.size()))));
        } else if (key == u"n") {
            // A number from 1 to 19.
            value = QString::number(1 + rng_.bounded(19));
        } else if (key == u"args") {
            value = args;
        } else {
            // An unknown name is no error: the brace is copied and the scan goes on with the next
            // character. JSON text thus survives, and a placeholder inside it still works:
            // "{x{name}}" gives "{x", the name and "}".
            out.append(c);
            continue;
        }
        // The inserted value is not scanned again, so a "{name}" typed by a user as an argument
        // appears just as typed.
        out.append(value);
        // Jump to the closing brace; the loop's own increment then steps past it.
        i = close;
    }
    return out;
}

// --- resources -----------------------------------------------------------------------------

Resources PanelState::resources(const Server& s) const {
    // Nothing is measured or kept. The figures follow from the clock, the age of the state and the
    // server's loadBase and phase, so calls shortly after one another give a smooth curve and
    // change nothing.
    Resources r;
    r.state = s.state;
    r.diskBytes = s.files.totalSize();
    const QDateTime t = now();
    const double secs = double(startedAt_.msecsTo(t)) / 1000.0;
    const double since = double(s.stateSince.msecsTo(t));
    const double limit = double(s.memoryMb) * kMiB;
    // A limit of zero or less is treated as one full core, 100 percent, so the curves below still
    // have a scale.
    const double cpuCap = s.cpuPct > 0 ? double(s.cpuPct) : 100.0;
    double mem = 0, cpu = 0;
    switch (s.state) {
    case PowerState::Offline:
        break;
    case PowerState::Starting: {
        // The share of the start that has passed, from 0 to 1. The max() prevents a division by
        // zero when the start is set to take no time. Memory grows with it from 15% to 100% of its
        // base: with 1024 MB, loadBase 0.5 and half the time gone it is 1024 * 0.5 * 0.575, about
        // 294 MB.
        const double f = std::clamp(since / std::max(1, timings_.startMs), 0.0, 1.0);
        mem = limit * s.loadBase * (0.15 + 0.85 * f);
        cpu = cpuCap * (0.55 + 0.25 * wave(secs, 1.7, s.phase));
        r.uptimeMs = qint64(since);
        break;
    }
    case PowerState::Running:
        // Two waves with different periods are added so that the curve does not look like a plain
        // sine. Memory stays within 8% of the limit around loadBase.
        mem = limit *
              (s.loadBase + 0.06 * wave(secs, 37.0, s.phase) + 0.02 * wave(secs, 7.3, s.phase * 2));
        // The waves add up to at most 0.13, so CPU moves between 1% and 27% of the cap and does
        // not drop to zero.
        cpu = cpuCap *
              (0.14 + 0.09 * wave(secs, 11.0, s.phase) + 0.04 * wave(secs, 3.1, s.phase * 3));
        // Adds the start time, so the uptime goes on from where the starting state left off when
        // the server becomes running.
        r.uptimeMs = qint64(since) + timings_.startMs;
        break;
    case PowerState::Stopping: {
        // The counterpart of starting: memory falls to a tenth of its base and CPU from 25% of the
        // cap to zero.
        const double f = std::clamp(since / std::max(1, timings_.stopMs), 0.0, 1.0);
        mem = limit * s.loadBase * (1.0 - 0.9 * f);
        cpu = cpuCap * 0.25 * (1.0 - f);
        r.uptimeMs = qint64(since);
        break;
    }
    }
    // The limits are applied once for all states; with a memory limit of zero the result is zero.
    r.memoryBytes = qint64(std::clamp(mem, 0.0, limit * 0.97));
    r.cpu = std::round(std::clamp(cpu, 0.0, cpuCap) * 1000.0) / 1000.0;
    // Traffic is simply proportional to uptime, 37 bytes in and 52 out for each millisecond: ten
    // seconds give 370000 and 520000.
    r.rxBytes = r.uptimeMs * 37;
    r.txBytes = r.uptimeMs * 52;
    return r;
}

// --- power ---------------------------------------------------------------------------------

template <typename F> void PanelState::later(int ms, const Server& s, F step) {
    // Copies the uuid and the epoch instead of holding the reference, because the server may be
    // gone when the timer fires. The step is dropped if the epoch has moved on, which is how a new
    // state cancels what the old one had planned. A caller must therefore change the state before
    // it plans steps.
    const QString uuid = s.uuid;
    const quint64 epoch = s.epoch;
    QTimer::singleShot(std::max(0, ms), this, [this, uuid, epoch, step]() {
        Server* live = server(uuid);
        if (live && live->epoch == epoch) {
            step(*live);
        }
    });
}

void PanelState::transition(Server& s, PowerState to) {
    s.state = to;
    s.stateSince = now();
    // The new epoch invalidates every step that later() queued for the previous state. It is set
    // before the events go out, so receivers see the new state complete.
    s.epoch = ++epochCounter_;
    emit consoleEvent(s.uuid, QStringLiteral("status"), {stateName(to)});
    daemonLine(s, QStringLiteral("Server marked as %1...").arg(stateName(to)));
}

void PanelState::startSequence(Server& s) {
    // Must come first: later() reads the epoch that this call assigns, and steps queued before it
    // would be dropped.
    transition(s, PowerState::Starting);
    const QStringList boot = s.profile->boot;
    const int n = int(boot.size());
    for (int i = 0; i < n; ++i) {
        // Spaces the lines evenly and leaves the last slot for the change to running: 3 lines and
        // 4000 ms give 1000, 2000 and 3000, then running at 4000. Texts are expanded when the
        // timer fires, so their times are right.
        later(timings_.startMs * (i + 1) / (n + 1), s, [this, line = boot.at(i)](Server& live) {
            emitLine(live, expand(line, live, now()));
        });
    }
    later(timings_.startMs, s, [this](Server& live) {
        transition(live, PowerState::Running);
        // Restarts the count for recentLog(), which would otherwise invent lines for the time
        // before the server was up.
        live.lastTick = now();
    });
}

// Works like startSequence(), with a restart hung on its end. The restart is part of the last
// step, so a kill in between, which changes the epoch, cancels it as well.
void PanelState::stopSequence(Server& s, bool thenStart) {
    transition(s, PowerState::Stopping);
    const QStringList lines = s.profile->stop;
    const int n = int(lines.size());
    for (int i = 0; i < n; ++i) {
        later(timings_.stopMs * (i + 1) / (n + 1), s, [this, line = lines.at(i)](Server& live) {
            emitLine(live, expand(line, live, now()));
        });
    }
    later(timings_.stopMs, s, [this, thenStart](Server& live) {
        transition(live, PowerState::Offline);
        if (thenStart) {
            startSequence(live);
        }
    });
}

Result PanelState::power(Server& s, const QString& signal) {
    static const QStringList known{QStringLiteral("start"), QStringLiteral("stop"),
                                   QStringLiteral("restart"), QStringLiteral("kill")};
    if (!known.contains(signal)) {
        return Failure::invalid(QStringLiteral("signal"),
                                QStringLiteral("The selected signal is invalid."));
    }
    if (s.installing) {
        return Failure::conflict(QStringLiteral(
            "This server has not yet completed its installation process, please try again later."));
    }
    if (signal == QLatin1String("start")) {
        if (s.state == PowerState::Offline) {
            // A signal that does not fit the state, here a start while the server is already up,
            // is ignored and still counts as success.
            startSequence(s);
        }
    } else if (signal == QLatin1String("stop")) {
        if (s.state == PowerState::Starting || s.state == PowerState::Running) {
            stopSequence(s, false);
        }
    } else if (signal == QLatin1String("restart")) {
        if (s.state == PowerState::Offline) {
            startSequence(s);
        } else {
            // Also taken while the server is already stopping. The stop then begins anew, and the
            // fresh epoch drops the earlier plan, so there is one start at the end, not two.
            stopSequence(s, true);
        }
    } else if (s.state != PowerState::Offline) {
        // What is left is "kill": no stop lines and no waiting, and the steps of a running
        // sequence are dropped by the new epoch.
        transition(s, PowerState::Offline);
    }
    return std::nullopt;
}

Result PanelState::command(Server& s, const QString& line) {
    if (s.installing) {
        return Failure::conflict(QStringLiteral(
            "This server has not yet completed its installation process, please try again later."));
    }
    const QString text = line.trimmed();
    if (text.isEmpty()) {
        return Failure::invalid(QStringLiteral("command"),
                                QStringLiteral("The command field is required."));
    }
    // Only an offline server refuses commands; one that is starting or stopping still answers.
    if (s.state == PowerState::Offline) {
        return Failure{502,
                       QStringLiteral("HttpException"),
                       QStringLiteral("Server must be online in order to send commands."),
                       {}};
    }
    const qsizetype space = text.indexOf(QLatin1Char(' '));
    // "/Say hello" becomes the word "say" with the arguments "hello". The word is lowered before
    // the lookup, so commands in a profile must be written in lower case to be found.
    QString word = (space < 0 ? text : text.left(space)).toLower();
    if (word.startsWith(QLatin1Char('/'))) {
        word.remove(0, 1);
    }
    const QString args = space < 0 ? QString() : text.mid(space + 1).trimmed();
    const auto it = s.profile->commands.find(word);
    if (it == s.profile->commands.end()) {
        // The reply to an unknown command gets the whole typed text as {args}, while known
        // commands get what follows the word.
        emitLine(s, expand(s.profile->unknownCommand, s, now(), text));
        return std::nullopt;
    }
    for (const QString& reply : it->second.lines) {
        emitLine(s, expand(reply, s, now(), args));
    }
    if (!it->second.power.isEmpty()) {
        // Runs after the replies, so they stand in the log ahead of the state change. The signal
        // comes from the profile and is checked by power() like one from outside.
        return power(s, it->second.power);
    }
    return std::nullopt;
}

// --- console -------------------------------------------------------------------------------

void PanelState::emitLine(Server& s, const QString& line, const QString& event) {
    // The line is kept for later viewers and then sent to present ones. The oldest lines go once
    // logLimit_ is passed, so long runs and floods do not grow the log without end.
    s.log.push_back(line);
    while (int(s.log.size()) > logLimit_) {
        s.log.pop_front();
    }
    emit consoleEvent(s.uuid, event.isEmpty() ? QStringLiteral("console output") : event, {line});
}

void PanelState::daemonLine(Server& s, const QString& text) {
    emitLine(s, QStringLiteral("[Vantor Daemon]: ") + text);
}

std::vector<std::pair<QString, QString>> PanelState::recentLog(Server& s) {
    std::vector<std::pair<QString, QString>> out;
    // During an install a viewer gets the install lines under their own event name, so they can be
    // told from console output.
    if (s.installing) {
        for (const QString& l : s.installLog) {
            out.emplace_back(QStringLiteral("install output"), l);
        }
        return out;
    }
    // An offline server shows no history, although the log may still hold lines from its last run.
    if (s.state == PowerState::Offline) {
        return out;
    }
    if (s.log.empty() && s.state == PowerState::Running) {
        // A server that was already up when the simulator started has booted before.
        for (const QString& l : s.profile->boot) {
            s.log.push_back(expand(l, s, s.stateSince));
        }
    }
    // This works only if it is called before watch() adds the new viewer: watch() makes the count
    // non-zero and sets lastTick to now, which leaves nothing to fill in.
    if (s.state == PowerState::Running && watchers_.value(s.uuid) == 0 &&
        timings_.consoleLineMs > 0 && !s.profile->tick.isEmpty()) {
        // Nobody watched: write the lines the server printed meanwhile, with their times.
        const QDateTime t = now();
        // With a line every 2000 ms and 9 seconds since the last one, four lines are added, dated
        // 8, 6, 4 and 2 seconds ago. At most 12 are made, however long nobody looked.
        const qint64 missed = std::min<qint64>(s.lastTick.msecsTo(t) / timings_.consoleLineMs, 12);
        for (qint64 k = missed; k > 0; --k) {
            const QDateTime at = t.addMSecs(-k * timings_.consoleLineMs);
            const QString& l =
                s.profile->tick.at(int(rng_.bounded(quint32(s.profile->tick.size()))));
            // Goes straight into the log without an event, since the caller receives the lines as
            // the return value. For that reason the length limit has to be applied again below.
            s.log.push_back(expand(l, s, at));
        }
        // Moves the mark only when lines were added. Otherwise frequent calls, each shorter than
        // the interval, would keep pushing it forward and no line would be due.
        if (missed > 0) {
            s.lastTick = t;
        }
        while (int(s.log.size()) > logLimit_) {
            s.log.pop_front();
        }
    }
    for (const QString& l : s.log) {
        out.emplace_back(QStringLiteral("console output"), l);
    }
    return out;
}

void PanelState::watch(const QString& uuid, int delta) {
    const int n = watchers_.value(uuid) + delta;
    // Entries are removed at zero instead of being kept, so an empty table means nobody is
    // watching at all. A surplus removal cannot leave a negative count behind.
    if (n <= 0) {
        watchers_.remove(uuid);
    } else {
        watchers_.insert(uuid, n);
        // n equals delta just when the count was zero before, so this is the first viewer. The
        // live lines count from here.
        if (Server* s = server(uuid); s && delta > 0 && n == delta) {
            s->lastTick = now();
        }
    }
    if (watchers_.isEmpty()) {
        // One timer serves every server and rests while there are no viewers. An interval of zero
        // or less keeps it from being started.
        tickTimer_.stop();
    } else if (!tickTimer_.isActive() && timings_.consoleLineMs > 0) {
        tickTimer_.start(timings_.consoleLineMs);
    }
}

void PanelState::tick() {
    // Takes over a changed interval from the next round on, without restarting the timer
    // elsewhere.
    tickTimer_.setInterval(std::max(1, timings_.consoleLineMs));
    // A copy of the keys, because emitting a line can lead a receiver to call watch() and change
    // the table during the loop.
    const auto watched = watchers_.keys();
    for (const QString& uuid : watched) {
        Server* s = server(uuid);
        if (!s || s->state != PowerState::Running || s->installing || s->profile->tick.isEmpty()) {
            continue;
        }
        const QStringList& lines = s->profile->tick;
        emitLine(*s, expand(lines.at(int(rng_.bounded(quint32(lines.size())))), *s, now()));
        // Once the last viewer has left, recentLog() counts the missed lines from this moment.
        s->lastTick = now();
    }
}

void PanelState::flood(const QString& uuid, int linesPerSecond, int bytes, qint64 total) {
    auto it = floods_.find(uuid);
    // A rate of zero or less ends the flood of this server and does nothing if there was none.
    if (linesPerSecond <= 0) {
        if (it != floods_.end()) {
            floods_.erase(it);
        }
        return;
    }
    if (it == floods_.end()) {
        it = floods_.emplace(uuid, Flood{}).first;
        // One timer per server: a second call for the same server reuses it and replaces the
        // settings.
        it->second.timer = std::make_unique<QTimer>();
    }
    Flood& f = it->second;
    f.perSecond = linesPerSecond;
    f.bytes = std::max(16, bytes);
    // A negative total means no end. Zero is a real total, so such a flood ends at its first
    // timeout without a line.
    f.left = total;
    f.sent = 0;
    // The number of lines due is measured from this moment. At 2000 lines a second, 30 ms after
    // the start, 60 should be out; with 50 sent, the next batch has 10.
    f.clock.start();
    // Drops the handler of an earlier call; with both connected, each timeout would be handled
    // twice.
    f.timer->disconnect();
    connect(f.timer.get(), &QTimer::timeout, this, [this, uuid]() {
        auto fit = floods_.find(uuid);
        Server* s = server(uuid);
        if (fit == floods_.end() || !s) {
            return;
        }
        Flood& fl = fit->second;
        // Catch up to the rate by the clock, so a slow event loop gets bigger batches.
        qint64 due = fl.clock.elapsed() * fl.perSecond / 1000 - fl.sent;
        if (fl.left >= 0) {
            due = std::min(due, fl.left);
        }
        const QString pad(fl.bytes, QLatin1Char('x'));
        for (qint64 k = 0; k < due; ++k) {
            QString line = QStringLiteral("[flood %1] ").arg(fl.sent + k, 8, 10, QLatin1Char('0'));
            // Fills the line up to the wanted length: the head takes 17 characters, so 100 leaves
            // room for 83. At the smallest size of 16 the head alone is longer, and max() keeps
            // the count from going negative.
            line += QStringView(pad).left(std::max<qsizetype>(0, fl.bytes - line.size()));
            emitLine(*s, line);
        }
        fl.sent += due;
        if (fl.left >= 0) {
            fl.left -= due;
            if (fl.left <= 0) {
                floods_.erase(fit);
            }
        }
    });
    // The interval sets how often a batch is sent, not the rate, which the clock alone decides.
    f.timer->start(5);
}

// --- settings ------------------------------------------------------------------------------

Result PanelState::rename(Server& s, const Json& body) {
    const QString name = trimmed(body, "name");
    if (auto msg = checkRules(QStringLiteral("name"), name, QStringLiteral("required|max:191"))) {
        return Failure::invalid(QStringLiteral("name"), *msg);
    }
    const QString description = trimmed(body, "description");
    if (auto msg = checkRules(QStringLiteral("description"), description,
                              QStringLiteral("nullable|max:500"))) {
        return Failure::invalid(QStringLiteral("description"), *msg);
    }
    // Both texts are checked before either is stored, so a refused description leaves the old name
    // in place.
    s.name = name;
    s.description = description;
    return std::nullopt;
}

Result PanelState::reinstall(Server& s) {
    if (s.installing) {
        return Failure::conflict(
            QStringLiteral("This server is already being reinstalled, please wait."));
    }
    // A server that is up is cut off as by a kill, without its stop lines.
    if (s.state != PowerState::Offline) {
        transition(s, PowerState::Offline);
    }
    s.installing = true;
    s.installLog.clear();
    // A number of its own for this install, needed because an offline server went through no
    // transition above. The chain of steps goes on while it stays the same.
    s.epoch = ++epochCounter_;
    emit consoleEvent(s.uuid, QStringLiteral("install started"), {});
    // The first install line goes out within this call; the following ones come by timer.
    installStep(s.uuid, s.epoch, 0);
    return std::nullopt;
}

void PanelState::installStep(const QString& uuid, quint64 epoch, int index) {
    Server* s = server(uuid);
    // Ends the chain without a word if the server was removed or its epoch has changed since the
    // step was planned.
    if (!s || s->epoch != epoch) {
        return;
    }
    const QStringList& lines = s->profile->install;
    if (index < lines.size()) {
        const QString line = expand(lines.at(index), *s, now());
        s->installLog << line;
        emit consoleEvent(uuid, QStringLiteral("install output"), {line});
        // Each call handles one line and plans the next, so a profile without install lines
        // finishes at once. later() is not used because the index and the original epoch have to
        // travel along.
        QTimer::singleShot(std::max(0, timings_.installLineMs), this,
                           [this, uuid, epoch, index]() { installStep(uuid, epoch, index + 1); });
        return;
    }
    // Puts the files back as they were first built. Backups, databases and variables are left
    // alone.
    s->files.restore(s->installedFiles);
    s->installing = false;
    // The console starts afresh after an install. Clear it before daemonLine(), or the closing
    // message would be lost.
    s->log.clear();
    emit consoleEvent(uuid, QStringLiteral("install completed"), {});
    daemonLine(*s, QStringLiteral("Finished the installation process; the server is ready."));
}

// --- variables -----------------------------------------------------------------------------

Result PanelState::setVariable(Server& s, const QString& key, const QString& value,
                               Variable** changed) {
    Variable* v = s.variable(key);
    if (!v) {
        return Failure{400,
                       QStringLiteral("BadRequestHttpException"),
                       QStringLiteral("The environment variable you are trying to edit does not "
                                      "exist."),
                       {}};
    }
    if (!v->def.editable) {
        return Failure{400,
                       QStringLiteral("BadRequestHttpException"),
                       QStringLiteral("The environment variable you are trying to edit is "
                                      "read-only."),
                       {}};
    }
    // The trimmed text is both what is checked and what is stored, so the two cannot differ.
    const QString clean = value.trimmed();
    if (auto msg = checkRules(v->def.name, clean, v->def.rules)) {
        return Failure::invalid(QStringLiteral("value"), *msg);
    }
    // An empty value that the rules permit is stored as an empty text; it does not bring the
    // default back.
    v->serverValue = clean;
    if (changed) {
        *changed = v;
    }
    return std::nullopt;
}

// --- backups -------------------------------------------------------------------------------

Result PanelState::createBackup(Server& s, const QString& name, bool locked, Backup** created) {
    if (s.installing) {
        return Failure::conflict(QStringLiteral(
            "This server has not yet completed its installation process, please try again later."));
    }
    const QString clean = name.trimmed();
    if (auto msg = checkRules(QStringLiteral("name"), clean, QStringLiteral("nullable|max:191"))) {
        return Failure::invalid(QStringLiteral("name"), *msg);
    }
    // Failed backups take no place in the limit.
    const auto live = std::count_if(s.backups.begin(), s.backups.end(),
                                    [](const Backup& b) { return b.successful; });
    if (live >= s.backupLimit) {
        return Failure::display(
            QStringLiteral("Cannot create a new backup, this server has reached its limit of %1 "
                           "backups.")
                .arg(s.backupLimit));
    }
    Backup b;
    b.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    b.created = now();
    b.name = clean.isEmpty() ? QStringLiteral("Backup at ") +
                                   b.created.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                             : clean;
    b.locked = locked;
    // The files are captured now, although the backup is reported as finished later; changes made
    // in between are not part of it.
    b.snapshot = s.files.snapshot();
    s.backups.push_back(b);
    // The timer carries the two uuids and no pointers, because the server or the backup may be
    // deleted, and entries may move in the list, before it fires.
    const QString serverUuid = s.uuid, backupUuid = b.uuid;
    QTimer::singleShot(std::max(0, timings_.backupMs), this,
                       [this, serverUuid, backupUuid]() { backupDone(serverUuid, backupUuid); });
    // Points into the server's list, so it should be used before backups are added or removed.
    if (created) {
        *created = &s.backups.back();
    }
    return std::nullopt;
}

void PanelState::backupDone(const QString& serverUuid, const QString& backupUuid) {
    Server* s = server(serverUuid);
    if (!s) {
        return;
    }
    for (Backup& b : s->backups) {
        // A backup deleted in the meantime is not found here, and then no event is sent.
        if (b.uuid == backupUuid && !b.completed) {
            b.completed = now();
            // A throwaway tree, filled from the snapshot just to learn its total size. The
            // server's present files may have changed since and would give another number.
            FileTree copy;
            copy.restore(b.snapshot);
            // Pretends a compressed archive: 55% of the contents plus 4096 bytes, so 1000000 bytes
            // give 554096. Multiplying before dividing keeps the integer result exact to the byte.
            b.bytes = copy.totalSize() * 55 / 100 + 4096;
            b.checksum =
                QStringLiteral("sha1:") +
                QString::fromLatin1(
                    QCryptographicHash::hash(b.uuid.toUtf8(), QCryptographicHash::Sha1).toHex());
            // The event names the checksum type separately, so the five characters of "sha1:" are
            // cut off. The object is sent as text in the event's single argument.
            const Json info{{"uuid", b.uuid.toStdString()},
                            {"is_successful", true},
                            {"checksum", b.checksum.mid(5).toStdString()},
                            {"checksum_type", "sha1"},
                            {"file_size", b.bytes}};
            emit consoleEvent(s->uuid, QStringLiteral("backup completed"),
                              {QString::fromStdString(info.dump())});
            return;
        }
    }
}

Result PanelState::deleteBackup(Server& s, const QString& uuid) {
    const auto it = std::find_if(s.backups.begin(), s.backups.end(),
                                 [&](const Backup& b) { return b.uuid == uuid; });
    if (it == s.backups.end()) {
        return Failure::notFound();
    }
    // The lock is tested here alone; a backup that is still being made can be deleted, and
    // backupDone() then finds nothing to finish.
    if (it->locked) {
        return Failure::display(QStringLiteral("Cannot delete a backup that is marked as locked."));
    }
    s.backups.erase(it);
    return std::nullopt;
}

Result PanelState::restoreBackup(Server& s, const QString& uuid, bool truncate) {
    if (s.installing) {
        return Failure::conflict(QStringLiteral(
            "This server has not yet completed its installation process, please try again later."));
    }
    const auto it = std::find_if(s.backups.begin(), s.backups.end(),
                                 [&](const Backup& b) { return b.uuid == uuid; });
    if (it == s.backups.end()) {
        return Failure::notFound();
    }
    // All three must hold: a backup still in progress has its snapshot already but is not offered
    // for restoring yet.
    if (!it->completed || !it->successful || !it->snapshot) {
        return Failure::display(QStringLiteral(
            "This backup cannot be restored at this time: not completed or failed."));
    }
    // With truncate the snapshot takes the place of the current files, as after a reinstall;
    // otherwise it is laid over them. A running server is not stopped for either.
    if (truncate) {
        s.files.restore(it->snapshot);
    } else {
        s.files.overlay(it->snapshot);
    }
    daemonLine(s,
               QStringLiteral("Restored the server's files from the backup \"%1\".").arg(it->name));
    emit consoleEvent(s.uuid, QStringLiteral("backup restore completed"), {});
    return std::nullopt;
}

// --- databases -----------------------------------------------------------------------------

Result PanelState::createDatabase(Server& s, const QString& name, const QString& remote,
                                  Database** created) {
    const QString clean = name.trimmed();
    if (auto msg = checkRules(QStringLiteral("database"), clean,
                              QStringLiteral("required|alpha_dash|min:1|max:48"))) {
        return Failure::invalid(QStringLiteral("database"), *msg);
    }
    // Takes digits, dots and "%" up to 15 characters, so "10.0.%" passes and a host name does not.
    if (auto msg = checkRules(QStringLiteral("remote"), remote.trimmed(),
                              QStringLiteral("required|regex:/^[0-9%.]{1,15}$/"))) {
        return Failure::invalid(QStringLiteral("remote"), *msg);
    }
    if (int(s.databases.size()) >= s.databaseLimit) {
        return Failure::display(QStringLiteral("Cannot create a new database, this server has "
                                               "reached its limit of %1 databases.")
                                    .arg(s.databaseLimit));
    }
    // The server's number goes in front, so "shop" on server 7 becomes "s7_shop", and equal names
    // on servers with different numbers do not clash. The limit of 48 was applied to the part the
    // user typed.
    const QString full = QStringLiteral("s%1_%2").arg(s.internalId).arg(clean);
    for (const Database& d : s.databases) {
        if (d.name == full) {
            return Failure::display(
                QStringLiteral("A database with that name already exists for this server."));
        }
    }
    Database db;
    db.id = randomString(8);
    db.name = full;
    db.username = QStringLiteral("u%1_%2").arg(s.internalId).arg(randomString(10));
    db.password =
        randomString(24, "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789!@#^*");
    db.remote = remote.trimmed();
    s.databases.push_back(db);
    if (created) {
        *created = &s.databases.back();
    }
    return std::nullopt;
}

Result PanelState::deleteDatabase(Server& s, const QString& id) {
    const auto it = std::find_if(s.databases.begin(), s.databases.end(),
                                 [&](const Database& d) { return d.id == id; });
    if (it == s.databases.end()) {
        return Failure::notFound();
    }
    s.databases.erase(it);
    return std::nullopt;
}

// --- network -------------------------------------------------------------------------------

Result PanelState::setPrimary(Server& s, qint64 allocationId, Allocation** changed) {
    Allocation* target = nullptr;
    for (Allocation& a : s.allocations) {
        if (a.id == allocationId) {
            target = &a;
        }
    }
    // The search is finished before a flag is touched, so an unknown id leaves the present primary
    // as it was.
    if (!target) {
        return Failure::notFound();
    }
    for (Allocation& a : s.allocations) {
        // Sets and clears in one pass, so exactly one allocation is primary afterwards, even if
        // the seed had flagged several or none.
        a.primary = &a == target;
    }
    // Keeps the port variable in step with the primary, as addServer() does. It is written
    // directly, so it changes even if users may not edit it.
    if (Variable* port = s.variable(QStringLiteral("SERVER_PORT"))) {
        port->serverValue = QString::number(target->port);
    }
    if (changed) {
        *changed = target;
    }
    return std::nullopt;
}

// --- account -------------------------------------------------------------------------------

Result PanelState::registerAccount(const Json& body, Account** created) {
    // Like the panel's framework: texts trimmed except passwords, every field checked, the
    // first message of each failing field reported.
    const QString email = trimmed(body, "email");
    // Lowered before the checks, because the pattern below demands small letters or digits at both
    // ends.
    const QString username = trimmed(body, "username").toLower();
    // Two spellings of the field are accepted, and the first one wins if it is not empty. Errors
    // are reported under "name_first" either way.
    QString first = trimmed(body, "name_first");
    if (first.isEmpty()) {
        first = trimmed(body, "first_name");
    }
    QString last = trimmed(body, "name_last");
    if (last.isEmpty()) {
        last = trimmed(body, "last_name");
    }
    const QString password = str(body, "password");
    const QString confirmation = str(body, "password_confirmation");

    Failure f{422, QStringLiteral("ValidationException"), {}, Json::object()};
    // Keeps the first message of a field and ignores later ones, so the order of the checks
    // matters: a malformed email is reported as malformed, not as taken.
    auto fail = [&](const char* field, const QString& msg) {
        if (!f.fields.contains(field)) {
            f.fields[field] = Json::array({msg.toStdString()});
        }
    };
    if (auto m =
            checkRules(QStringLiteral("email"), email, QStringLiteral("required|email|max:191"))) {
        fail("email", *m);
    }
    // The pattern needs a first, a last and at least one middle character, so names shorter than 3
    // fail here even though "between" allows 1.
    if (auto m = checkRules(
            QStringLiteral("username"), username,
            QStringLiteral("required|between:1,191|regex:/^[a-z0-9]([\\w\\.-]+)[a-z0-9]$/"))) {
        fail("username", *m);
    }
    // Names are compared without regard to case, as findLogin() does; otherwise two accounts could
    // answer to the same login.
    for (const auto& a : accounts_) {
        if (!email.isEmpty() && a->email.compare(email, Qt::CaseInsensitive) == 0) {
            fail("email", QStringLiteral("The email has already been taken."));
        }
        if (!username.isEmpty() && a->username.compare(username, Qt::CaseInsensitive) == 0) {
            fail("username", QStringLiteral("The username has already been taken."));
        }
    }
    if (auto m =
            checkRules(QStringLiteral("name first"), first, QStringLiteral("nullable|max:191"))) {
        fail("name_first", *m);
    }
    if (auto m =
            checkRules(QStringLiteral("name last"), last, QStringLiteral("nullable|max:191"))) {
        fail("name_last", *m);
    }
    // One message at most, the most basic first. The length is counted in whole code points, so an
    // emoji that takes two UTF-16 units counts as one character.
    if (password.isEmpty()) {
        fail("password", QStringLiteral("The password field is required."));
    } else if (password.toUcs4().size() < 8) {
        fail("password", QStringLiteral("The password field must be at least 8 characters."));
    } else if (password != confirmation) {
        fail("password", QStringLiteral("The password field confirmation does not match."));
    }
    if (!f.fields.empty()) {
        // The summary repeats the message of the first field in the object's own order.
        f.detail = QString::fromStdString(f.fields.begin().value()[0].get<std::string>());
        return f;
    }
    auto account = std::make_unique<Account>();
    // Numbers are used up only after every check has passed, so refused attempts leave no gaps.
    account->id = nextAccountId_++;
    account->uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    account->username = username;
    account->email = email;
    account->firstName = first;
    account->lastName = last;
    account->setPassword(password);
    account->created = account->updated = now();
    accounts_.push_back(std::move(account));
    if (created) {
        *created = accounts_.back().get();
    }
    return std::nullopt;
}

Result PanelState::changePassword(Account& account, const Json& body) {
    // The current password is checked before the new one is looked at. This failure concerns the
    // request as a whole, while the ones below name the field.
    if (!account.checkPassword(str(body, "current_password"))) {
        return Failure::display(
            QStringLiteral("The password provided was invalid for this account."));
    }
    const QString password = str(body, "password");
    if (password.isEmpty()) {
        return Failure::invalid(QStringLiteral("password"),
                                QStringLiteral("The password field is required."));
    }
    if (password.toUcs4().size() < 8) {
        return Failure::invalid(
            QStringLiteral("password"),
            QStringLiteral("The password field must be at least 8 characters."));
    }
    // Compared as given, without trimming, since spaces are part of a password here and in
    // registerAccount().
    if (password != str(body, "password_confirmation")) {
        return Failure::invalid(QStringLiteral("password"),
                                QStringLiteral("The password field confirmation does not match."));
    }
    account.setPassword(password);
    account.updated = now();
    return std::nullopt;
}

Result PanelState::createApiKey(Account& account, const Json& body, ApiKey* created,
                                QString* token) {
    const QString description = trimmed(body, "description");
    if (auto m = checkRules(QStringLiteral("description"), description,
                            QStringLiteral("required|min:4|max:500"))) {
        return Failure::invalid(QStringLiteral("description"), *m);
    }
    if (account.apiKeys.size() >= 25) {
        return Failure::display(
            QStringLiteral("You have reached the account limit for number of API keys."));
    }
    ApiKey key;
    // Three fixed letters and 13 random ones make 16 characters.
    key.identifier = QStringLiteral("vhk") + randomString(13);
    key.description = description;
    key.allowedIps = strings(body, "allowed_ips");
    key.created = now();
    account.apiKeys.push_back(key);
    if (created) {
        *created = key;
    }
    if (token) {
        // Only the answer to this request ever holds it; the simulator keeps no copy.
        *token = randomString(32);
    }
    return std::nullopt;
}

Result PanelState::deleteApiKey(Account& account, const QString& identifier) {
    const auto it = std::find_if(account.apiKeys.begin(), account.apiKeys.end(),
                                 [&](const ApiKey& k) { return k.identifier == identifier; });
    if (it == account.apiKeys.end()) {
        return Failure::notFound();
    }
    account.apiKeys.erase(it);
    return std::nullopt;
}

// --- validation ----------------------------------------------------------------------------

std::optional<QString> checkRules(const QString& label, const QString& value,
                                  const QString& rules) {
    // Rules look like "required|max:191". The text is cut at every "|", so a regex rule must not
    // contain that sign.
    const QStringList list = rules.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    // Found out ahead of the loop, so that min, max and between compare the number and not the
    // length wherever "integer" stands in the list.
    const bool numeric =
        list.contains(QLatin1String("integer")) || list.contains(QLatin1String("numeric"));
    // An empty value fails only under "required". The other rules are skipped, which is what makes
    // a field without it optional; "nullable" itself has no branch below.
    if (value.isEmpty()) {
        if (list.contains(QLatin1String("required"))) {
            return QStringLiteral("The %1 field is required.").arg(label);
        }
        return std::nullopt;
    }
    const qsizetype length = value.toUcs4().size();
    bool isNumber = false;
    const double number = value.toDouble(&isNumber);
    for (const QString& rule : list) {
        // Splits at the first colon, so a pattern may contain further colons. Rule names without a
        // branch below are passed over.
        const qsizetype colon = rule.indexOf(QLatin1Char(':'));
        const QString name = colon < 0 ? rule : rule.left(colon);
        const QString param = colon < 0 ? QString() : rule.mid(colon + 1);
        if (name == QLatin1String("integer")) {
            // Stricter than "numeric": "1e3" is a number but not an integer here.
            static const QRegularExpression re(QStringLiteral("^[+-]?\\d+$"));
            if (!re.match(value).hasMatch()) {
                return QStringLiteral("The %1 field must be an integer.").arg(label);
            }
        } else if (name == QLatin1String("numeric")) {
            if (!isNumber) {
                return QStringLiteral("The %1 field must be a number.").arg(label);
            }
        } else if (name == QLatin1String("boolean")) {
            // Only the digits count; the word "true" is refused.
            if (value != QLatin1String("0") && value != QLatin1String("1")) {
                return QStringLiteral("The %1 field must be true or false.").arg(label);
            }
        } else if (name == QLatin1String("alpha_dash")) {
            static const QRegularExpression re(QStringLiteral("^[\\pL\\pM\\pN_-]+$"));
            if (!re.match(value).hasMatch()) {
                return QStringLiteral("The %1 field must only contain letters, numbers, dashes, "
                                      "and underscores.")
                    .arg(label);
            }
        } else if (name == QLatin1String("email")) {
            static const QRegularExpression re(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
            if (!re.match(value).hasMatch()) {
                return QStringLiteral("The %1 field must be a valid email address.").arg(label);
            }
        } else if (name == QLatin1String("max") || name == QLatin1String("min") ||
                   name == QLatin1String("between")) {
            const QStringList bounds = param.split(QLatin1Char(','));
            // The side a rule does not limit gets a bound far beyond real values, so one
            // comparison serves all three rules. "max:191" becomes -1e300 to 191.
            const double lo = name == QLatin1String("max") ? -1e300 : bounds.value(0).toDouble();
            const double hi = name == QLatin1String("min")       ? 1e300
                              : name == QLatin1String("between") ? bounds.value(1).toDouble()
                                                                 : bounds.value(0).toDouble();
            // "25" under "integer|max:20" is measured as 25 and fails; under "max:20" alone it is
            // a text of length 2 and passes.
            const double measured = numeric && isNumber ? number : double(length);
            if (measured >= lo && measured <= hi) {
                continue;
            }
            const QString unit = numeric ? QString() : QStringLiteral(" characters");
            if (name == QLatin1String("max")) {
                // The texts are filled in with a single arg() call, so a "%1" inside a label is
                // not taken for a placeholder.
                return QStringLiteral("The %1 field must not be greater than %2%3.")
                    .arg(label, bounds.value(0), unit);
            }
            if (name == QLatin1String("min")) {
                return QStringLiteral("The %1 field must be at least %2%3.")
                    .arg(label, bounds.value(0), unit);
            }
            return QStringLiteral("The %1 field must be between %2 and %3%4.")
                .arg(label, bounds.value(0), bounds.value(1), unit);
        } else if (name == QLatin1String("in")) {
            if (!param.split(QLatin1Char(',')).contains(value)) {
                return QStringLiteral("The selected %1 is invalid.").arg(label);
            }
        } else if (name == QLatin1String("regex")) {
            QString pattern = param;
            QRegularExpression::PatternOptions options;
            // Patterns may be written between slashes with flags behind: "/^a+$/i" gives "^a+$"
            // without regard to case. Other flags are ignored, and a pattern without the slashes
            // is used as it is.
            const qsizetype end = pattern.lastIndexOf(QLatin1Char('/'));
            if (pattern.startsWith(QLatin1Char('/')) && end > 0) {
                if (pattern.mid(end + 1).contains(QLatin1Char('i'))) {
                    options |= QRegularExpression::CaseInsensitiveOption;
                }
                pattern = pattern.mid(1, end - 1);
            }
            // The pattern may match anywhere in the value unless it has its own anchors. A pattern
            // that does not compile matches nothing, so the value is refused.
            if (!QRegularExpression(pattern, options).match(value).hasMatch()) {
                return QStringLiteral("The %1 field format is invalid.").arg(label);
            }
        }
    }
    return std::nullopt;
}

} // namespace sim
