/*
 * Builds the simulator's starting state from one JSON object and clones servers for load tests.
 * loadSeed clears the state, then loads the account, the nodes, the profiles and the servers in
 * that order, since a server needs its owner's id, its node's address and a pointer to its
 * profile. Ages in the seed count back from state.startedAt(). Most missing fields fall back to a
 * default, but a missing account, profile map or server list, an unknown profile name or a file
 * that cannot be created throws std::runtime_error. addServerCopies works from servers already
 * loaded, so it has nothing to do before loadSeed.
 */
#include "seed.h"

#include "panel_state.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QUuid>

#include <numbers>
#include <stdexcept>

namespace sim {

namespace {

// "26h", "3d", "45m", "30s": how long before the simulator started.
qint64 ageSeconds(const QString& age) {
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d+)\\s*([smhd])\\s*$"));
    const auto m = re.match(age);
    // Text that does not match, an empty one included, counts as age 0: the moment of the start.
    // One number and one unit is the whole format, so "1d2h" gives 0 too.
    if (!m.hasMatch()) {
        return 0;
    }
    // "26h" gives 26 * 3600 = 93600 seconds. "m" means minutes, and seconds are what is left for
    // the default case.
    const qint64 n = m.captured(1).toLongLong();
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

// Falls back to a static empty object, so the returned reference stays valid and callers can go on
// reading fields with their defaults. A key that is present comes back whatever its type.
const Json& member(const Json& object, const char* key) {
    static const Json empty = Json::object();
    return object.contains(key) ? object[key] : empty;
}

// Without braces because the first eight characters become a server's identifier, which would
// otherwise start with "{".
QString newUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void loadAccount(PanelState& state, const Json& acc) {
    if (!acc.is_object() || text(acc, "username").isEmpty() || text(acc, "email").isEmpty()) {
        throw std::runtime_error("the seed needs an \"account\" with a username and an email");
    }
    const QDateTime started = state.startedAt();
    auto account = std::make_unique<Account>();
    account->id = number(acc, "id", 1);
    account->uuid = text(acc, "uuid", newUuid());
    account->username = text(acc, "username");
    account->email = text(acc, "email");
    account->firstName = text(acc, "first_name");
    account->lastName = text(acc, "last_name");
    account->language = text(acc, "language", QStringLiteral("en"));
    account->setPassword(text(acc, "password"));
    // The account is dated 180 days back, well before the files, which count from 30 days before
    // the start.
    account->created = account->updated = started.addDays(-180);
    if (acc.contains("api_keys") && acc["api_keys"].is_array()) {
        for (const Json& k : acc["api_keys"]) {
            ApiKey key;
            key.identifier = text(k, "identifier", state.randomString(16));
            key.description = text(k, "description");
            key.allowedIps = strings(k, "allowed_ips");
            key.created = started.addSecs(-ageSeconds(text(k, "age")));
            // Set only when the seed names it: a missing text would read as age 0 and make an
            // unused key look used at the very start.
            if (k.contains("last_used")) {
                key.lastUsed = started.addSecs(-ageSeconds(text(k, "last_used")));
            }
            account->apiKeys.push_back(key);
        }
    }
    // Accounts made later must not reuse the seeded id: with id 5 the next is 6. This has to come
    // before the move below, which leaves `account` null.
    state.ids().accounts.next = account->id + 1;
    state.addAccount(std::move(account));
}

void loadProfile(PanelState& state, const std::string& name, const Json& p) {
    auto profile = std::make_unique<Profile>();
    profile->name = QString::fromStdString(name);
    profile->dockerImage = text(p, "docker_image");
    if (p.contains("docker_images") && p["docker_images"].is_object()) {
        for (const auto& [label, image] : p["docker_images"].items()) {
            // A label whose image is not a string is kept with an empty image.
            profile->dockerImages.append(
                {QString::fromStdString(label),
                 image.is_string() ? text(p["docker_images"], label.c_str()) : QString()});
        }
    }
    // Either field of the seed can supply the other. With only "docker_image" the list gets one
    // "Default" entry, and with only "docker_images" the first of them becomes the default image.
    if (profile->dockerImages.isEmpty()) {
        profile->dockerImages.append({QStringLiteral("Default"), profile->dockerImage});
    } else if (profile->dockerImage.isEmpty()) {
        profile->dockerImage = profile->dockerImages.front().second;
    }
    profile->startup = text(p, "startup");
    profile->unknownCommand = text(p, "unknown_command", QStringLiteral("Unknown command."));
    profile->players = strings(p, "players");
    profile->boot = strings(p, "boot");
    profile->tick = strings(p, "tick");
    profile->stop = strings(p, "stop");
    profile->install = strings(p, "install");
    if (p.contains("commands") && p["commands"].is_object()) {
        for (const auto& [word, c] : p["commands"].items()) {
            ProfileCommand cmd;
            // A command is either a bare list of reply lines or an object with "lines" and an
            // optional "power" signal.
            if (c.is_array()) {
                cmd.lines = strings(c);
            } else {
                cmd.lines = strings(c, "lines");
                cmd.power = text(c, "power");
            }
            // The word is stored as the seed spells it, while sendCommand looks it up in lower
            // case and without a leading slash, so the seed must write "say", not "/Say".
            profile->commands[QString::fromStdString(word)] = cmd;
        }
    }
    if (p.contains("variables") && p["variables"].is_array()) {
        for (const Json& v : p["variables"]) {
            profile->variables.push_back({text(v, "name"), text(v, "description"),
                                          text(v, "env_variable"), text(v, "default_value"),
                                          text(v, "rules"), flag(v, "editable", true)});
        }
    }
    // Falls back to an empty array, so buildFiles simply has nothing to loop over.
    profile->files = p.contains("files") ? p["files"] : Json::array();
    state.addProfile(std::move(profile));
}

// The profile's files, written as they were installed a month ago.
void buildFiles(PanelState& state, Server& s) {
    const QDateTime base = state.startedAt().addDays(-30);
    int i = 0;
    for (const Json& f : s.profile->files) {
        const QString path = text(f, "path");
        // Each entry is dated 7919 seconds (2 h 11 min 59 s) after the one before, so the times
        // differ. The 327th still falls before the start, the 328th after it. The product is taken
        // in 64 bits.
        const QDateTime when = base.addSecs(qint64(++i) * 7919);
        FsError err = FsError::None;
        // The first matching kind wins: directory, generated content, base64, then plain text.
        if (flag(f, "dir")) {
            err = s.files.makeDir(QStringLiteral("/"), path, when);
        } else if (f.contains("generate")) {
            const Json& g = f["generate"];
            err = s.files.addGenerated(path, number(g, "bytes"), text(g, "line").toUtf8(),
                                       flag(g, "binary"), when);
        } else if (f.contains("base64")) {
            err = s.files.write(path, QByteArray::fromBase64(text(f, "base64").toLatin1()), when);
        } else {
            // ["a", "b"] under "lines" becomes "a\nb\n", with a newline at the end, while "text"
            // is taken as it stands. Both have their placeholders expanded for this server below;
            // base64 content is written as decoded.
            QString content = f.contains("lines")
                                  ? strings(f, "lines").join(QLatin1Char('\n')) + QLatin1Char('\n')
                                  : text(f, "text");
            err = s.files.write(path, state.expand(content, s, when).toUtf8(), when);
        }
        if (err != FsError::None) {
            throw std::runtime_error("profile " + s.profile->name.toStdString() +
                                     ": cannot create " + path.toStdString());
        }
    }
    // Taken after the last file, because a reinstall and the servers made by addServerCopies start
    // from this snapshot.
    s.installedFiles = s.files.snapshot();
}

void loadBackups(PanelState& state, Server& s, const Json& list) {
    for (const Json& b : list) {
        Backup backup;
        backup.uuid = text(b, "uuid", newUuid());
        backup.name = text(b, "name", QStringLiteral("Backup"));
        backup.bytes = number(b, "bytes");
        backup.locked = flag(b, "locked");
        // The seed marks failures, so a backup without the flag is a successful one.
        backup.successful = !flag(b, "failed");
        backup.created = state.startedAt().addSecs(-ageSeconds(text(b, "age")));
        // A failed backup is given an end time as well, 12 seconds after its start instead of 95,
        // but no checksum.
        backup.completed = backup.created.addSecs(backup.successful ? 95 : 12);
        backup.checksum = backup.successful ? backupChecksum(backup.uuid) : QString();
        // Holds the file tree as it is now, so every seeded backup of a server contains the files
        // buildFiles has just written.
        backup.snapshot = s.files.snapshot();
        s.backups.push_back(backup);
    }
}

// The server keeps a pointer to `profile`, so the profile must outlive it.
void loadServer(PanelState& state, const Json& entry, const Profile& profile, qint64 ownerId) {
    auto owned = std::make_unique<Server>();
    Server& s = *owned;
    s.ownerId = ownerId;
    s.profile = &profile;
    s.uuid = text(entry, "uuid", newUuid());
    s.identifier = s.uuid.left(8);
    s.internalId =
        state.ids().servers.claim(number(entry, "internal_id", state.ids().servers.next));
    s.name = text(entry, "name", QStringLiteral("Server"));
    s.description = text(entry, "description");
    const QStringList nodes = state.nodeNames();
    s.node = text(entry, "node", nodes.isEmpty() ? QString() : nodes.first());
    const Json& limits = member(entry, "limits");
    s.memoryMb = number(limits, "memory", 1024);
    s.diskMb = number(limits, "disk", 5120);
    s.cpuPct = number(limits, "cpu", 100);
    s.swapMb = number(limits, "swap", 0);
    s.io = number(limits, "io", 500);
    const Json& features = member(entry, "feature_limits");
    s.databaseLimit = int(number(features, "databases", 0));
    s.allocationLimit = int(number(features, "allocations", 1));
    s.backupLimit = int(number(features, "backups", 0));
    s.image = text(entry, "docker_image", profile.dockerImage);

    // The load figures come from a hash of the uuid, so a server with a fixed uuid behaves the
    // same in each run. The first byte puts loadBase between 0.30 (0) and 0.70 (255), the second
    // the phase between 0 and 2π. The quint8 casts matter where char is signed, as bytes above 127
    // would turn negative.
    const QByteArray digest = QCryptographicHash::hash(s.uuid.toUtf8(), QCryptographicHash::Md5);
    s.loadBase = 0.30 + (quint8(digest[0]) / 255.0) * 0.40;
    s.phase = (quint8(digest[1]) / 255.0) * 2.0 * std::numbers::pi;

    const NodeInfo& n = state.node(s.node);
    if (entry.contains("allocations") && entry["allocations"].is_array()) {
        for (const Json& a : entry["allocations"]) {
            Allocation alloc;
            // An allocation without an id claims the counter's next number.
            alloc.id = state.ids().allocations.claim(number(a, "id", state.ids().allocations.next));
            alloc.ip = text(a, "ip", n.ip);
            alloc.alias = text(a, "alias");
            alloc.port = int(number(a, "port", 25565));
            alloc.notes = text(a, "notes");
            alloc.primary = flag(a, "primary");
            s.allocations.push_back(alloc);
        }
    }
    const Json& values = member(entry, "variables");
    for (const VariableDef& def : profile.variables) {
        Variable v{def, std::nullopt};
        // Tests for the key, not for an empty text, so a value the seed sets to "" stays distinct
        // from one it leaves out, which keeps nullopt.
        if (values.is_object() && values.contains(def.env.toStdString())) {
            v.serverValue = text(values, def.env.toUtf8().constData());
        }
        s.variables.push_back(v);
    }
    // The primary allocation's port overrides any SERVER_PORT value from the seed. It has to be in
    // place before buildFiles, which expands file texts against this server.
    if (Variable* port = s.variable(QStringLiteral("SERVER_PORT")); port && s.primary()) {
        port->serverValue = QString::number(s.primary()->port);
    }
    buildFiles(state, s);
    // Backups come after the files, since each takes a snapshot of them.
    if (entry.contains("backups") && entry["backups"].is_array()) {
        loadBackups(state, s, entry["backups"]);
    }
    if (entry.contains("databases") && entry["databases"].is_array()) {
        for (const Json& d : entry["databases"]) {
            Database db;
            db.id = text(d, "id", state.randomString(8));
            db.name = text(d, "name");
            // For internal id 7 the default is "u7_" followed by ten random characters.
            db.username =
                text(d, "username",
                     QStringLiteral("u%1_%2").arg(s.internalId).arg(state.randomString(10)));
            db.password = text(d, "password", state.randomString(24));
            db.remote = text(d, "remote", QStringLiteral("%"));
            s.databases.push_back(db);
        }
    }

    // Between 1 hour and 22 h 10 min before the start: 3600 seconds plus 0 to 127 steps of ten
    // minutes.
    s.stateSince = state.startedAt().addSecs(-3600 - qint64(digest[2] & 0x7f) * 600);
    s.lastTick = state.startedAt();
    state.addServer(std::move(owned));
    // The sequences plan timers and send notices for the server, so it is handed to the state
    // first. The move passes on only the pointer, so `s` still names the same object.
    const QString power = text(entry, "state", QStringLiteral("offline"));
    if (power == QLatin1String("running")) {
        // Set directly rather than through transition, which would reset stateSince to now and
        // lose the uptime given above.
        s.state = PowerState::Running;
    } else if (power == QLatin1String("starting")) {
        startSequence(state, s);
    } else if (power == QLatin1String("stopping")) {
        s.state = PowerState::Running;
        stopSequence(state, s, false);
    }
}

} // namespace

Json readSeedFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot open the seed file " + path.toStdString() + ": " +
                                 f.errorString().toStdString());
    }
    // Parsing with exceptions off turns a syntax error into a discarded value, which is not an
    // object either, so the check below catches both cases.
    const Json seed = Json::parse(f.readAll().toStdString(), nullptr, false);
    if (!seed.is_object()) {
        throw std::runtime_error("the seed file " + path.toStdString() + " is not a JSON object");
    }
    return seed;
}

