/*
 * Assembles the simulator and steers it. The constructor loads the seed into the shared state,
 * registers the routes, applies the options and ties the HTTP layer to the router and onSocket;
 * start then opens the ports and gives the router their addresses. A console socket that passes
 * onSocket's checks gets a session from the hub, kept in _sockets until the socket goes. Steering
 * methods write to the same state, settings and fault list that the routes and sessions work from.
 */
#include "panel_sim.h"

#include "routes/route_permissions.h"

#include "routes/resource_routes.h"
#include "state/seed.h"

#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUuid>
#include <QWebSocket>

#include <deque>
#include <memory>
#include <stdexcept>

namespace {

// A path that was given is not tested for existence, so a wrong one fails while being read instead
// of quietly falling back to the built-in seed.
QString seedPath(const QString& given) {
    if (!given.isEmpty()) {
        return given;
    }
    if (QFile::exists(PanelSim::builtInSeed())) {
        return PanelSim::builtInSeed();
    }
    return QStringLiteral(VANTOR_SIM_SEED_FILE);
}

} // namespace

PanelSim::PanelSim(QObject* parent) : PanelSim(Options{}, parent) {}

PanelSim::PanelSim(Options options, QObject* parent)
    : QObject(parent),
      _hub(_state),
      _router(_state, _sessions, _hub),
      _checkOrigin(options.checkOrigin) {
    // The seed has to be in the state before the demo account and its servers are looked up below.
    const sim::Json seed = sim::readSeedFile(seedPath(options.seedFile));
    sim::loadSeed(_state, seed);
    sim::addSessionRoutes(_router);
    sim::addAccountRoutes(_router);
    sim::addServerRoutes(_router);
    sim::addFileRoutes(_router);
    sim::addStartupRoutes(_router);
    sim::addBackupRoutes(_router);
    sim::addDatabaseRoutes(_router);
    sim::addNetworkRoutes(_router);
    sim::addSettingsRoutes(_router);
    sim::addScheduleRoutes(_router);
    sim::addActivityRoutes(_router);
    sim::addSubuserRoutes(_router);
    sim::Account* demo = _state.demoAccount();
    const sim::Json& account = seed["account"];
    _demoUser = options.username.value_or(QString::fromStdString(account.value("username", "")));
    _demoEmail = options.email.value_or(QString::fromStdString(account.value("email", "")));
    _demoPassword =
        options.password.value_or(QString::fromStdString(account.value("password", "")));
    demo->username = _demoUser;
    demo->email = _demoEmail;
    if (options.password) {
        demo->setPassword(_demoPassword);
    }
    // Runs before the subuser block, which picks from the servers the demo account owns by then.
    if (options.servers >= 0) {
        setServerCount(options.servers);
    }
    _demoKey = sim::addApiKey(_state, *demo, QStringLiteral("Demo key"));
    _router.settings().captcha = options.captcha;
    _router.settings().registration = options.registration;
    // Needs _demoPassword, so it comes after the options are applied. The state owns the account;
    // the returned reference is for filling in the rest.
    auto extraAccount = [&](const char* username) -> sim::Account& {
        auto extra = std::make_unique<sim::Account>();
        extra->id = _state.ids().accounts.take();
        extra->uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        extra->username = QString::fromLatin1(username);
        extra->email = extra->username + QStringLiteral("@vantor.test");
        extra->firstName = QStringLiteral("Demo");
        extra->lastName = QString::fromLatin1(username);
        extra->setPassword(_demoPassword);
        extra->created = extra->updated = _state.now();
        return _state.addAccount(std::move(extra));
    };
    if (options.twoFactorAccount) {
        sim::Account& a = extraAccount(kTwoFactorUser);
        a.totpCode = QString::fromLatin1(kTwoFactorCode);
        a.recoveryCodes = {QString::fromLatin1(kRecoveryCode)};
        // Something to see once signed in.
        sim::addServerCopies(_state, 2, a.id);
    }
    if (options.fleetAccount) {
        sim::Account& a = extraAccount(kFleetUser);
        sim::addServerCopies(_state, kFleetServers, a.id);
    }
    if (options.subuserAccount) {
        // Has to come first, since setSubuser finds the account by name and returns false without
        // it.
        extraAccount(kSubuserUser);
        const std::vector<sim::Server*> own = _state.ownedBy(demo->id);
        const QString crew = QString::fromLatin1(kSubuserUser);
        if (!own.empty()) {
            setSubuser(own[0]->identifier, crew,
                       {QStringLiteral("control.console"), QStringLiteral("control.start"),
                        QStringLiteral("control.stop"), QStringLiteral("control.restart"),
                        QStringLiteral("file.read"), QStringLiteral("file.read-content")});
        }
        if (own.size() > 1) {
            QStringList all = sim::knownPermissions();
            all.removeIf([](const QString& p) { return p.startsWith(QLatin1String("user.")); });
            setSubuser(own[1]->identifier, crew, all);
        }
    }

    _layer.setHandler([this](const SimRequest& request) { return _router.handle(request); });
    _layer.setOriginCheck([this](const QString& origin) {
        // Tested first, so refusing works with the origin check switched off too. Both settings
        // are read at each handshake, so a change counts from the next one.
        if (_socketFault == SocketFault::Refuse) {
            return false;
        }
        // Like the console daemon: only pages of the panel itself may open a console.
        return !_checkOrigin || origin == url().toString();
    });
    _layer.setSocketHandler(
        [this](QWebSocket* socket, const SimHandshake& handshake) { onSocket(socket, handshake); });
    // The signal goes out before the lists are emptied. With recording off, handshakes are cleared
    // here along with the next HTTP request, not when they happen.
    connect(&_layer, &SimHttpLayer::requestReceived, this, [this](const SimRequest& request) {
        Q_EMIT requestReceived(request);
        if (!_recording) {
            _layer.clearRequests();
            _layer.clearHandshakes();
        }
    });
}

