/*
 * Runs one file download or upload as an object that ends exactly once, as done, failed or
 * cancelled. The two factories check the address, open the local file and pass the reply to
 * start(), which connects the shared handlers. Arriving bytes go through onReadyRead, either into
 * the save file or into a bounded message buffer, and onFinished then judges the outcome. The
 * first step out of Running decides the result; later ones are ignored. Downloads reach their
 * destination only through the final commit, so a failed one leaves an existing file untouched.
 */
#include "transfer.h"

#include "panel_config.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>

namespace {

constexpr qsizetype kErrorBodyLimit = 64 * 1024;
// A node that sends nothing for this long is gone.
constexpr int kStallMs = 60000;

// A quoted form-data parameter as browsers write it: UTF-8 as is, quotes and line breaks escaped.
QByteArray quotedName(const QString& name) {
    QByteArray out = name.toUtf8();
    // Without these escapes a quote or line break in a file name would end the parameter or the
    // header line early.
    out.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return '"' + out + '"';
}

// The node answers {"error": "..."}; the panel's forms are read too, for addresses it serves.
QString refusalText(const QByteArray& body, int status) {
    // With exceptions turned off, text that is not JSON gives a discarded value. That is not an
    // object, so the plain status text below is used.
    const auto json = nlohmann::ordered_json::parse(body.cbegin(), body.cend(), nullptr, false);
    if (json.is_object()) {
        for (const char* key : {"error", "message"}) {
            const auto it = json.find(key);
            if (it != json.end() && it->is_string() && !it->get<std::string>().empty())
                return QString::fromStdString(it->get<std::string>());
        }
        const auto errors = json.find("errors");
        if (errors != json.end() && errors->is_array() && !errors->empty() &&
            (*errors)[0].is_object()) {
            const auto detail = (*errors)[0].find("detail");
            if (detail != (*errors)[0].end() && detail->is_string())
                return QString::fromStdString(detail->get<std::string>());
        }
    }
    return QStringLiteral("HTTP ") + QString::number(status);
}

QNetworkRequest requestFor(const QUrl& url) {
    QNetworkRequest request(url);
    // Redirects are followed, but not from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    // Qt restarts this timeout whenever bytes move, so it limits silence, not the length of a long
    // transfer.
    request.setTransferTimeout(kStallMs);
    request.setRawHeader("Accept", "application/json, */*");
    return request;
}

} // namespace

Transfer::Transfer(QObject* parent)
    : QObject(parent), _network(std::make_unique<QNetworkAccessManager>()) {}

Transfer::~Transfer() {
    // abort() emits finished() at once; disconnecting first keeps onFinished from running on a
    // half-destroyed object.
    if (_reply) {
        _reply->disconnect(this);
        _reply->abort();
    }
    if (_file)
        _file->cancelWriting();
}

bool Transfer::isAcceptedUrl(const QUrl& url) {
    return url.isValid() && panel_config::isAcceptedPanelUrl(url);
}

Transfer* Transfer::download(const QUrl& url, const QString& destination, QObject* parent) {
    auto* transfer = new Transfer(parent);
    if (!isAcceptedUrl(url)) {
        // The transfer is still returned, and its failure is announced from the event loop, so the
        // caller has time to connect to ended() first.
        transfer->failLater(QStringLiteral("The node's address is not a secure one; nothing was "
                                           "downloaded."));
        return transfer;
    }
    transfer->_file = std::make_unique<QSaveFile>(destination);
    if (!transfer->_file->open(QIODevice::WriteOnly)) {
        transfer->failLater(
            QStringLiteral("%1 cannot be written: %2")
                .arg(QFileInfo(destination).fileName(), transfer->_file->errorString()));
        transfer->_file.reset();
        return transfer;
    }
    QNetworkReply* reply = transfer->_network->get(requestFor(url));
    // Only what has not been written out yet waits in memory.
    reply->setReadBufferSize(1 << 20);
    // A refusal has a length of its own, which must not replace the file's size. A negative total
    // means that the size is unknown.
    connect(reply, &QNetworkReply::downloadProgress, transfer, [transfer](qint64, qint64 total) {
        if (!transfer->_refused && total >= 0)
            transfer->_total = total;
    });
    connect(reply, &QNetworkReply::readyRead, transfer, &Transfer::onReadyRead);
    transfer->start(reply);
    return transfer;
}

