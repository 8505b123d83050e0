#pragma once

// VantorApi: the program's one client of the panel. Every operation is a coroutine on the UI
// thread; failures are thrown as the types of errors.h.

#include "activity.h"
#include "clock.h"
#include "models.h"
#include "permissions.h"
#include "schedules.h"
#include "ssh_keys.h"
#include "subusers.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PanelTransport;
class PersistentCookieJar;
class SecretStore;
struct PanelAnswer;
class QWebSocket;
struct PanelRequest;

// An open console socket. Outgoing text is held until the handshake completes. The end of the
// connection, however it comes, is reported once through ended(); close() reports nothing.
class ConsoleChannel : public QObject {
    Q_OBJECT
public:
    // Bytes taken from the connection in one turn of the event loop, normally and while held.
    static constexpr qint64 kReadSlice = 192 * 1024;
    static constexpr qint64 kHeldReadSlice = 4 * 1024;

    ~ConsoleChannel() override;
    void sendText(const QString& message);
    // Ends the connection without a close code or reason.
    void close();
    // While held, only a trickle is read: a reader that has fallen behind leaves the rest in the
    // connection, where the node's own buffer for slow readers takes over.
    void holdReads(bool hold);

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

// One page of an activity log.
struct ActivityPage {
    std::vector<VantorActivity> entries;
    int page = 1;
    int lastPage = 1;
};

// One page of the account's server list.
struct ServerListPage {
    std::vector<VantorServer> servers;
    int page = 1;
    int lastPage = 1; // as the panel's pagination says; the page itself when it says nothing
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

    // Where the API key is kept between runs; before init(). Without one (or with a store that
    // is not persistent) the key lives in memory for this run only.
    void setSecretStore(std::shared_ptr<SecretStore> store);
    // Whether a key given now would still be there at the next start.
    bool keyStoreAvailable() const;
    // Whether the cookie store keeps the session on disk; "" when it does, else why not.
    const QString& sessionNotKept() const { return _sessionNotKept; }
    // Signed in with an API key (no cookies) rather than a password session.
    bool usesKey() const { return !_apiKey.isEmpty(); }
    // A stored key still being removed from the credential store (after a sign-out): closing
    // waits for it, or the next start would find it.
    bool forgetting() const { return _removals > 0; }
    // Until no removal is under way (each store job gives up on its own after a few seconds).
    QCoro::Task<> forgotten();
    // What the last restore() found worth telling (a stored key the panel refused), else "".
    const QString& restoreNotice() const { return _restoreNotice; }
    // A password sign-in is waiting for its two-factor code.
    bool awaitingCode() const { return _checkpoint.has_value(); }
    // When the two-factor step stops being accepted (invalid while none waits).
    QDateTime codeDeadline() const;
    QDateTime now() const { return _clock(); }
    // Test only: the clock that the two-factor step and the rate-limit countdown read.
    void setClockForTesting(WallClock clock) { _clock = std::move(clock); }

    // Session
    QCoro::Task<> init();
    QCoro::Task<> csrf();
    // True once signed in; false when the panel asks for a two-factor code (checkpoint() next).
    // Throws CaptchaRequired, RateLimited or PanelError.
    QCoro::Task<bool> login(QString user, QString password);
    // The second step of a two-factor sign-in: a six-digit code, or a recovery code. A wrong
    // code throws PanelError and the step stays; CheckpointExpired after five minutes.
    QCoro::Task<> checkpoint(QString code, bool recovery);
    // Signs in with a client API key: every later call carries it and no cookies. The key is
    // kept in the secret store when there is one (keyRemembered() tells).
    QCoro::Task<> loginWithKey(QString key);
    bool keyRemembered() const { return _keyRemembered; }
    QCoro::Task<> register_(QString email, QString first, QString last, QString password,
                            QString username);
    // Forgets the local session (cookies, key) whatever the panel answers, and drops every
    // request still under way for it.
    QCoro::Task<> logout();
    QCoro::Task<bool> restore();
    // Every page of the list, one after another.
    QCoro::Task<std::vector<VantorServer>> servers();
    // One page (1-based) at the panel's largest page size.
    QCoro::Task<ServerListPage> serverPage(int page);

