#pragma once

// The persistent cookie store: every cookie the panel sets, session cookies included, kept in a
// file inside one folder across runs. Expired cookies are never sent and never written. Writes
// are atomic and readable by the owner only; a file that cannot be read whole is ignored, which
// means starting signed out.

#include <QNetworkCookieJar>
#include <QString>

#include <optional>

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
    bool persistent() const { return !_folder.isEmpty(); }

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

    QString _folder;
    bool _dirty = false;
    bool _saveScheduled = false;
};
