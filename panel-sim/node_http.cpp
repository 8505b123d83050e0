/*
 * Runs a small HTTP server for signed transfers on Qt's socket signals. An accepted socket gets a
 * Connection, which gathers the request head, chooses a route by path and moves through its phases
 * until one answer is queued and the socket closes. An upload's body is fed piece by piece to
 * MultipartReader, and files are written only after the closing boundary and the size checks. A
 * file download goes out in chunks as the socket drains. Connections share PanelState by
 * reference, so it must outlive them.
 */
#include "node_http.h"

#include "http_message.h"
#include "node_downloads.h"
#include "state/files_state.h"
#include "state/panel_state.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUuid>

#include <nlohmann/json.hpp>

namespace sim {

namespace {

constexpr qsizetype kMaxHead = 64 * 1024;
constexpr qint64 kChunk = 256 * 1024;

// multipart/form-data read as it arrives: part heads are parsed, part bodies handed on in pieces.
class MultipartReader {
public:
    struct Part {
        QByteArray name;
        QString fileName; // empty: not a file
        QByteArray data;  // file parts keep their bytes here (the tree stores them anyway)
    };

    // Later boundaries are searched with the line break before them, because that break is not
    // part of the data; the first may open the body with none. For the boundary abc, _first is the
    // 5 bytes --abc and _delimiter has 7.
    explicit MultipartReader(QByteArray boundary)
        : _delimiter("\r\n--" + boundary), _first("--" + boundary) {}

    // Runs step until it returns false, which means that more bytes are needed or the reader has
    // ended. One call can thus pass through several parts, and whatever is undecided waits in
    // _buffer for the next call.
    void feed(const QByteArray& bytes) {
        _buffer += bytes;
        while (step()) {
        }
    }
    bool complete() const { return _phase == Phase::Done; }
    bool failed() const { return _phase == Phase::Failed; }
    std::vector<Part>& parts() { return _parts; }

private:
    enum class Phase { Preamble, AfterBoundary, Head, Body, Done, Failed };

    bool step() {
        switch (_phase) {
        case Phase::Preamble: {
            // A miss leaves the buffer as it is, so a boundary split over two pieces is still
            // found; a hit drops everything before it.
            const qsizetype at = _buffer.indexOf(_first);
            if (at < 0)
                return false;
            _buffer.remove(0, at + _first.size());
            _phase = Phase::AfterBoundary;
            return true;
        }
        case Phase::AfterBoundary:
            // Two bytes decide between the end (--) and another part (a line break), so a lone one
            // has to wait.
            if (_buffer.size() < 2)
                return false;
            if (_buffer.startsWith("--")) {
                _phase = Phase::Done;
                _buffer.clear();
                return false;
            }
            if (!_buffer.startsWith("\r\n")) {
                _phase = Phase::Failed;
                return false;
            }
            _buffer.remove(0, 2);
            _phase = Phase::Head;
            return true;
        case Phase::Head: {
            const qsizetype end = _buffer.indexOf("\r\n\r\n");
            if (end < 0) {
                if (_buffer.size() > kMaxHead)
                    _phase = Phase::Failed;
                return false;
            }
            _parts.push_back(partFrom(_buffer.left(end)));
            _buffer.remove(0, end + 4);
            _phase = Phase::Body;
            return true;
        }
        case Phase::Body: {
            const qsizetype at = _buffer.indexOf(_delimiter);
            if (at >= 0) {
                _parts.back().data += _buffer.left(at);
                _buffer.remove(0, at + _delimiter.size());
                _phase = Phase::AfterBoundary;
                return true;
            }
            // Keep only what could be the start of a delimiter.
            const qsizetype keep = _delimiter.size() - 1;
            // With a 7-byte delimiter 6 bytes stay: of 10 buffered bytes without a match, 4 go to
            // the part and the last 6 wait, since the next piece could complete a delimiter begun
            // there.
            if (_buffer.size() > keep) {
                _parts.back().data += _buffer.left(_buffer.size() - keep);
                _buffer.remove(0, _buffer.size() - keep);
            }
            return false;
        }
        case Phase::Done:
        case Phase::Failed:
            return false;
        }
        return false;
    }