    // Server and account operations
    QCoro::Task<VantorResources> resources(QString server);
    // What the signed-in user may do there, from the server's own record.
    QCoro::Task<VantorPermissions> permissions(QString server);
    QCoro::Task<> power(QString server, QString signal);
    QCoro::Task<> command(QString server, QString line);
    QCoro::Task<std::vector<VantorFile>> files(QString server, QString directory);
    QCoro::Task<QString> fileContents(QString server, QString path);
    QCoro::Task<> writeFile(QString server, QString path, QString content);
    QCoro::Task<> deleteFiles(QString server, QString directory, QStringList names);
    QCoro::Task<> mkdir(QString server, QString directory, QString name);
    // The file's bytes exactly as the panel sends them (fileContents reads them as UTF-8).
    QCoro::Task<QByteArray> fileBytes(QString server, QString path);
    // Renames (or moves) one entry of `directory`; `to` may name a path relative to it.
    QCoro::Task<> renameFile(QString server, QString directory, QString from, QString to);
    // The node's single-use signed addresses (client_files.cpp). An upload address takes one
    // request, and writes into `directory` (created as needed).
    QCoro::Task<QUrl> uploadUrl(QString server, QString directory);
    QCoro::Task<QUrl> downloadUrl(QString server, QString path);
    QCoro::Task<std::vector<VantorVariable>> variables(QString server);
    // The variables with the images the server may run in (client_admin.cpp, as the rest of
    // the server's administration below).
    QCoro::Task<VantorStartup> startup(QString server);
    // The image takes effect at the server's next start.
    QCoro::Task<> setDockerImage(QString server, QString image);
    QCoro::Task<> setVariable(QString server, QString key, QString value);
    QCoro::Task<std::vector<VantorBackup>> backups(QString server);
    QCoro::Task<> createBackup(QString server, QString name);
    QCoro::Task<> deleteBackup(QString server, QString uuid);
    // `truncate`: the server's files are all deleted before the backup's are laid down.
    QCoro::Task<> restoreBackup(QString server, QString uuid, bool truncate);
    QCoro::Task<VantorBackup> backup(QString server, QString uuid);
    // The panel's lock route is a toggle: the backup is read first and the toggle sent only
    // when it is not already as wanted. Answers the backup as the panel then has it.
    QCoro::Task<VantorBackup> setBackupLocked(QString server, QString uuid, bool locked);
    // Where the node serves the backup's archive: a signed address that expires within minutes
    // and carries its own authorisation (no panel cookies or headers belong on it). Throws
    // PanelError when the panel hands out none, or one that is not https (http only when the
    // panel itself is plain http on this computer).
    QCoro::Task<QUrl> backupDownloadUrl(QString server, QString uuid);
    QCoro::Task<std::vector<VantorDatabase>> databases(QString server);
    QCoro::Task<> createDatabase(QString server, QString name);
    QCoro::Task<> deleteDatabase(QString server, QString id);
    // A new password made by the panel; the answer carries it.
    QCoro::Task<VantorDatabase> rotateDatabasePassword(QString server, QString id);
    QCoro::Task<std::vector<VantorAllocation>> allocations(QString server);
    QCoro::Task<> setPrimary(QString server, std::int64_t allocation);
    // The panel picks the address and port.
    QCoro::Task<VantorAllocation> createAllocation(QString server);
    QCoro::Task<VantorAllocation> setAllocationNotes(QString server, std::int64_t allocation,
                                                     QString notes);
    QCoro::Task<> deleteAllocation(QString server, std::int64_t allocation);
    QCoro::Task<VantorSftp> sftp(QString server);
    QCoro::Task<> rename(QString server, QString name, QString description);
    QCoro::Task<> reinstall(QString server);
    // Schedules and their tasks (client_schedules.cpp). A 422 throws ValidationError naming the
    // fields; every other refusal PanelError with the panel's message.
    QCoro::Task<std::vector<VantorSchedule>> schedules(QString server);
    QCoro::Task<VantorSchedule> createSchedule(QString server, ScheduleDraft draft);
    QCoro::Task<VantorSchedule> updateSchedule(QString server, std::int64_t id,
                                               ScheduleDraft draft);
    QCoro::Task<> deleteSchedule(QString server, std::int64_t id);
    // The first task runs inside the request: its failure is this call's.
    QCoro::Task<> runSchedule(QString server, std::int64_t id);
    QCoro::Task<VantorTask> createTask(QString server, std::int64_t schedule, TaskDraft draft);
    QCoro::Task<VantorTask> updateTask(QString server, std::int64_t schedule, std::int64_t task,
                                       TaskDraft draft);
    QCoro::Task<> deleteTask(QString server, std::int64_t schedule, std::int64_t task);
    // One page (1-based) of a server's activity, newest first; `filter` is the panel's
    // filter[event] ("" for all). An empty `server` reads the account's own activity.
    QCoro::Task<ActivityPage> activity(QString server, int page, QString filter);
    // Subusers. A 422 throws ValidationError naming "email" or "permissions".
    QCoro::Task<std::vector<PermissionGroup>> permissionCatalogue();
    QCoro::Task<std::vector<VantorSubuser>> subusers(QString server);
    QCoro::Task<VantorSubuser> addSubuser(QString server, QString email, QStringList permissions);
    QCoro::Task<VantorSubuser> updateSubuser(QString server, QString uuid, QStringList permissions);
    QCoro::Task<> deleteSubuser(QString server, QString uuid);
    QCoro::Task<std::vector<VantorApiKey>> apiKeys();
    // `allowedIps` empty: the key works from anywhere.
    QCoro::Task<VantorApiKey> createApiKey(QString description, QStringList allowedIps = {});
    QCoro::Task<> deleteApiKey(QString identifier);
    QCoro::Task<> changePassword(QString current, QString password);
    // A 422 throws ValidationError naming "email"; the account is read again after it.
    QCoro::Task<> changeEmail(QString email, QString password);
    // The account's SSH keys. A refused key throws ValidationError naming "public_key".
    QCoro::Task<std::vector<VantorSshKey>> sshKeys();
    QCoro::Task<VantorSshKey> addSshKey(QString name, QString publicKey);
    QCoro::Task<> removeSshKey(QString fingerprint);
    QCoro::Task<EnvMap> envFromDotenv(QString server); // never fails