PanelSim::~PanelSim() {
    // Sessions first: they unregister from the hub and the state they point into.
    for (auto& [socket, session] : _sockets) {
        // Otherwise a socket closing later would call forget on a map that is already gone.
        socket->disconnect(this);
    }
    _sockets.clear();
}

bool PanelSim::start(quint16 httpPort, quint16 socketPort) {
    if (_layer.listen(httpPort, socketPort) == 0) {
        return false;
    }
    // Read after listening, because with port 0 the real ports are known only then.
    _router.settings().base = _layer.url();
    _router.settings().socketBase = _layer.socketBaseUrl();
    if (_node.listen() == 0) {
        return false;
    }
    _router.settings().nodeBase = _node.url();
    return true;
}

void PanelSim::onSocket(QWebSocket* socket, const SimHandshake& handshake) {
    // Drop acts after the handshake: the client sees an open socket that is cut without a close
    // frame.
    if (_socketFault == SocketFault::Drop) {
        socket->abort();
        return;
    }
    static const QRegularExpression path(QStringLiteral("^/api/servers/([0-9a-fA-F-]{36})/ws$"));
    const auto m = path.match(handshake.path);
    if (!m.hasMatch() || !_state.server(m.captured(1))) {
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                      QStringLiteral("No such server."));
        return;
    }
    // Turns null when the socket is destroyed, so the callbacks below can outlive it.
    QPointer<QWebSocket> guard(socket);
    // Like the daemon's per-socket sink: a reader that does not keep up (the connection's send
    // buffer is full) loses the oldest of the 8 messages waiting for it.
    auto waiting = std::make_shared<std::deque<QString>>();
    constexpr qint64 kSendBuffer = 256 * 1024;
    // Sends from the front until the queue is empty or 256 KiB lie unsent in the socket;
    // bytesWritten calls it again as that drains. The queue is shared, so each copy of this lambda
    // works on the same one.
    auto flush = [guard, waiting]() {
        while (guard && !waiting->empty() && guard->bytesToWrite() < kSendBuffer) {
            guard->sendTextMessage(waiting->front());
            waiting->pop_front();
        }
    };
    connect(socket, &QWebSocket::bytesWritten, this, flush);
    using Delivery = sim::ConsoleSession::Delivery;
    _sockets[socket] = _hub.open(
        m.captured(1), [this, guard, waiting, flush](const QString& message, Delivery delivery) {
            if (!guard) {
                return;
            }
            // A Straight message skips the queue and may overtake waiting ones. A live one goes
            // out directly only when none wait, which keeps live messages in order.
            if (delivery == Delivery::Straight ||
                (waiting->empty() && guard->bytesToWrite() < kSendBuffer)) {
                guard->sendTextMessage(message);
                return;
            }
            waiting->push_back(message);
            // With 8 waiting, a ninth is added and the oldest moves to _droppedLive, which itself
            // keeps the newest 10000.
            while (int(waiting->size()) > kSocketBuffer) {
                _droppedLive.append(waiting->front());
                if (_droppedLive.size() > kDroppedKept) {
                    _droppedLive.removeFirst();
                }
                waiting->pop_front();
            }
            flush();
        });
    if (_socketLifetimeMs > 0) {
        // The socket is the timer's context, so its end cancels the cut. The lifetime is read at
        // opening, and later changes reach only new sockets.
        QTimer::singleShot(_socketLifetimeMs, socket, [guard] {
            if (guard) {
                guard->abort();
            }
        });
    }
    // The map owns the session. Naming it as the receiver ends these connections when it is
    // destroyed, so the raw pointer is not used afterwards.
    sim::ConsoleSession* session = _sockets[socket].get();
    connect(socket, &QWebSocket::textMessageReceived, session,
            [session](const QString& text) { session->receive(text); });
    connect(socket, &QWebSocket::binaryMessageReceived, session,
            [session](const QByteArray& bytes) { session->receive(QString::fromUtf8(bytes)); });
    // May run twice, on disconnect and on destruction; erasing a missing key does nothing, and the
    // socket serves only as a key.
    auto forget = [this, socket]() { _sockets.erase(socket); };
    connect(socket, &QWebSocket::disconnected, this, forget);
    connect(socket, &QObject::destroyed, this, forget);
}

