// The shared server layer on its own: what a client sends arrives intact, what a handler
// answers goes out intact, and the fault knobs behave.

#include "http_layer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>

#include <memory>

// Runs SimHttpLayer on a local port and talks to it from outside with Qt's HTTP client, raw TCP
// sockets and QWebSocket. Each test builds its own layer, listens, installs a handler or an origin
// check where it needs one, and then compares what the client received with what requests() or
// handshakes() recorded. Raw sockets serve where the exact bytes matter, as with malformed
// requests or two requests in one write. Waits have a time limit, so a silent layer fails a test
// instead of blocking it.
class TestHttpLayer : public QObject {
    Q_OBJECT

private:
    // Sends on a fresh manager and waits for the reply to finish.
    std::unique_ptr<QNetworkReply> send(QNetworkAccessManager& nam, const QByteArray& method,
                                        const QUrl& url, const QByteArray& body = {}) {
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        // sendCustomRequest() takes the method as bytes, so GET and POST share this path. The
        // manager is the reply's parent too; callers declare the manager first, so the reply is
        // deleted before it.
        std::unique_ptr<QNetworkReply> reply(nam.sendCustomRequest(request, method, body));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        if (!reply->isFinished()) {
            // If the time runs out, the unfinished reply is returned all the same and the caller's
            // own checks have to catch it.
            finished.wait(10000);
        }
        return reply;
    }

private Q_SLOTS:
    void recordsRequestAndWritesResponse() {
        SimHttpLayer layer;
        QVERIFY(layer.listen() != 0);
        layer.setHandler([](const SimRequest& request) {
            SimResponse response = SimResponse::json(201, {{"path", request.path.toStdString()}});
            // Adding the same header twice must keep both values, because cookies cannot be merged
            // into one Set-Cookie line.
            response.withHeader("Set-Cookie", "a=1; Path=/")
                .withHeader("Set-Cookie", "b=2; Path=/");
            return response;
        });
        QNetworkAccessManager nam;
        // Built from the encoded form so that %2F stays as it is; decoded, it would be one more
        // path separator.
        QUrl url =
            QUrl::fromEncoded(layer.url().toEncoded() + "/x/a%2Fb/y?file=%2Fmy+file.yml&n=%C3%A9");
        auto reply = send(nam, "POST", url, R"({"k":1})");
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
        // The decoded path no longer shows which slash was escaped: a%2Fb reads as a/b here, while
        // segments() below splits first and decodes after, which gives three parts and not four.
        QCOMPARE(reply->readAll(), QByteArray(R"({"path":"/x/a/b/y"})"));
        // QNetworkReply joins repeated Set-Cookie headers with a line feed, so this one value
        // shows both lines.
        QCOMPARE(reply->rawHeader("Set-Cookie"), QByteArray("a=1; Path=/\nb=2; Path=/"));

        QCOMPARE(layer.requests().size(), 1);
        const SimRequest request = layer.requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.rawPath, QByteArray("/x/a%2Fb/y"));
        QCOMPARE(request.segments(), (QStringList{"x", "a/b", "y"}));
        QCOMPARE(request.rawQuery, QByteArray("file=%2Fmy+file.yml&n=%C3%A9"));
        // In a query value "+" stands for a space and %2F for a slash, so %2Fmy+file.yml reads as
        // "/my file.yml".
        QCOMPARE(request.queryValue("file"), std::optional<QString>("/my file.yml"));
        QCOMPARE(request.queryValue("n"), std::optional<QString>(QString::fromUtf8("é")));
        QCOMPARE(request.body, QByteArray(R"({"k":1})"));
        // Header lookup ignores case; the client need not have written the name this way.
        QCOMPARE(request.header("content-type"), QByteArray("application/json"));