    static QByteArray parameter(const QByteArray& line, const QByteArray& name) {
        const QByteArray key = name + "=\"";
        qsizetype at = 0;
        while ((at = line.indexOf(key, at)) >= 0) {
            // A whole parameter name, not the end of a longer one ("filename" holds "name").
            if (at == 0 || line[at - 1] == ' ' || line[at - 1] == ';')
                break;
            at += key.size();
        }
        if (at < 0)
            return {};
        const qsizetype start = at + key.size();
        const qsizetype end = line.indexOf('"', start);
        return end < 0 ? QByteArray() : line.mid(start, end - start);
    }

    static Part partFrom(const QByteArray& head) {
        Part part;
        for (const QByteArray& line : head.split('\n')) {
            const QByteArray trimmed = line.trimmed();
            if (!trimmed.toLower().startsWith("content-disposition:"))
                continue;
            part.name = parameter(trimmed, "name");
            QByteArray file = parameter(trimmed, "filename");
            // Form encoders write a quote or line break inside a file name as these escapes, which
            // is why parameter can stop at the first quote. Other escapes stay as they are, such
            // as %20.
            file.replace("%22", "\"").replace("%0D", "\r").replace("%0A", "\n");
            // Only the last path element counts, like the daemon's form reader.
            part.fileName = QFileInfo(QString::fromUtf8(file)).fileName();
        }
        return part;
    }

