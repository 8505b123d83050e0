#include "cookie_jar.h"

#include "logging.h"

#include "secret_store.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QNetworkCookie>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <algorithm>

// The writes to the credential store: one at a time, in order, so a later change never lands
// under an earlier one. Only the newest waiting text is kept.
struct SealQueue {
    std::optional<QByteArray> next;
    bool running = false;
};

namespace {

constexpr QByteArrayView kHeader = "vantor-cookies 1";
// A cookie file is a handful of lines; anything much larger is not ours.
constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

bool expired(const QNetworkCookie& cookie, const QDateTime& now) {
    return !cookie.isSessionCookie() && cookie.expirationDate() <= now;
}

} // namespace

PersistentCookieJar::PersistentCookieJar(QString folder, QObject* parent)
    : QNetworkCookieJar(parent), _folder(std::move(folder)), _seals(std::make_shared<SealQueue>()) {
    _sealTimer.setSingleShot(true);
    connect(&_sealTimer, &QTimer::timeout, this, &PersistentCookieJar::flush);
    load();
}

PersistentCookieJar::~PersistentCookieJar() {
    flush();
}

QString PersistentCookieJar::filePath() const {
    return _folder + QStringLiteral("/cookies.txt");
}

std::optional<QList<QNetworkCookie>> PersistentCookieJar::parse(const QByteArray& text) {
    QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty() || lines.first().trimmed() != kHeader) {
        return std::nullopt;
    }
    QList<QNetworkCookie> cookies;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty()) {
            continue;
        }
        const QList<QNetworkCookie> parsed = QNetworkCookie::parseCookies(line);
        // Every line is one cookie we wrote, always with the domain and path it belongs to.
        if (parsed.size() != 1 || parsed.first().name().isEmpty() ||
            parsed.first().domain().isEmpty() || parsed.first().path().isEmpty()) {
            return std::nullopt;
        }
        cookies.append(parsed.first());
    }
    return cookies;
}

QByteArray PersistentCookieJar::serialize(const QList<QNetworkCookie>& cookies) {
    QByteArray out = kHeader.toByteArray() + '\n';
    for (const QNetworkCookie& cookie : cookies) {
        out += cookie.toRawForm(QNetworkCookie::Full) + '\n';
    }
    return out;
}

void PersistentCookieJar::load() {
    if (!persistent()) {
        return;
    }
    QFile file(filePath());
    if (!file.exists()) {
        return;
    }
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes) {
        qCWarning(lcSession, "Stored session ignored: the cookie file cannot be read.");
        return;
    }
    const std::optional<QList<QNetworkCookie>> cookies = parse(file.readAll());
    if (!cookies) {
        qCWarning(lcSession, "Stored session ignored: the cookie file is damaged.");
        return;
    }
    setAlive(*cookies);
}

void PersistentCookieJar::setAlive(const QList<QNetworkCookie>& cookies) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<QNetworkCookie> kept;
    for (const QNetworkCookie& cookie : cookies) {
        if (!expired(cookie, now)) {
            kept.append(cookie);
        }
    }
    setAllCookies(kept);
}

QList<QNetworkCookie> PersistentCookieJar::alive() const {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<QNetworkCookie> kept;
    for (const QNetworkCookie& cookie : allCookies()) {
        if (!expired(cookie, now)) {
            kept.append(cookie);
        }
    }
    return kept;
}

QCoro::Task<> PersistentCookieJar::seal(std::shared_ptr<SecretStore> store, QString name) {
    if (!store || !store->persistent() || _store) {
        co_return;
    }
    QPointer<PersistentCookieJar> self(this);
    const std::optional<QString> held = co_await store->read(name);
    if (!self) {
        co_return;
    }
    if (!store->persistent()) {
        // The store failed to answer (no Secret Service on this desktop): it cannot keep the
        // session, so the file stays where the next start finds it.
        co_return;
    }
    bool moved = false;
    if (held && !held->isEmpty()) {
        _sealedText = held->toUtf8();
        if (const std::optional<QList<QNetworkCookie>> cookies = parse(_sealedText)) {
            setAlive(*cookies);
        } else {
            qCWarning(lcSession, "Stored session ignored: the sealed cookies are damaged.");
            setAllCookies({});
        }
    } else if (!allCookies().isEmpty()) {
        // The file's cookies move into the store, and the file goes only once the store holds
        // them: a store that fails now must not take the session with it.
        const QByteArray text = serialize(alive());
        const bool kept = co_await store->write(name, QString::fromUtf8(text));
        if (!self) {
            co_return;
        }
        if (!kept) {
            qCWarning(
                lcSession,
                "The credential store did not take the session; it stays in the cookie file.");
            co_return;
        }
        _sealedText = text;
        moved = true;
    }
    _store = std::move(store);
    _storeName = std::move(name);
    // Answers that came while the store was writing went to the file; they follow into the store.
    if (moved && serialize(alive()) != _sealedText) {
        changed();
    }
    if (!_folder.isEmpty() && QFile::exists(filePath()) && !QFile::remove(filePath())) {
        qCWarning(lcSession, "The old cookie file could not be removed.");
    }
}

