#pragma once

// The persistent cookie store: every cookie the panel sets, session cookies included, kept across
// runs. Once sealed into a credential store that outlives the run, the cookies live there and the
// profile holds no cookie file; otherwise they are kept in a file inside one folder, written
// atomically and readable by the owner only. Expired cookies are never sent and never written. A
// file or a sealed entry that cannot be read whole is ignored, which means starting signed out.

#include <QElapsedTimer>
#include <QNetworkCookieJar>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class SecretStore;
struct SealQueue;

class PersistentCookieJar : public QNetworkCookieJar {
    Q_OBJECT
public:
    // Loads what the folder holds. The folder must exist; an empty folder name keeps the cookies
    // in memory for this run only.
    explicit PersistentCookieJar(QString folder, QObject* parent = nullptr);
    ~PersistentCookieJar() override; // writes pending changes

    QString filePath() const;
    // Writes pending changes now. Otherwise a file is written once the current burst of answers
    // has been handled, and the credential store at most once per seal interval: the panel
    // re-encrypts its cookies on every answer, so each burst changes them.
    void flush();
    // Writes what is pending and waits until the credential store holds the last state (or has
    // failed to take it). Returns at once when nothing is sealed or under way.
    QCoro::Task<> settle();
    // Whether a change has not reached the credential store yet.
    bool unsettled() const;
    void setSealInterval(std::chrono::milliseconds interval) { _sealInterval = interval; }
    // Drops every cookie, on disk too.
    void forgetAll();
    bool persistent() const { return _store || !_folder.isEmpty(); }
    // From now on the cookies live in `store` under `name`: what it holds is loaded (a cookie file
    // left by an earlier run moves into the store when the store holds nothing), the file is
    // deleted, and every change is written to the store instead. Does nothing unless the store
    // outlives the run. The file goes only once the store has taken its cookies: when the store
    // refuses them, the jar stays on the file.
    QCoro::Task<> seal(std::shared_ptr<SecretStore> store, QString name);
    bool sealed() const { return _store != nullptr; }

Q_SIGNALS:
    // The credential store's writer has nothing left to write.
    void sealsSettled();

public:
    bool setCookiesFromUrl(const QList<QNetworkCookie>& cookieList, const QUrl& url) override;
    bool insertCookie(const QNetworkCookie& cookie) override;
    bool updateCookie(const QNetworkCookie& cookie) override;
    bool deleteCookie(const QNetworkCookie& cookie) override;

    // The file format, exposed for tests and fuzzing: nothing when the text is damaged.
    static std::optional<QList<QNetworkCookie>> parse(const QByteArray& text);
    static QByteArray serialize(const QList<QNetworkCookie>& cookies);

private:
    void load();
    void changed();
    QList<QNetworkCookie> alive() const;
    void setAlive(const QList<QNetworkCookie>& cookies);
    void writeSealed(QByteArray text);
    void scheduleSeal();

    QString _folder;
    std::shared_ptr<SecretStore> _store;
    QString _storeName;
    QByteArray _sealedText; // what the store holds once the writes handed over have landed
    // Shared with the writer, which finishes the last write even after the jar has gone.
    std::shared_ptr<SealQueue> _seals;
    bool _dirty = false;
    bool _saveScheduled = false;
    std::chrono::milliseconds _sealInterval{5000};
    QTimer _sealTimer;
    QElapsedTimer _sinceSeal; // since the last write to the store started
};