        // The cookies come back on the same kept-alive connection.
        auto second = send(nam, "GET", layer.url().resolved(QUrl("/again")));
        QCOMPARE(second->error(), QNetworkReply::NoError);
        QCOMPARE(layer.requests().size(), 2);
        // The cookies come from the manager's own jar, which is why the second request has to use
        // the same manager as the first.
        QCOMPARE(layer.requests().last().cookies.value("a"), QByteArray("1"));
        QCOMPARE(layer.requests().last().cookies.value("b"), QByteArray("2"));
    }

    void pipelinedRequestsOnOneConnection() {
        SimHttpLayer layer;
        QVERIFY(layer.listen() != 0);
        layer.setHandler([](const SimRequest& request) {
            // Only the first answer is held back, by 50 ms. A layer that wrote each answer as soon
            // as it was ready would send /2 first.
            return SimResponse::text(200, request.rawPath)
                .withDelay(request.rawPath == "/1" ? 50 : 0);
        });
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, layer.url().port());
        QVERIFY(socket.waitForConnected(5000));
        // Both requests go out in one write, so the layer has to keep what follows the first blank
        // line and read it as the next request.
        socket.write("GET /1 HTTP/1.1\r\nHost: x\r\n\r\nGET /2 HTTP/1.1\r\nHost: x\r\n\r\n");
        QByteArray received;
        // The condition is evaluated again on each poll and adds whatever has arrived, so answers
        // split over several reads still add up.
        QTRY_VERIFY_WITH_TIMEOUT((received += socket.readAll()).count("HTTP/1.1 200") == 2, 10000);
        // Answers keep the order of the requests even when the first one is delayed.
        QVERIFY(received.indexOf("\r\n\r\n/1") < received.indexOf("\r\n\r\n/2"));
    }

    void badRequestsAreRefused_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QByteArray>("status");
        QTest::newRow("no target") << QByteArray("GET\r\n\r\n") << QByteArray("400");
        QTest::newRow("bad length")
            << QByteArray("POST / HTTP/1.1\r\nContent-Length: x\r\n\r\n") << QByteArray("400");
        QTest::newRow("chunked") << QByteArray(
                                        "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n")
                                 << QByteArray("501");
        // The body is never sent: the refusal has to come from the announced length alone, without
        // waiting for 999999999999 bytes.
        QTest::newRow("huge body")
            << QByteArray("POST / HTTP/1.1\r\nContent-Length: 999999999999\r\n\r\n")
            << QByteArray("413");
    }
    void badRequestsAreRefused() {
        QFETCH(QByteArray, raw);
        QFETCH(QByteArray, status);
        SimHttpLayer layer;
        QVERIFY(layer.listen() != 0);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, layer.url().port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write(raw);
        QByteArray received;
        // The blank line marks the end of the response head, by which time the status line is
        // complete.
        QTRY_VERIFY_WITH_TIMEOUT((received += socket.readAll()).contains("\r\n\r\n"), 10000);
        QVERIFY2(received.startsWith("HTTP/1.1 " + status), received.constData());
        // Refused requests must leave no record, so tests that count requests see only well-formed
        // ones.
        QVERIFY(layer.requests().isEmpty());
    }

    void dropAndHang() {
        SimHttpLayer layer;
        QVERIFY(layer.listen() != 0);
        layer.setHandler([](const SimRequest& request) {
            return request.path == "/drop" ? SimResponse::drop() : SimResponse::hang();
        });
        QNetworkAccessManager nam;
        auto dropped = send(nam, "GET", layer.url().resolved(QUrl("/drop")));
        QVERIFY(dropped->error() != QNetworkReply::NoError);
        // No status at all means the connection ended before any response, which sets a drop apart
        // from an error answer such as 500.
        QVERIFY(!dropped->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());

        QNetworkRequest request(layer.url().resolved(QUrl("/hang")));
        // The layer never answers /hang, so the client's own limit of 300 ms ends the request,
        // well within the 10 seconds waited below.
        request.setTransferTimeout(300);
        std::unique_ptr<QNetworkReply> hung(nam.get(request));
        QSignalSpy finished(hung.get(), &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        QVERIFY(hung->error() != QNetworkReply::NoError);
        // A request is recorded even though it gets no answer, so a test can still tell that it
        // arrived.
        QCOMPARE(layer.requests().last().path, QString("/hang"));
    }

    void socketHandshakeRecordedAndRefused() {
        SimHttpLayer layer;
        QVERIFY(layer.listen() != 0);
        layer.setOriginCheck([](const QString& origin) { return origin == "http://good"; });
        QList<QWebSocket*> accepted;
        layer.setSocketHandler([&](QWebSocket* socket, const SimHandshake&) {
            accepted.append(socket);
            // The socket is also the context object, so the connection ends with it and the
            // captured pointer is not used afterwards.
            connect(socket, &QWebSocket::textMessageReceived, socket,
                    [socket](const QString& text) { socket->sendTextMessage("echo " + text); });
        });

        // The constructor argument is the origin the client sends, which is what the check above
        // compares.
        QWebSocket good(QStringLiteral("http://good"));
        QSignalSpy echoed(&good, &QWebSocket::textMessageReceived);
        good.open(QUrl(layer.socketBaseUrl().toString() + "/ws/one?x=1"));
        // Sending has to wait for the open connection; the spy is already in place, so the echo
        // cannot be missed.
        QTRY_COMPARE_WITH_TIMEOUT(good.state(), QAbstractSocket::ConnectedState, 10000);
        good.sendTextMessage("hi");
        QVERIFY(echoed.wait(10000));
        QCOMPARE(echoed.first().first().toString(), QString("echo hi"));
        QCOMPARE(accepted.size(), 1);
        const SimHandshake handshake = layer.handshakes().first();
        QVERIFY(handshake.accepted);
        QCOMPARE(handshake.path, QString("/ws/one"));
        QCOMPARE(handshake.rawQuery, QByteArray("x=1"));
        QCOMPARE(handshake.origin, QString("http://good"));
        QCOMPARE(handshake.header("Origin"), QByteArray("http://good"));

        QWebSocket bad(QStringLiteral("http://evil"));
        QSignalSpy closed(&bad, &QWebSocket::disconnected);
        bad.open(layer.socketBaseUrl());
        // The refused client reports the end of its attempt through disconnected. The handler was
        // not called, so accepted stays at 1, while the handshake list grows to 2.
        QVERIFY(closed.wait(10000));
        QCOMPARE(accepted.size(), 1);
        QCOMPARE(layer.handshakes().size(), 2);
        QVERIFY(!layer.handshakes().last().accepted);
        QCOMPARE(layer.handshakes().last().origin, QString("http://evil"));
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_GUILESS_MAIN(TestHttpLayer)
#include "tst_client_http_layer.moc"
