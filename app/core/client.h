#pragma once

// VantorApi: the program's one client of the panel. Every operation is a coroutine on the UI
// thread; failures are thrown as the types of errors.h.

#include "models.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class PanelTransport;
class PersistentCookieJar;
class QWebSocket;
struct PanelRequest;

// An open console socket. Outgoing text is held until the handshake completes. The end of the
// connection, however it comes, is reported once through ended(); close() reports nothing.
class ConsoleChannel : public QObject {
    Q_OBJECT
public:
    ~ConsoleChannel() override;
    void sendText(const QString& message);
    // Ends the connection without a close code or reason.
    void close();

Q_SIGNALS:
    void textReceived(const QString& message);
    void bytesReceived(const QByteArray& message);
    void opened();
    // The connection is gone. `refused`: the node answered the upgrade with 403.
    void ended(const QString& reason, bool refused);

private:
    friend class VantorApi;
    void end(const QString& reason, bool refused);
    explicit ConsoleChannel(std::unique_ptr<QWebSocket> socket, QObject* parent = nullptr);
    std::unique_ptr<QWebSocket> _socket;
    QStringList _pending;
    bool _open = false;
    bool _closed = false;
    bool _ended = false;
};

// Socket credentials, as the panel hands them out.
struct ConsoleCredentials {
    QString token;
    QString socket;
};

class VantorApi : public QObject {
    Q_OBJECT
public:
    // The client is the one holder of the panel's origin. Throws VantorError when the URL is not
    // an accepted panel origin (https, or http on a loopback host).
    explicit VantorApi(QUrl baseUrl, QObject* parent = nullptr);
    ~VantorApi() override;

    const QString& email() const { return _email; }
    const std::optional<VantorAccount>& account() const { return _account; }
    const QUrl& baseUrl() const { return _baseUrl; }
    // The host part of the origin, as screens show it.
    QString host() const { return _baseUrl.host(); }
    // The cookie store once init() has attached it (owned by the network layer).
    PersistentCookieJar* cookieStore() const;

    // Session
    QCoro::Task<> init();
    QCoro::Task<> csrf();
    QCoro::Task<> login(QString user, QString password);
    QCoro::Task<> register_(QString email, QString first, QString last, QString password,
                            QString username);
    QCoro::Task<> logout();
    QCoro::Task<bool> restore();
    QCoro::Task<std::vector<VantorServer>> servers();

    // Server and account operations
    QCoro::Task<VantorResources> resources(QString server);
    QCoro::Task<> power(QString server, QString signal);
    QCoro::Task<> command(QString server, QString line);
    QCoro::Task<std::vector<VantorFile>> files(QString server, QString directory);
    QCoro::Task<QString> fileContents(QString server, QString path);
    QCoro::Task<> writeFile(QString server, QString path, QString content);
    QCoro::Task<> deleteFiles(QString server, QString directory, QStringList names);
    QCoro::Task<> mkdir(QString server, QString directory, QString name);
    QCoro::Task<std::vector<VantorVariable>> variables(QString server);
    QCoro::Task<> setVariable(QString server, QString key, QString value);
    QCoro::Task<std::vector<VantorBackup>> backups(QString server);
    QCoro::Task<> createBackup(QString server, QString name);
    QCoro::Task<> deleteBackup(QString server, QString uuid);
    QCoro::Task<> restoreBackup(QString server, QString uuid);
    QCoro::Task<std::vector<VantorDatabase>> databases(QString server);
    QCoro::Task<> createDatabase(QString server, QString name);
    QCoro::Task<> deleteDatabase(QString server, QString id);
    QCoro::Task<std::vector<VantorAllocation>> allocations(QString server);
    QCoro::Task<> setPrimary(QString server, std::int64_t allocation);
    QCoro::Task<VantorSftp> sftp(QString server);
    QCoro::Task<> rename(QString server, QString name, QString description);
    QCoro::Task<> reinstall(QString server);
    QCoro::Task<std::vector<VantorApiKey>> apiKeys();
    QCoro::Task<VantorApiKey> createApiKey(QString description);
    QCoro::Task<> deleteApiKey(QString identifier);
    QCoro::Task<> changePassword(QString current, QString password);
    QCoro::Task<EnvMap> envFromDotenv(QString server); // never fails

    // Console socket: credentials, then an open channel whose first message is "auth".
    // Returns nullptr when the panel hands out no usable token or address.
    QCoro::Task<std::unique_ptr<ConsoleChannel>> console(QString server);
    // Fresh credentials for renewing the token of an open socket.
    QCoro::Task<ConsoleCredentials> consoleCredentials(QString server);

    // Test only: shortens the connect (20 s) and receive (60 s) time-outs.
    void setTimeoutsForTesting(std::chrono::milliseconds connect,
                               std::chrono::milliseconds receive);

private:
    // _json, _ok and _err are the free functions of answer.h.
    QCoro::Task<> _loadAccount();
    QCoro::Task<std::vector<Json>> _list(QByteArray path, QByteArray query = {});
    // Sends, reads the body with _json and checks it with _ok.
    QCoro::Task<Json> _call(PanelRequest request);

    std::unique_ptr<PanelTransport> http;
    QUrl _baseUrl;
    QPointer<PersistentCookieJar> _cookies;
    QString _email;
    std::optional<VantorAccount> _account;
    bool _ready = false;
};
