/*
 * Holds the simulated panel's accounts, nodes, profiles, servers and activity, and runs delayed
 * steps on its own clock. `_servers` owns the servers, and two indexes point to them by identifier
 * and by uuid, so all three must change together. Steps wait in `_due` by time, and `runDue`
 * carries out those that have come due, whether a new step, a clock jump or the timer calls it.
 */
#include "panel_state.h"

#include "seed.h"

#include <algorithm>
#include <stdexcept>

namespace sim {

namespace {

constexpr const char* kAlnum = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

} // namespace

PanelState::PanelState(QObject* parent) : QObject(parent), _startedAt(now()) {
    // One shot is enough, because `runDue` sets the timer again while steps remain.
    _dueTimer.setSingleShot(true);
    connect(&_dueTimer, &QTimer::timeout, this, [this]() { runDue(); });
}

void PanelState::advanceClock(qint64 ms) {
    _clockAheadMs += ms;
    runDue();
}

// A step whose time has already come runs before this returns, so the caller must be ready for its
// effects.
void PanelState::atClock(const QDateTime& due, std::function<void()> step) {
    _due.emplace(due.toMSecsSinceEpoch(), std::move(step));
    runDue();
}

void PanelState::runDue() {
    // A step may add more; each runs once its time has come, in the order of their times.
    while (!_due.empty() && _due.begin()->first <= now().toMSecsSinceEpoch()) {
        // The step is taken out before it is called. It may add steps or move the clock, which
        // enters this function again, and if it were still in the list it would run twice.
        std::function<void()> step = std::move(_due.begin()->second);
        _due.erase(_due.begin());
        step();
    }
    if (_due.empty()) {
        _dueTimer.stop();
    } else {
        const qint64 wait = _due.begin()->first - now().toMSecsSinceEpoch();
        // The wait is kept between 1 ms and one minute, which also fits an int. For a step five
        // minutes away the timer fires after a minute, finds nothing due and is set again.
        _dueTimer.start(int(std::clamp<qint64>(wait, 1, 60'000)));
    }
}

ActivityEntry& PanelState::logActivity(const QString& event, Json properties, const Account* actor,
                                       bool viaKey, const QString& serverUuid,
                                       std::optional<qint64> accountId) {
    ActivityEntry e;
    e.event = event;
    // Anything but an object, null included, is stored as an empty object, so readers can rely on
    // the type.
    e.properties = properties.is_object() ? std::move(properties) : Json::object();
    if (actor) {
        e.actorId = actor->id;
    }
    e.viaKey = viaKey;
    e.ip = localAddress();
    e.serverUuid = serverUuid;
    e.accountId = accountId;
    e.at = now();
    return _activity.add(std::move(e));
}

PanelState::~PanelState() = default;

void PanelState::clear() {
    _console.clear();
    _activity.clear();
    // Waiting steps are dropped along with the data, so none of them runs later against servers
    // that are gone.
    _due.clear();
    _accounts.clear();
    _nodes.clear();
    _profiles.clear();
    _servers.clear();
    // The indexes hold plain pointers into `_servers`, so they have to be emptied with it.
    _byIdentifier.clear();
    _byUuid.clear();
    _ids = {};
    _startedAt = now();
}

// The account lives behind its own pointer, so the reference stays good when the list grows.
Account& PanelState::addAccount(std::unique_ptr<Account> account) {
    _accounts.push_back(std::move(account));
    return *_accounts.back();
}

Account* PanelState::accountById(qint64 id) {
    for (auto& a : _accounts) {
        if (a->id == id) {
            return a.get();
        }
    }
    return nullptr;
}

const NodeInfo& PanelState::node(const QString& name) const {
    // An unknown name gets this stand-by node, so callers need no null check. It is static because
    // a reference to it is returned.
    static const NodeInfo unknown{QStringLiteral("local"), QStringLiteral("127.0.0.1"),
                                  QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1"), 2022};
    const auto it = _nodes.find(name);
    return it == _nodes.end() ? unknown : it->second;
}

QStringList PanelState::nodeNames() const {
    QStringList out;
    for (const auto& [name, n] : _nodes) {
        out << name;
    }
    return out;
}

const Profile& PanelState::addProfile(std::unique_ptr<Profile> profile) {
    // A second profile of the same name replaces the first and destroys it, which ends references
    // to the old one.
    auto& slot = _profiles[profile->name];
    slot = std::move(profile);
    return *slot;
}

const Profile* PanelState::profile(const QString& name) const {
    const auto it = _profiles.find(name);
    return it == _profiles.end() ? nullptr : it->second.get();
}

Server& PanelState::addServer(std::unique_ptr<Server> server) {
    Server& s = *server;
    // Both keys are checked before anything is inserted, so a throw leaves the lists and indexes
    // unchanged.
    if (_byIdentifier.contains(s.identifier) || _byUuid.contains(s.uuid)) {
        throw std::runtime_error("two servers share the identifier " + s.identifier.toStdString());
    }
    _byIdentifier.insert(s.identifier, &s);
    _byUuid.insert(s.uuid, &s);
    _servers.push_back(std::move(server));
    return s;
}

bool PanelState::hasIdentifier(const QString& identifier) const {
    return _byIdentifier.contains(identifier);
}

std::vector<Server*> PanelState::serversOf(qint64 accountId) const {
    std::vector<Server*> out;
    for (const auto& s : _servers) {
        if (s->reachableBy(accountId)) {
            out.push_back(s.get());
        }
    }
    return out;
}

std::vector<Server*> PanelState::ownedBy(qint64 accountId) const {
    std::vector<Server*> out;
    for (const auto& s : _servers) {
        if (s->ownerId == accountId) {
            out.push_back(s.get());
        }
    }
    return out;
}

// Null when neither index knows the text. The identifier is tried first.
Server* PanelState::server(const QString& identifierOrUuid) const {
    if (Server* s = _byIdentifier.value(identifierOrUuid)) {
        return s;
    }
    return _byUuid.value(identifierOrUuid);
}

// Brings the number of servers the account owns to `total`, adding copies or removing the surplus.
void PanelState::resizeServers(qint64 accountId, int total) {
    std::vector<Server*> own = ownedBy(accountId);
    if (int(own.size()) < total) {
        addServerCopies(*this, total - int(own.size()));
        return;
    }
    // The first `total` servers in list order stay: with five owned and a total of 3, those at
    // index 3 and 4 go. A negative total counts as 0.
    for (std::size_t i = std::size_t(std::max(0, total)); i < own.size(); ++i) {
        Server* s = own[i];
        // The console and the indexes are cleared first, since their keys are read from the server
        // that `erase_if` destroys.
        _console.forget(s->uuid);
        _byIdentifier.remove(s->identifier);
        _byUuid.remove(s->uuid);
        std::erase_if(_servers, [s](const auto& p) { return p.get() == s; });
    }
}

QString PanelState::randomString(int length, const char* alphabet) {
    // A null alphabet means letters and digits. A character that appears twice in a given alphabet
    // is twice as likely.
    const QByteArray chars(alphabet ? alphabet : kAlnum);
    QString out;
    out.reserve(length);
    for (int i = 0; i < length; ++i) {
        out.append(QLatin1Char(chars.at(int(_random.bounded(quint32(chars.size()))))));
    }
    return out;
}

// Replaces placeholders such as {name} in one pass from left to right. Values put in are not
// scanned again, so an `args` text holding "{port}" stays as typed.
QString PanelState::expand(const QString& text, const Server& s, const QDateTime& at,
                           const QString& args) {
    if (!text.contains(QLatin1Char('{'))) {
        return text;
    }
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Any other character, and a brace that is never closed, gives -1 and is copied as it
        // stands.
        const qsizetype close = c == QLatin1Char('{') ? text.indexOf(QLatin1Char('}'), i) : -1;
        if (close < 0) {
            out.append(c);
            continue;
        }
        const QStringView key = QStringView(text).mid(i + 1, close - i - 1);
        QString value;
        if (key == u"time") {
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
                                : p.at(int(_random.bounded(quint32(p.size()))));
        } else if (key == u"n") {
            // `bounded(19)` gives 0 to 18, so the result runs from 1 to 19.
            value = QString::number(1 + _random.bounded(19));
        } else if (key == u"args") {
            value = args;
        } else {
            // For an unknown key only the brace is copied and the scan goes on right behind it, so
            // a placeholder further in still works. With port 25565, "{x {port}}" becomes "{x
            // 25565}".
            out.append(c);
            continue;
        }
        out.append(value);
        // Jumps to the closing brace; the loop's own step then moves past it.
        i = close;
    }
    return out;
}

} // namespace sim