Transfer* Transfer::upload(const QUrl& url, const QString& localFile, const QString& remoteName,
                           QObject* parent, const QByteArray& field) {
    auto* transfer = new Transfer(parent);
    if (!isAcceptedUrl(url)) {
        transfer->failLater(QStringLiteral("The node's address is not a secure one; nothing was "
                                           "uploaded."));
        return transfer;
    }
    auto* multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    // Being a child of the multipart, the file is closed and deleted along with it.
    auto* file = new QFile(localFile, multi);
    if (!file->open(QIODevice::ReadOnly)) {
        transfer->failLater(QStringLiteral("%1 cannot be read: %2")
                                .arg(QFileInfo(localFile).fileName(), file->errorString()));
        delete multi;
        return transfer;
    }
    transfer->_fileSize = file->size();
    transfer->_total = file->size();
    QHttpPart part;
    part.setRawHeader("Content-Disposition",
                      "form-data; name=" + quotedName(QString::fromLatin1(field)) +
                          "; filename=" + quotedName(remoteName));
    part.setRawHeader("Content-Type", "application/octet-stream");
    part.setBodyDevice(file); // read as it goes out
    multi->append(part);
    QNetworkReply* reply = transfer->_network->post(requestFor(url), multi);
    // The body is read while it is being sent, so the multipart must live as long as the reply.
    multi->setParent(reply);
    connect(reply, &QNetworkReply::uploadProgress, transfer, [transfer](qint64 sent, qint64 all) {
        if (all <= 0 || transfer->_state != State::Running)
            return;
        // The request carries the part's framing too; progress counts file bytes.
        transfer->_done = transfer->_fileSize * sent / all;
        Q_EMIT transfer->progressed(transfer->_done, transfer->_total);
    });
    connect(reply, &QNetworkReply::readyRead, transfer, &Transfer::onReadyRead);
    transfer->start(reply);
    return transfer;
}

void Transfer::start(QNetworkReply* reply) {
    _reply = reply;
    reply->setParent(this);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        const int status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A redirect leaves the flag as it was, since another answer may follow: 302 changes
        // nothing, 200 clears it and 404 sets it. While it is set, no body bytes reach the file.
        _refused = status >= 300 && status < 400 ? _refused : status >= 300;
    });
    connect(reply, &QNetworkReply::finished, this, &Transfer::onFinished);
}

void Transfer::onReadyRead() {
    if (!_reply)
        return;
    if (_refused || !_file) {
        // An upload's answer or a refusal: only its message matters.
        const QByteArray chunk = _reply->readAll();
        // With 60 KiB held, a 10 KiB chunk adds only 4 KiB. The chunk has been read in any case,
        // so the reply's buffer keeps draining.
        if (_errorBody.size() < kErrorBodyLimit)
            _errorBody += chunk.left(kErrorBodyLimit - _errorBody.size());
        return;
    }
    const QByteArray chunk = _reply->readAll();
    // Cleared so that a code left by some earlier call is not blamed for this write.
    errno = 0;
    if (_file->write(chunk) != chunk.size()) {
        // Qt's own text for a failed write can be "Unknown error"; the system's says why (a
        // full disk, a file too large).
        const int code = errno;
        const QString why =
            code != 0 ? QString::fromLocal8Bit(std::strerror(code)) : _file->errorString();
        // Disconnected before the abort, so onFinished does not report the abort in place of the
        // write error.
        _reply->disconnect(this);
        _reply->abort();
        finish(State::Failed, QStringLiteral("%1 cannot be written: %2")
                                  .arg(QFileInfo(_file->fileName()).fileName(), why));
        return;
    }
    _done += chunk.size();
    // The first bytes may come before the reply's own progress has told the size.
    if (_total < 0) {
        const QVariant length = _reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            _total = length.toLongLong();
    }
    Q_EMIT progressed(_done, _total);
}