QCoro::Task<> PersistentCookieJar::settle() {
    QPointer<PersistentCookieJar> self(this);
    flush();
    // The store gives up on a job after a few seconds; this bound only guards against a writer
    // that never reports.
    while (self && _seals->running) {
        co_await qCoro(this, &PersistentCookieJar::sealsSettled, std::chrono::seconds(15));
    }
}

void PersistentCookieJar::forgetAll() {
    setAllCookies({});
    changed();
    flush();
}

void PersistentCookieJar::flush() {
    if (!_dirty || !persistent()) {
        return;
    }
    _dirty = false;
    if (_store) {
        _sealTimer.stop();
        writeSealed(serialize(alive()));
        return;
    }
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(serialize(alive())) < 0 || !file.commit()) {
        // The session still works for this run; only its survival of a restart is lost.
        qCWarning(lcSession, "The cookie file could not be written: %s",
                  qPrintable(file.errorString()));
    }
}

namespace {

QCoro::Task<> drainSeals(QPointer<PersistentCookieJar> jar, std::shared_ptr<SealQueue> queue,
                         std::shared_ptr<SecretStore> store, QString name, QByteArray text) {
    for (;;) {
        const bool kept = co_await store->write(name, QString::fromUtf8(text));
        if (!kept) {
            qCWarning(lcSession,
                      "The session could not be written to the credential store; it will not be "
                      "remembered after the app closes.");
        }
        if (!queue->next) {
            queue->running = false;
            if (jar) {
                Q_EMIT jar->sealsSettled();
            }
            co_return;
        }
        text = std::move(*queue->next);
        queue->next.reset();
    }
}

} // namespace

bool PersistentCookieJar::unsettled() const {
    return _store && (_dirty || _seals->running);
}

void PersistentCookieJar::writeSealed(QByteArray text) {
    if (text == _sealedText) {
        return;
    }
    _sealedText = text;
    _sinceSeal.start();
    if (_seals->running) {
        _seals->next = std::move(text);
        return;
    }
    _seals->running = true;
    drainSeals(this, _seals, _store, _storeName, std::move(text));
}

void PersistentCookieJar::scheduleSeal() {
    if (_sealTimer.isActive()) {
        return;
    }
    const std::chrono::milliseconds since =
        _sinceSeal.isValid() ? std::chrono::milliseconds(_sinceSeal.elapsed()) : _sealInterval;
    // Even after a quiet spell the write waits for the current burst of answers to be handled.
    _sealTimer.start(std::max(std::chrono::milliseconds(0), _sealInterval - since));
}

void PersistentCookieJar::changed() {
    _dirty = true;
    if (_store) {
        scheduleSeal();
        return;
    }
    if (_saveScheduled) {
        return;
    }
    _saveScheduled = true;
    // Several answers often arrive together; one write covers them all.
    QTimer::singleShot(0, this, [this] {
        _saveScheduled = false;
        flush();
    });
}

bool PersistentCookieJar::setCookiesFromUrl(const QList<QNetworkCookie>& cookieList,
                                            const QUrl& url) {
    const bool any = QNetworkCookieJar::setCookiesFromUrl(cookieList, url);
    // A cookie that arrives already expired deletes the stored one without counting as added.
    if (!cookieList.isEmpty()) {
        changed();
    }
    return any;
}

bool PersistentCookieJar::insertCookie(const QNetworkCookie& cookie) {
    const bool inserted = QNetworkCookieJar::insertCookie(cookie);
    if (inserted) {
        changed();
    }
    return inserted;
}

bool PersistentCookieJar::updateCookie(const QNetworkCookie& cookie) {
    const bool updated = QNetworkCookieJar::updateCookie(cookie);
    if (updated) {
        changed();
    }
    return updated;
}

bool PersistentCookieJar::deleteCookie(const QNetworkCookie& cookie) {
    const bool deleted = QNetworkCookieJar::deleteCookie(cookie);
    if (deleted) {
        changed();
    }
    return deleted;
}
