// The simulator's HTTP layer on one raw connection: keep-alive, chunked request bodies, and heads
// and bodies at and over their limits. Each case is what a client writes, step by step, and what
// comes back: the answers in order, what reached the handler, and whether the connection ends.

#include "http_layer.h"

#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include <optional>

namespace {

// Plays scripted client bytes against a listening SimHttpLayer over a plain QTcpSocket and
// compares the parsed answers, the requests its handler recorded and the final socket state with a
// table row. connection_data() supplies the rows, connection() plays one of them on a fresh
// socket, and takeReply() cuts whole answers out of the bytes read so far. The layer and the
// _handled list outlive a row: the layer starts listening once in initTestCase(), while init()
// empties the list before a row runs, so a row is compared with its own requests.
constexpr qsizetype kHeadLimit = SimHttpLayer::kMaxHeaderBytes;

QByteArray get(const QByteArray& path, const QByteArray& extraHeaders = {}) {
    return "GET " + path + " HTTP/1.1\r\nHost: sim\r\n" + extraHeaders + "\r\n";
}

QByteArray chunkedPost() {
    return "POST /up HTTP/1.1\r\nHost: sim\r\nTransfer-Encoding: chunked\r\n\r\n"
           "5\r\nhello\r\n0\r\n\r\n";
}

// A head of exactly `size` bytes: padded with one header, finished with the blank line or not.
QByteArray headOfSize(qsizetype size, bool finished) {
    // The fixed text is 37 bytes, so a finished head of 100 bytes gets 100 - 37 - 4 = 59 bytes of
    // padding. `size` must leave room for the fixed text and the ending, or the result is longer
    // than asked for.
    QByteArray head = "GET /big HTTP/1.1\r\nHost: sim\r\nX-Pad: ";
    // The first CRLF ends the X-Pad line and the second is the blank line. Without them the
    // padding line itself is still open.
    const QByteArray end = finished ? "\r\n\r\n" : "";
    head += QByteArray(size - head.size() - end.size(), 'p');
    return head + end;
}

struct Reply {
    int status = 0;
    QByteArray connection;
    QByteArray body;
};

// The first whole answer in `in`, taken out of it; nothing while it is incomplete.
std::optional<Reply> takeReply(QByteArray& in) {
    const qsizetype end = in.indexOf("\r\n\r\n");
    if (end < 0) {
        return std::nullopt;
    }
    // Splitting at '\n' leaves a '\r' on the header lines; trimmed() below takes it off the
    // values.
    const QList<QByteArray> lines = in.left(end).split('\n');
    Reply reply;
    // "HTTP/1.1 200 OK" gives "200" at index 1. value() returns an empty array when there is no
    // such field, so a malformed status line yields 0 instead of an assertion.
    reply.status = lines.first().split(' ').value(1).toInt();
    qsizetype length = 0;
    for (const QByteArray& line : lines.mid(1)) {
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            length = value.toLongLong();
        } else if (name == "connection") {
            reply.connection = value;
        }
    }
    // `end` excludes the blank line's four bytes: with end = 60 and a length of 5, 69 bytes are
    // needed. `in` stays untouched until then, so the next call parses the same head again with
    // more data behind it.
    if (in.size() < end + 4 + length) {
        return std::nullopt;
    }
    reply.body = in.mid(end + 4, length);
    // Cutting exactly one answer leaves the next one at the front, which lets the caller loop over
    // answers that arrived together.
    in.remove(0, end + 4 + length);
    return reply;
}

} // namespace

