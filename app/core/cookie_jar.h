#pragma once

// The persistent cookie store: every cookie the panel sets, session cookies included, kept across
// runs. Once sealed into a credential store that outlives the run, the cookies live there and the
// profile holds no cookie file; otherwise they are kept in a file inside one folder, written
// atomically and readable by the owner only. Expired cookies are never sent and never written. A
// file or a sealed entry that cannot be read whole is ignored, which means starting signed out.

#include <QNetworkCookieJar>
#include <QString>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class SecretStore;

class PersistentCookieJar : public QNetworkCookieJar {
    Q_OBJECT
public:
    // Loads what the folder holds. The folder must exist; an empty folder name keeps the cookies
    // in memory for this run only.
    explicit PersistentCookieJar(QString folder, QObject* parent = nullptr);
    ~PersistentCookieJar() override; // writes pending changes

    QString filePath() const;
    // Writes pending changes now (they are otherwise written once the current burst of
    // answers has been handled).
    void flush();
    // Drops every cookie, on disk too.
    void forgetAll();
    bool persistent() const { return _store || !_folder.isEmpty(); }
    // From now on the cookies live in `store` under `name`: what it holds is loaded (a cookie file
    // left by an earlier run moves into the store when the store holds nothing), the file is
    // deleted, and every change is written to the store instead. Does nothing unless the store
    // outlives the run.
    QCoro::Task<> seal(std::shared_ptr<SecretStore> store, QString name);
    bool sealed() const { return _store != nullptr; }
    // For the sealed writer: the text waiting to be written next, if any (taking it marks it as
    // on its way); nothing means the writer is done.
    std::optional<QByteArray> takePendingSeal();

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

    QString _folder;
    std::shared_ptr<SecretStore> _store;
    QString _storeName;
    QByteArray _sealedText;  // what the store holds, as far as this run knows
    QByteArray _pendingSeal; // the next text to write, when one is waiting
    bool _sealPending = false;
    bool _sealing = false;
    bool _dirty = false;
    bool _saveScheduled = false;
};
