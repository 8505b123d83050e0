#include "panel_sim.h"

#include <QFile>
#include <QRegularExpression>
#include <QWebSocket>

#include <stdexcept>

namespace {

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
      hub_(state_),
      router_(state_, sessions_, hub_),
      checkOrigin_(options.checkOrigin) {
    const sim::Json seed = sim::PanelState::readSeedFile(seedPath(options.seedFile));
    state_.load(seed);
    sim::Account* demo = state_.demoAccount();
    const sim::Json& account = seed["account"];
    demoUser_ = options.username.value_or(QString::fromStdString(account.value("username", "")));
    demoEmail_ = options.email.value_or(QString::fromStdString(account.value("email", "")));
    demoPassword_ =
        options.password.value_or(QString::fromStdString(account.value("password", "")));
    demo->username = demoUser_;
    demo->email = demoEmail_;
    if (options.password) {
        demo->setPassword(demoPassword_);
    }
    if (options.servers >= 0) {
        setServerCount(options.servers);
    }

    layer_.setHandler([this](const SimRequest& request) { return router_.handle(request); });
    layer_.setOriginCheck([this](const QString& origin) {
        if (socketFault_ == SocketFault::Refuse) {
            return false;
        }
        // Like the console daemon: only pages of the panel itself may open a console.
        return !checkOrigin_ || origin == url().toString();
    });
    layer_.setSocketHandler(
        [this](QWebSocket* socket, const SimHandshake& handshake) { onSocket(socket, handshake); });
    connect(&layer_, &SimHttpLayer::requestReceived, this, [this](const SimRequest& request) {
        Q_EMIT requestReceived(request);
        if (!recording_) {
            layer_.clearRequests();
            layer_.clearHandshakes();
        }
    });
}

PanelSim::~PanelSim() {
    // Sessions first: they unregister from the hub and the state they point into.
    for (auto& [socket, session] : sockets_) {
        socket->disconnect(this);
    }
    sockets_.clear();
}

bool PanelSim::start(quint16 httpPort, quint16 socketPort) {
    if (layer_.listen(httpPort, socketPort) == 0) {
        return false;
    }
    router_.setUrls(layer_.url(), layer_.socketBaseUrl());
    return true;
}

void PanelSim::onSocket(QWebSocket* socket, const SimHandshake& handshake) {
    if (socketFault_ == SocketFault::Drop) {
        socket->abort();
        return;
    }
    static const QRegularExpression path(QStringLiteral("^/api/servers/([0-9a-fA-F-]{36})/ws$"));
    const auto m = path.match(handshake.path);
    if (!m.hasMatch() || !state_.server(m.captured(1))) {
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                      QStringLiteral("No such server."));
        return;
    }
    QPointer<QWebSocket> guard(socket);
    sockets_[socket] = hub_.open(m.captured(1), [guard](const QString& message) {
        if (guard) {
            guard->sendTextMessage(message);
        }
    });
    sim::ConsoleSession* session = sockets_[socket].get();
    connect(socket, &QWebSocket::textMessageReceived, session,
            [session](const QString& text) { session->receive(text); });
    connect(socket, &QWebSocket::binaryMessageReceived, session,
            [session](const QByteArray& bytes) { session->receive(QString::fromUtf8(bytes)); });
    auto forget = [this, socket]() { sockets_.erase(socket); };
    connect(socket, &QWebSocket::disconnected, this, forget);
    connect(socket, &QObject::destroyed, this, forget);
}

void PanelSim::dropSockets() {
    std::vector<QWebSocket*> open;
    for (const auto& [socket, session] : sockets_) {
        open.push_back(socket);
    }
    for (QWebSocket* socket : open) {
        socket->abort();
    }
}

void PanelSim::setTokenLifetime(qint64 ms, qint64 warnMs) {
    state_.timings().tokenLifetimeMs = ms;
    state_.timings().tokenWarnMs = warnMs;
}

void PanelSim::failRoute(const QByteArray& method, const QString& pathPattern, int status,
                         std::optional<QByteArray> body, int times) {
    sim::RouteFault f;
    f.method = method;
    f.path = QRegularExpression(pathPattern);
    f.status = status;
    f.body = std::move(body);
    f.times = times;
    router_.addFault(std::move(f));
}

void PanelSim::malformRoute(const QByteArray& method, const QString& pathPattern, int status,
                            int times) {
    failRoute(method, pathPattern, status, QByteArray(R"({"object": "list", "data": [{"obj)"),
              times);
}

void PanelSim::dropRoute(const QByteArray& method, const QString& pathPattern, int times) {
    sim::RouteFault f;
    f.method = method;
    f.path = QRegularExpression(pathPattern);
    f.fault = SimResponse::Fault::Drop;
    f.times = times;
    router_.addFault(std::move(f));
}

void PanelSim::flood(const QString& identifier, int linesPerSecond, int bytes, qint64 total) {
    if (sim::Server* s = state_.server(identifier)) {
        state_.flood(s->uuid, linesPerSecond, bytes, total);
    }
}

void PanelSim::setServerCount(int total) {
    if (sim::Account* demo = state_.demoAccount()) {
        state_.resizeServers(demo->id, total);
        router_.setServerPageSize(std::max(router_.serverPageSize(), total));
    }
}