void loadSeed(PanelState& state, const Json& seed) {
    // The old contents go first, so a throw further down does not bring them back. It also makes
    // the seeded account the front one, whose id then owns every seeded server.
    state.clear();
    loadAccount(state, seed.contains("account") ? seed["account"] : Json::object());
    const qint64 ownerId = state.accounts().front()->id;
    if (seed.contains("nodes") && seed["nodes"].is_object()) {
        for (const auto& [name, n] : seed["nodes"].items()) {
            NodeInfo node;
            node.name = QString::fromStdString(name);
            // The defaults build on each other: fqdn falls back to the node's name, and db_host to
            // whatever ip was settled on.
            node.fqdn = text(n, "fqdn", node.name);
            node.ip = text(n, "ip", QStringLiteral("127.0.0.1"));
            node.dbHost = text(n, "db_host", node.ip);
            node.sftpPort = int(number(n, "sftp_port", 2022));
            state.addNode(node);
        }
    }
    if (!seed.contains("profiles") || !seed["profiles"].is_object()) {
        throw std::runtime_error("the seed needs \"profiles\"");
    }
    for (const auto& [name, p] : seed["profiles"].items()) {
        loadProfile(state, name, p);
    }
    if (!seed.contains("servers") || !seed["servers"].is_array()) {
        throw std::runtime_error("the seed needs a \"servers\" list");
    }
    for (const Json& entry : seed["servers"]) {
        const QString profileName = text(entry, "profile");
        const Profile* profile = state.profile(profileName);
        if (!profile) {
            throw std::runtime_error("server \"" + text(entry, "name").toStdString() +
                                     "\" names an unknown profile \"" + profileName.toStdString() +
                                     "\"");
        }
        loadServer(state, entry, *profile, ownerId);
    }
}