void Transfer::onFinished() {
    if (!_reply || _state != State::Running)
        return;
    // Bytes may still be waiting in the reply. They must be written before the sizes are compared,
    // and that write can itself fail and end the transfer, hence the second state check.
    onReadyRead();
    if (_state != State::Running)
        return;
    const QVariant statusValue = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusValue.toInt();
    const QNetworkReply::NetworkError error = _reply->error();
    // Comes before the network error, because Qt reports HTTP refusals as errors too and the
    // server's own message says more.
    if (statusValue.isValid() && status >= 300) {
        finish(State::Failed, refusalText(_errorBody, status));
        return;
    }
    // The aborts in this class disconnect first, so a cancelled operation seen here comes from the
    // stall timeout.
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
        finish(State::Failed, QStringLiteral("%1 stopped answering.").arg(_reply->url().host()));
        return;
    }
    if (error != QNetworkReply::NoError || !statusValue.isValid()) {
        finish(State::Failed, _reply->errorString());
        return;
    }
    if (_file) {
        // When the size is known, a connection closed early shows as a shortfall, such as 700 of
        // 1000 bytes, and the partial file is not committed.
        if (_total >= 0 && _done != _total) {
            finish(State::Failed, QStringLiteral("The download ended early."));
            return;
        }
        if (!_file->commit()) {
            // The text is copied before reset() destroys the file that holds it.
            const QString why = _file->errorString();
            _file.reset();
            finish(State::Failed, QStringLiteral("The file cannot be saved: %1").arg(why));
            return;
        }
        _file.reset();
    }
    // Without an announced length, what arrived is taken as the total, so progress still ends at
    // the full amount.
    if (_total < 0)
        _total = _done;
    _done = _total;
    finish(State::Done);
}

void Transfer::cancel() {
    if (_state != State::Running)
        return;
    // The disconnect keeps the abort's finished() away from onFinished, which would report a
    // failure.
    if (_reply) {
        _reply->disconnect(this);
        _reply->abort();
    }
    // Queued, like every end: a caller's cancel() never re-enters its own slots.
    _state = State::Cancelled;
    if (_file) {
        _file->cancelWriting();
        _file.reset();
    }
    QTimer::singleShot(0, this, [this] { emitEnded(); });
}

void Transfer::failLater(QString error) {
    _state = State::Failed;
    _error = std::move(error);
    QTimer::singleShot(0, this, [this] { emitEnded(); });
}

void Transfer::finish(State state, QString error) {
    // Keeps the first outcome: a late signal can neither change the state nor emit ended() again.
    if (_state != State::Running)
        return;
    _state = state;
    _error = std::move(error);
    if (_file && state != State::Done) {
        _file->cancelWriting();
        _file.reset();
    }
    if (_reply)
        _reply->deleteLater();
    emitEnded();
}

void Transfer::emitEnded() {
    // Set before the signal, so a slot that calls wait() gets its answer at once instead of
    // waiting for a second signal.
    _ended = true;
    Q_EMIT ended();
}

QCoro::Task<Transfer::State> Transfer::wait() {
    QPointer<Transfer> self(this);
    // Tests _ended and not the state: after failLater() or cancel() the state is already final
    // while the signal is still queued.
    if (!_ended)
        co_await qCoro(this, &Transfer::ended);
    // The transfer may have been destroyed during the wait, so its state is read only through the
    // guarded pointer; a vanished one counts as cancelled.
    co_return self ? self->_state : State::Cancelled;
}