void PanelSim::dropSockets() {
    // Collected first because abort can emit disconnected at once, and forget would then erase
    // from the map during the loop.
    std::vector<QWebSocket*> open;
    for (const auto& [socket, session] : _sockets) {
        open.push_back(socket);
    }
    for (QWebSocket* socket : open) {
        socket->abort();
    }
}

void PanelSim::setTokenLifetime(qint64 ms, qint64 warnMs) {
    _state.timings().tokenLifetimeMs = ms;
    _state.timings().tokenWarnMs = warnMs;
}

void PanelSim::failRoute(const QByteArray& method, const QString& pathPattern, int status,
                         std::optional<QByteArray> body, int times) {
    sim::RouteFault f;
    f.method = method;
    f.path = QRegularExpression(pathPattern);
    f.status = status;
    f.body = std::move(body);
    f.times = times;
    _router.addFault(std::move(f));
}

void PanelSim::malformRoute(const QByteArray& method, const QString& pathPattern, int status,
                            int times) {
    // The text breaks off inside a string, so parsing fails even with the default status 200.
    failRoute(method, pathPattern, status, QByteArray(R"({"object": "list", "data": [{"obj)"),
              times);
}

void PanelSim::dropRoute(const QByteArray& method, const QString& pathPattern, int times) {
    sim::RouteFault f;
    f.method = method;
    f.path = QRegularExpression(pathPattern);
    f.fault = SimResponse::Fault::Drop;
    f.times = times;
    _router.addFault(std::move(f));
}

QString PanelSim::addApiKey(const QString& username, const QString& description) {
    for (const auto& a : _state.accounts()) {
        if (a->username == username) {
            return sim::addApiKey(_state, *a, description);
        }
    }
    return {};
}

bool PanelSim::setSubuser(const QString& identifier, const QString& username,
                          QStringList permissions) {
    sim::Server* s = _state.server(identifier);
    sim::Account* account = nullptr;
    for (const auto& a : _state.accounts()) {
        if (a->username == username) {
            account = a.get();
        }
    }
    if (!s || !account || account->id == s->ownerId) {
        return false;
    }
    // As the panel: names it does not know go without a word.
    const QStringList known = sim::knownPermissions();
    permissions.removeIf([&](const QString& p) { return !known.contains(p); });
    // Added after the filter, so it is there in any case, and a caller who lists it too causes no
    // duplicate: file.read and no.such become file.read and websocket.connect.
    permissions << QStringLiteral("websocket.connect");
    permissions.removeDuplicates();
    for (sim::Subuser& u : s->subusers) {
        if (u.accountId == account->id) {
            // Replaces the old permissions instead of merging, so those left out are lost, and the
            // account keeps a single entry.
            u.permissions = std::move(permissions);
            return true;
        }
    }
    s->subusers.push_back({account->id, std::move(permissions), {}, _state.now()});
    return true;
}

bool PanelSim::crash(const QString& identifier, int exitCode, bool outOfMemory) {
    sim::Server* s = _state.server(identifier);
    if (!s) {
        return false;
    }
    // The qualified name picks the free function; a bare crash would find this member.
    sim::crash(_state, *s, exitCode, outOfMemory);
    return true;
}

bool PanelSim::powerFromOutside(const QString& identifier, const QString& signal) {
    sim::Server* s = _state.server(identifier);
    // An empty result counts as accepted, so false covers a refused signal as well as an unknown
    // server.
    return s && !sim::power(_state, *s, signal).has_value();
}

void PanelSim::flood(const QString& identifier, int linesPerSecond, int bytes, qint64 total) {
    if (sim::Server* s = _state.server(identifier)) {
        _state.console().flood(s->uuid, linesPerSecond, bytes, total);
    }
}

void PanelSim::setServerCount(int total) {
    if (sim::Account* demo = _state.demoAccount()) {
        _state.resizeServers(demo->id, total);
        // The page size only grows here: 50 with a total of 60 becomes 60, and with a total of 10
        // stays 50.
        int& pageSize = _router.settings().serverPageSize;
        pageSize = std::max(pageSize, total);
    }
}