void addServerCopies(PanelState& state, int count, qint64 ownerId) {
    // Counted once before the loop, so copies never serve as models. With 3 models, copies 0 to 4
    // follow models 0, 1, 2, 0, 1.
    const std::size_t models = state.servers().size();
    if (models == 0 || count <= 0) {
        return;
    }
    const QStringList nodeNames = state.nodeNames();
    QRandomGenerator& rng = state.random();
    for (int i = 0; i < count; ++i) {
        const Server& m = *state.servers()[std::size_t(i) % models];
        auto owned = std::make_unique<Server>();
        Server& s = *owned;
        // An identifier is only eight hex digits, so among many thousands of servers two can
        // clash; a new uuid is drawn until the identifier is free.
        do {
            const QUuid id(rng.generate(), quint16(rng.generate()), quint16(rng.generate()),
                           uchar(rng.generate()), uchar(rng.generate()), uchar(rng.generate()),
                           uchar(rng.generate()), uchar(rng.generate()), uchar(rng.generate()),
                           uchar(rng.generate()), uchar(rng.generate()));
            s.uuid = id.toString(QUuid::WithoutBraces);
            s.identifier = s.uuid.left(8);
        } while (state.hasIdentifier(s.identifier));
        s.internalId = state.ids().servers.take();
        s.ownerId = ownerId != 0 ? ownerId : m.ownerId;
        s.profile = m.profile;
        s.image = m.image;
        // Numbering starts at 2, padded to four digits: the first copy of "Lobby" is "Lobby 0002".
        // The number runs on across all models.
        s.name = QStringLiteral("%1 %2").arg(m.name).arg(i + 2, 4, 10, QLatin1Char('0'));
        s.description = m.description;
        // Copies go round the nodes in turn, wherever their model lives.
        s.node = nodeNames.isEmpty() ? m.node : nodeNames.at(i % nodeNames.size());
        s.memoryMb = m.memoryMb;
        s.diskMb = m.diskMb;
        s.cpuPct = m.cpuPct;
        s.databaseLimit = m.databaseLimit;
        s.allocationLimit = m.allocationLimit;
        s.backupLimit = m.backupLimit;
        s.files.restore(m.installedFiles); // shared until changed
        s.installedFiles = m.installedFiles;
        s.variables = m.variables;
        // A copy gets one allocation of its own. The model's backups, databases and subusers are
        // not carried over.
        Allocation a;
        a.id = state.ids().allocations.take();
        a.ip = state.node(s.node).ip;
        // Ports run from 20000 to 59999 and start over after 40000 copies.
        a.port = 20000 + i % 40000;
        a.primary = true;
        s.allocations.push_back(a);
        // bounded() excludes its upper end, so loadBase is 0.30 to 0.69 and the phase 0.00 to
        // 6.27, just under a full turn.
        s.loadBase = 0.30 + double(rng.bounded(40)) / 100.0;
        s.phase = double(rng.bounded(628)) / 100.0;
        // Copies 0, 3, 6 and so on run. The state is set without a start sequence, so no timers or
        // console lines pile up for large counts.
        s.state = i % 3 == 0 ? PowerState::Running : PowerState::Offline;
        s.stateSince = state.startedAt().addSecs(-3600 - rng.bounded(86400));
        s.lastTick = state.startedAt();
        state.addServer(std::move(owned));
    }
}

} // namespace sim