    // Console socket: credentials, then an open channel whose first message is "auth".
    // Returns nullptr when the panel hands out no usable token or address.
    QCoro::Task<std::unique_ptr<ConsoleChannel>> console(QString server);
    // Fresh credentials for renewing the token of an open socket.
    QCoro::Task<ConsoleCredentials> consoleCredentials(QString server);

    // Test only: shortens the connect (20 s) and receive (60 s) time-outs.
    void setTimeoutsForTesting(std::chrono::milliseconds connect,
                               std::chrono::milliseconds receive);

    static constexpr std::chrono::minutes kCodeLifetime{5};
    static constexpr std::chrono::seconds kLogoutTimeout{5};

Q_SIGNALS:
    // The panel stopped accepting the session or the key (401, or a 419 that a fresh
    // anti-forgery cookie did not cure). The local session is already forgotten. Queued.
    void sessionEnded(bool keyRefused);
    void removalsDone();

private:
    struct Checkpoint {
        QString token;
        QDateTime started;
    };
    // Sends a request of the signed-in session: a stale anti-forgery token is renewed once, and
    // a refusal of the session ends it (sessionEnded).
    QCoro::Task<PanelAnswer> _send(PanelRequest request);
    // Every page of a paged list at `perPage`.
    QCoro::Task<std::vector<Json>> _allPages(QByteArray path, int perPage);
    void _takeAccount(const Json& body);
    // Drops what is under way and forgets cookies and key; the panel is not asked.
    void _forgetLocal();
    void _removeStoredKey();
    QString _keyName() const;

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
    std::shared_ptr<SecretStore> _secrets;
    QString _apiKey;
    bool _keyRemembered = false;
    QString _sessionNotKept;
    QString _restoreNotice;
    std::optional<Checkpoint> _checkpoint;
    // Moves on whenever the local session is dropped: answers to older requests end nothing.
    quint64 _generation = 0;
    int _removals = 0;
    WallClock _clock = utcClock();
};