    QByteArray _delimiter, _first, _buffer;
    Phase _phase = Phase::Preamble;
    std::vector<Part> _parts;
};

// Returns the bare boundary, or empty for another content type or when none is given; no reader is
// made then, and an upload with a valid grant ends in a 400. For multipart/form-data;
// boundary="abc"; x=1 the cut at the semicolon leaves "abc", and the quotes come off last.
QByteArray boundaryOf(const QByteArray& contentType) {
    if (!contentType.trimmed().toLower().startsWith("multipart/form-data"))
        return {};
    const qsizetype at = contentType.indexOf("boundary=");
    if (at < 0)
        return {};
    QByteArray boundary = contentType.mid(at + 9);
    const qsizetype end = boundary.indexOf(';');
    if (end >= 0)
        boundary.truncate(end);
    boundary = boundary.trimmed();
    if (boundary.startsWith('"') && boundary.endsWith('"') && boundary.size() >= 2)
        boundary = boundary.mid(1, boundary.size() - 2);
    return boundary;
}

} // namespace

// One client connection: one request, then the connection closes.
class NodeHttp::Connection : public QObject {
public:
    // The socket is the parent, so deleting it after the disconnect deletes this object as well;
    // nothing else has to keep a pointer to it.
    Connection(PanelState& state, QTcpSocket* socket)
        : QObject(socket), _state(state), _socket(socket) {
        connect(socket, &QTcpSocket::readyRead, this, [this] { onRead(); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this] { pump(); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    // Phases only move forward: Head leads to UploadBody, Discard, Sending or Closed, and the
    // first three of those end in Closed once the last output is queued.
    enum class Phase { Head, UploadBody, Discard, Sending, Closed };

    void onRead() {
        const QByteArray incoming = _socket->readAll();
        switch (_phase) {
        case Phase::Head:
            _buffer += incoming;
            head();
            break;
        case Phase::UploadBody:
        case Phase::Discard:
            body(incoming);
            break;
        case Phase::Sending:
        case Phase::Closed:
            break;
        }
    }

    void head() {
        const qsizetype end = _buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            if (_buffer.size() > kMaxHead)
                fail(431, QStringLiteral("Request header fields too large."));
            return;
        }
        RequestHead parsed = parseRequestHead(QByteArrayView(_buffer).first(end));
        // What follows the blank line is already body and must be saved before the buffer is
        // cleared.
        QByteArray rest = _buffer.mid(end + 4);
        _buffer.clear();
        if (parsed.refusal != 0) {
            fail(parsed.refusal, QStringLiteral("The request could not be read."));
            return;
        }
        _request = parsed.request;
        _remaining = parsed.contentLength;
        // Like the daemon's HTTP server: a client that waits to be asked for its body is asked.
        if (_remaining > 0 && rest.isEmpty() &&
            _request.header("Expect").toLower() == "100-continue")
            _socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        const QString token = _request.queryValue(QStringLiteral("token")).value_or(QString());
        if (_request.path == QLatin1String("/upload/file") && _request.method == "POST") {
            // The token is spent before the body arrives, and the grant waits in _grant for
            // finishUpload. Without a grant there is no reader, yet the body is read to its end,
            // so the client gets its 404 after it has finished sending.
            _grant = _state.transfers().take(token, TransferGrant::Kind::Upload, _state.now());
            const QByteArray boundary = boundaryOf(_request.header("Content-Type"));
            if (_grant && !boundary.isEmpty())
                _reader = std::make_unique<MultipartReader>(boundary);
            _phase = Phase::UploadBody;
            // Called even with no bytes: when the declared length is 0, or the whole body came
            // with the head, no further read may come to trigger the answer.
            body(rest);
            return;
        }
        if (_request.path == QLatin1String("/download/backup")) {
            // Archives are small here: answered whole, through the same reading as elsewhere.
            send(serveNodeRequest(_state, _request));
            return;
        }
        if (_request.path == QLatin1String("/download/file") && _request.method == "GET") {
            download(_state.transfers().take(token, TransferGrant::Kind::Download, _state.now()));
            return;
        }
        _phase = Phase::Discard;
        _discardStatus = 404;
        body(rest);
    }

    // Takes at most the declared length, so with 100 bytes left and 120 arriving, 100 are used and
    // 20 dropped. Reaching 0 triggers the answer: the 404 of a discarded body, or finishUpload.
    void body(const QByteArray& bytes) {
        const QByteArray piece = bytes.left(_remaining);
        _remaining -= piece.size();
        if (_phase == Phase::UploadBody && _reader)
            _reader->feed(piece);
        if (_remaining > 0)
            return;
        if (_phase == Phase::Discard) {
            fail(_discardStatus, QStringLiteral("The requested resource was not found on this "
                                                "server."));
            return;
        }
        finishUpload();
    }

    // Checks the grant and its server first, then the form, the files and their sizes, and the
    // first check that fails sets the answer. The server is looked up only now, so one removed
    // while the body was arriving gives a 404.
    void finishUpload() {
        Server* server = _grant ? _state.server(_grant->serverUuid) : nullptr;
        if (!server) {
            fail(404, QStringLiteral("The requested resource was not found on this server."));
            return;
        }
        if (!_reader || !_reader->complete()) {
            fail(400, QStringLiteral("Failed to get multipart form data from request."));
            return;
        }
        // These point into the reader's own parts, which stay put because nothing is fed once the
        // body has ended.
        std::vector<MultipartReader::Part*> files;
        for (MultipartReader::Part& part : _reader->parts())
            if (part.name == "files" && !part.fileName.isEmpty())
                files.push_back(&part);
        if (files.empty()) {
            fail(400, QStringLiteral("No files were found on the request body."));
            return;
        }
        const qint64 limitMb = _state.uploadLimitMb();
        // All sizes are checked before the first write, so one file too large leaves none of them
        // stored. A file of exactly the limit passes: with 100 MB, 104857600 bytes are accepted
        // and one more is refused.
        for (const MultipartReader::Part* part : files) {
            if (part->data.size() > limitMb * 1024 * 1024) {
                fail(400, QStringLiteral("File %1 is larger than the maximum file upload size of "
                                         "%2 MB.")
                              .arg(part->fileName)
                              .arg(limitMb));
                return;
            }
        }
        QString directory = _request.queryValue(QStringLiteral("directory")).value_or(QString());
        if (directory.isEmpty())
            directory = QStringLiteral("/");
        for (const MultipartReader::Part* part : files) {
            const QString path = directory + QLatin1Char('/') + part->fileName;
            if (auto failure = writeFile(_state, *server, path, part->data)) {
                fail(failure->status, failure->detail);
                return;
            }
            const Account* actor =
                _grant->accountId ? _state.accountById(*_grant->accountId) : nullptr;
            _state.logActivity(QStringLiteral("server:file.uploaded"),
                               {{"file", s8(part->fileName)}, {"directory", s8(directory)}}, actor,
                               false, server->uuid);
        }
        answer(200, "text/plain; charset=utf-8", {});
    }

    void download(const std::optional<TransferGrant>& grant) {
        Server* server = grant ? _state.server(grant->serverUuid) : nullptr;
        const FileNode* node = server ? server->files.find(grant->path) : nullptr;
        if (node == nullptr || node->isDir) {
            fail(404, QStringLiteral("The requested resource was not found on this server."));
            return;
        }
        _out = node->bytes();
        _offset = 0;
        const QString name = QFileInfo(grant->path).fileName();
        // Percent-encoding keeps quotes and line breaks in a file name from ending the header
        // early: my file.txt is sent as my%20file.txt.
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                          "Content-Disposition: attachment; filename=\"" +
                          QUrl::toPercentEncoding(name) +
                          "\"\r\nContent-Length: " + QByteArray::number(_out.size()) +
                          "\r\nConnection: close\r\n\r\n";
        _socket->write(head);
        // Must be set before the call, as pump does nothing in other phases. For an empty file
        // that call finds nothing to send and closes right after the head.
        _phase = Phase::Sending;
        pump();
    }

    // Keeps about a megabyte in the socket's buffer until all is out.
    void pump() {
        if (_phase != Phase::Sending)
            return;
        // The limit is 4 times 256 KiB, tested before each chunk, so a file of 600 KiB is queued
        // in one go as 256, 256 and 88 KiB. A larger one stops here and goes on when bytesWritten
        // calls again.
        while (_offset < _out.size() && _socket->bytesToWrite() < 4 * kChunk) {
            const qint64 n = std::min<qint64>(kChunk, _out.size() - _offset);
            _socket->write(_out.constData() + _offset, n);
            _offset += n;
        }
        // All is queued but perhaps not yet sent; disconnectFromHost waits for pending bytes
        // before closing. The phase changes first, so the bytesWritten signals still to come do
        // nothing.
        if (_offset >= _out.size()) {
            _phase = Phase::Closed;
            _out.clear();
            _socket->disconnectFromHost();
        }
    }

    void fail(int status, const QString& message) {
        const nlohmann::ordered_json body = {
            {"error", message.toStdString()},
            {"request_id", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()}};
        answer(status, "application/json", QByteArray::fromStdString(body.dump()));
    }

    // Writes an answer that is already whole. For HEAD the Content-Length still gives the body's
    // size while the body itself is left out, as HTTP expects.
    void send(const SimResponse& whole) {
        _phase = Phase::Closed;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(whole.status) + ' ' +
                          reasonPhrase(whole.status) + "\r\n";
        for (const auto& [name, value] : whole.headers)
            head += name + ": " + value + "\r\n";
        head += "Content-Length: " + QByteArray::number(whole.body.size()) +
                "\r\nConnection: close\r\n\r\n";
        _socket->write(head);
        if (_request.method != "HEAD")
            _socket->write(whole.body);
        _socket->disconnectFromHost();
    }

    void answer(int status, const QByteArray& type, const QByteArray& body) {
        _phase = Phase::Closed;
        _socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
                       "\r\nContent-Type: " + type + "\r\nContent-Length: " +
                       QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        _socket->disconnectFromHost();
    }

    PanelState& _state;
    QTcpSocket* _socket;
    Phase _phase = Phase::Head;
    QByteArray _buffer;
    SimRequest _request;
    qint64 _remaining = 0;
    int _discardStatus = 404;
    std::optional<TransferGrant> _grant;
    std::unique_ptr<MultipartReader> _reader;
    QByteArray _out;
    qint64 _offset = 0;
};

NodeHttp::NodeHttp(PanelState& state, QObject* parent)
    : QObject(parent), _state(state), _server(std::make_unique<QTcpServer>()) {
    connect(_server.get(), &QTcpServer::newConnection, this, &NodeHttp::onNewConnection);
}

// Defined here, where QTcpServer is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
NodeHttp::~NodeHttp() = default;

// A second call while listening returns true and keeps the first port, whichever port it asks for.
bool NodeHttp::listen(quint16 port) {
    return _server->isListening() || _server->listen(QHostAddress::LocalHost, port);
}

QUrl NodeHttp::url() const {
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(_server->serverPort());
    return url;
}

// One signal may stand for several waiting sockets, so the loop takes them until none is left.
void NodeHttp::onNewConnection() {
    while (QTcpSocket* socket = _server->nextPendingConnection())
        new Connection(_state, socket);
}

} // namespace sim