class TstSimHttp : public QObject {
    Q_OBJECT

private:
    SimHttpLayer _layer;
    QStringList _handled; // "METHOD path body" of every request the handler saw

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(_layer.listen() != 0);
        // The path echoed as the body is what the closing "/after" check in connection() looks
        // for. trimmed() removes the space left behind the path when a request has no body.
        _layer.setHandler([this](const SimRequest& request) {
            _handled << QString::fromUtf8(request.method + ' ' + request.rawPath + ' ' +
                                          request.body)
                            .trimmed();
            return SimResponse::text(200, request.rawPath);
        });
    }
    void init() { _handled.clear(); }

    void connection_data() {
        QTest::addColumn<QByteArrayList>("steps");    // written one after the other
        // One entry per step, counted from the start of the connection: {0, 1, 2} means silence
        // after the first step, then one more answer after each of the next two.
        QTest::addColumn<QList<int>>("answersAfter"); // answers there are once a step is sent
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<QStringList>("handled");
        QTest::addColumn<bool>("closes");

        QTest::newRow("keep-alive: a second request on the same connection")
            << QByteArrayList{get("/a"), get("/b")} << QList<int>{1, 2} << QList<int>{200, 200}
            << QStringList{"GET /a", "GET /b"} << false;
        // Both requests go out in one write, so "GET /b" has to be recognised right behind the
        // fifth body byte.
        QTest::newRow("keep-alive: a body is read to its length and no further")
            << QByteArrayList{"POST /a HTTP/1.1\r\nHost: sim\r\nContent-Length: 5\r\n\r\nhello" +
                              get("/b")}
            << QList<int>{2} << QList<int>{200, 200} << QStringList{"POST /a hello", "GET /b"}
            << false;
        QTest::newRow("keep-alive: a body that comes in pieces is waited for")
            << QByteArrayList{"POST /a HTTP/1.1\r\nHost: sim\r\nContent-Length: 10\r\n\r\nhello",
                              "world", get("/b")}
            << QList<int>{0, 1, 2} << QList<int>{200, 200}
            << QStringList{"POST /a helloworld", "GET /b"} << false;
        QTest::newRow("HTTP/1.0 without keep-alive: closed after the answer")
            << QByteArrayList{"GET /a HTTP/1.0\r\n\r\n"} << QList<int>{1} << QList<int>{200}
            << QStringList{"GET /a"} << true;
        QTest::newRow("Connection: close: closed after the answer")
            << QByteArrayList{get("/a", "Connection: close\r\n")} << QList<int>{1}
            << QList<int>{200} << QStringList{"GET /a"} << true;

        // The GET shares a write with the refused request. One 501 and an empty handled list show
        // that neither the chunks nor that GET led to an answer of their own.
        QTest::newRow("chunked body: refused, its chunks never read as a request")
            << QByteArrayList{chunkedPost() + get("/smuggled")} << QList<int>{1} << QList<int>{501}
            << QStringList{} << true;
        QTest::newRow("chunked body after a kept-alive request")
            << QByteArrayList{get("/a"), chunkedPost()} << QList<int>{1, 2} << QList<int>{200, 501}
            << QStringList{"GET /a"} << true;
        QTest::newRow("chunked with a length too: refused, framed neither way")
            << QByteArrayList{"POST /up HTTP/1.1\r\nHost: sim\r\nContent-Length: 5\r\n"
                              "Transfer-Encoding: chunked\r\n\r\nhello"}
            << QList<int>{1} << QList<int>{501} << QStringList{} << true;

        QTest::newRow("head just under the limit: read")
            << QByteArrayList{headOfSize(kHeadLimit - 16, true)} << QList<int>{1} << QList<int>{200}
            << QStringList{"GET /big"} << false;
        // No blank line is sent, so the refusal has to come from the amount received, not from a
        // parsed head.
        QTest::newRow("unfinished head one byte over the limit")
            << QByteArrayList{headOfSize(kHeadLimit + 1, false)} << QList<int>{1} << QList<int>{431}
            << QStringList{} << true;
        QTest::newRow("finished head over the limit")
            << QByteArrayList{headOfSize(kHeadLimit + 8, true)} << QList<int>{1} << QList<int>{431}
            << QStringList{} << true;
        const QByteArray big = headOfSize(kHeadLimit + 1, false);
        QByteArrayList pieces;
        QList<int> none;
        // The last piece holds at least one byte, so everything before it stays within the limit
        // and must go unanswered; the 431 is due with the last piece.
        for (qsizetype at = 0; at < big.size(); at += 1024) {
            pieces << big.mid(at, 1024);
            none << 0;
        }
        none.last() = 1;
        QTest::newRow("head over the limit, a kilobyte at a time")
            << pieces << none << QList<int>{431} << QStringList{} << true;
        QTest::newRow("head over the limit after a kept-alive request")
            << QByteArrayList{get("/a"), headOfSize(kHeadLimit + 1, false)} << QList<int>{1, 2}
            << QList<int>{200, 431} << QStringList{"GET /a"} << true;
        // Just the head is sent. The 413 must therefore follow from the declared length, without
        // waiting for a body.
        QTest::newRow("body one byte over the limit: refused before it is read")
            << QByteArrayList{"POST /a HTTP/1.1\r\nHost: sim\r\nContent-Length: " +
                              QByteArray::number(SimHttpLayer::kMaxBodyBytes + 1) + "\r\n\r\n"}
            << QList<int>{1} << QList<int>{413} << QStringList{} << true;
    }
    void connection() {
        QFETCH(QByteArrayList, steps);
        QFETCH(QList<int>, answersAfter);
        QFETCH(QList<int>, statuses);
        QFETCH(QStringList, handled);
        QFETCH(bool, closes);

        QTcpSocket socket;
        // Attached before connecting, so that a disconnect during the steps is counted as well.
        QSignalSpy disconnected(&socket, &QTcpSocket::disconnected);
        socket.connectToHost(QHostAddress::LocalHost, _layer.url().port());
        QVERIFY(socket.waitForConnected(5000));
        QByteArray in;
        QList<Reply> replies;
        // Returns the running total, not the number of new answers, and keeps a partial answer in
        // `in` for the next call. The retry macro below calls it repeatedly, so it has to
        // accumulate.
        auto collect = [&]() {
            in += socket.readAll();
            while (auto reply = takeReply(in)) {
                replies << *reply;
            }
            return int(replies.size());
        };
        for (qsizetype i = 0; i < steps.size(); ++i) {
            socket.write(steps[i]);
            // Retrying runs the event loop, which the socket needs to send and receive. The next
            // step waits until the expected count is reached.
            QTRY_COMPARE_WITH_TIMEOUT(collect(), answersAfter[i], 10000);
        }

        QList<int> got;
        for (const Reply& r : replies) {
            got << r.status;
        }
        QCOMPARE(got, statuses);
        QCOMPARE(_handled, handled);
        if (closes) {
            QCOMPARE(replies.last().connection, QByteArray("close"));
            // The answer can be read before the disconnect is noticed, hence a wait and not a
            // plain check.
            QTRY_VERIFY_WITH_TIMEOUT(!disconnected.isEmpty(), 10000);
        } else {
            for (const Reply& r : replies) {
                QCOMPARE(r.connection, QByteArray("keep-alive"));
            }
            QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
        }
        // Left-over bytes would be an incomplete or unexpected answer that the status list above
        // cannot show.
        QVERIFY2(in.isEmpty(), in.left(200).constData()); // nothing after the last answer

        // Whatever that connection did, the layer goes on serving others.
        QTcpSocket next;
        next.connectToHost(QHostAddress::LocalHost, _layer.url().port());
        QVERIFY(next.waitForConnected(5000));
        next.write(get("/after"));
        QByteArray after;
        // `after` grows across retries, since the answer may arrive in parts. The match covers the
        // blank line and the echoed path, so it succeeds once the body is complete.
        QTRY_VERIFY_WITH_TIMEOUT((after += next.readAll()).endsWith("\r\n\r\n/after"), 10000);
    }
};

QTEST_GUILESS_MAIN(TstSimHttp)
#include "tst_sim_http.moc"
