#pragma once

// The node daemon's HTTP side for signed transfers, on its own loopback port like a node's own
// address: POST /upload/file?token=…&directory=… takes multipart/form-data whose file parts are
// named "files", and GET /download/file?token=… sends one file. Bodies stream in both directions
// (nothing waits for a whole request or answer in a buffer), so files of any size pass. Each
// token works once. Failures answer {"error": "…"} as the daemon does.

#include <QObject>
#include <QUrl>

#include <memory>
#include <vector>

class QTcpServer;

namespace sim {

class PanelState;

class NodeHttp : public QObject {
    Q_OBJECT
public:
    explicit NodeHttp(PanelState& state, QObject* parent = nullptr);
    ~NodeHttp() override;

    // 127.0.0.1; port 0 picks one. False when it is taken.
    bool listen(quint16 port = 0);
    QUrl url() const;

private:
    class Connection;
    void onNewConnection();

    PanelState& _state;
    std::unique_ptr<QTcpServer> _server;
};

} // namespace sim
