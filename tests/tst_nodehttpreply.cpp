/*
 * Checks HTTP answer framing in HttpResponseReader and how NodeHttpReply turns a node's answer
 * into a finished reply, using a local RawHttpServer that plays back scripted byte pieces. The
 * server waits for the blank line that ends a request's headers, then writes each piece after a
 * timer delay and may close the socket once all are sent. run() creates a NodeHttpReply, gathers
 * its body from readyRead as it arrives, waits for finished and copies out error, error text,
 * status and one header before deleting the reply. Data-driven rows describe each answer as pieces
 * plus the outcome the reply must report; the pool test also passes a NodeConnectionPool and
 * checks whether the socket came back idle.
 */
#include "httpresponsereader.h"
#include "nodeconnectionpool.h"
#include "nodehttpreply.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

// A server that answers every connection with the given bytes, sent in pieces, then closes
// (unless told to keep the connection open); it keeps what each request sent.
class RawHttpServer : public QObject
{
public:
    // Written in order, one per timer tick; with an empty list nothing is written, and the socket
    // closes at once unless closeAfterAnswer is false.
    QList<QByteArray> pieces;
    // Even at 0 each following piece goes through QTimer::singleShot, so it is written on a later
    // event-loop pass, not in the same call.
    int pieceDelayMs = 0;
    // False leaves the socket open after the last piece, so the reply must end on its own through
    // a bound, a timeout or a complete frame.
    bool closeAfterAnswer = true;
    // Bytes from every connection accumulate here and are never cleared; tests read it after the
    // reply is gone.
    QByteArray lastRequest;

    RawHttpServer()
    {
        // Listening with no port lets the system pick a free one, which port() reads back.
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // Loops because one newConnection signal may stand for several queued connections.
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                socket->setParent(this);
                // Each socket is parented to this object, so sockets die with the server and their
                // lambdas stop with them.
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                    lastRequest += socket->readAll();
                    // The answer starts only once the request's header end has been seen; the
                    // answered set keeps later bytes, such as a request body arriving separately,
                    // from starting the answer a second time.
                    if (!lastRequest.contains("\r\n\r\n") || answered.contains(socket))
                        return;
                    answered.insert(socket);
                    sendPiece(socket, 0);
                });
            }
        });
    }
    quint16 port() const { return server.serverPort(); }

private:
    void sendPiece(QTcpSocket* socket, int index)
    {
        // Past the last piece: only here does the socket close, and only when closeAfterAnswer is
        // set.
        if (index >= pieces.size()) {
            if (closeAfterAnswer)
                socket->disconnectFromHost();
            return;
        }
        socket->write(pieces.at(index));
        socket->flush();
        // The socket is the timer's context object, so if the socket is destroyed first the
        // pending piece is dropped instead of touching a deleted socket.
        QTimer::singleShot(pieceDelayMs, socket, [this, socket, index] { sendPiece(socket, index + 1); });
    }

    QTcpServer server;
    QSet<QTcpSocket*> answered;
};

class TestNodeHttpReply : public QObject
{
    Q_OBJECT

private:
    static QNetworkRequest requestTo(quint16 port, const QString& pathAndQuery = QStringLiteral("/api/v0/pin/ls"))
    {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(pathAndQuery)));
        request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Vaxel/test"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        return request;
    }

    struct Outcome {
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QString errorString;
        QByteArray body;
        // Stays 0 when the reply never carried a status attribute, as with a refused connection.
        int status = 0;
        QByteArray header;
    };

    // The server argument is not used inside; taking it ties the call to a server the caller keeps
    // alive for the whole reply.
    static Outcome run(RawHttpServer& server, QNetworkRequest request, const QByteArray& headerName = {})
    {
        auto* reply = new NodeHttpReply(request, QByteArray(), nullptr);
        Outcome outcome;
        // Draining on each readyRead keeps the reply's buffer from filling, and the body is the
        // concatenation of every piece read.
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, &outcome] { outcome.body += reply->readAll(); });
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // On timeout this only warns; the comparisons that follow then fail with the reply's state
        // at that moment.
        if (!finished.wait(10000))
            qWarning("reply did not finish");
        // Picks up anything still buffered when finished fired.
        outcome.body += reply->readAll();
        outcome.error = reply->error();
        outcome.errorString = reply->errorString();
        outcome.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (!headerName.isEmpty())
            outcome.header = reply->rawHeader(headerName);
        // Deleting here also ends the readyRead connection, which captures a local by reference.
        delete reply;
        Q_UNUSED(server)
        return outcome;
    }

private slots:
    void readerFramesBodies_data()
    {
        QTest::addColumn<QByteArray>("response");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("streamError");

        // A fixed Content-Length of 5 frames exactly "hello".
        QTest::newRow("content length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello")
                                        << true << QByteArray("hello") << QByteArray();
        // The second chunk size line carries an extension ";ext=1" that must be skipped; 4 + 3
        // bytes give "abcdefg", and the trailer after the zero chunk gives the stream error.
        QTest::newRow("chunked with a stream error")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTrailer: X-Stream-Error\r\n\r\n"
                          "4\r\nabcd\r\n3;ext=1\r\nefg\r\n0\r\nX-Stream-Error: walk failed: gone\r\n\r\n")
            << true << QByteArray("abcdefg") << QByteArray("walk failed: gone");
        // The interim 100 answer must be skipped, so the reported status is the final 200.
        QTest::newRow("interim answer first")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok") << true
            << QByteArray("ok") << QByteArray();
        // No zero-size chunk arrives, so feed still succeeds but the reader is not complete.
        QTest::newRow("chunked without its last chunk")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n") << false
            << QByteArray("abcd") << QByteArray();
    }

    void readerFramesBodies()
    {
        QFETCH(QByteArray, response);
        QFETCH(bool, complete);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, streamError);

        // Whole, and a byte at a time: framing never depends on how the bytes arrive.
        for (const int step : { int(response.size()), 1 }) {
            HttpResponseReader reader;
            QByteArrayList decoded;
            for (int at = 0; at < response.size(); at += step)
                QVERIFY(reader.feed(response.mid(at, step), decoded));
            QCOMPARE(reader.isComplete(), complete);
            QCOMPARE(decoded.join(), body);
            // The name is asked for in lower case while the answer spells "X-Stream-Error", so the
            // lookup must ignore case.
            QCOMPARE(reader.trailer("x-stream-error"), streamError);
            // Every row, the interim-answer row included, must report 200.
            QCOMPARE(reader.statusCode(), 200);
        }
    }

    void readerRefusesMalformedAnswers_data()
    {
        QTest::addColumn<QByteArray>("response");
        QTest::newRow("not http") << QByteArray("SSH-2.0-OpenSSH\r\n");
        // "zz" is not hexadecimal, so no chunk size can be read.
        QTest::newRow("bad chunk size") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n");
        QTest::newRow("bad length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: -4\r\n\r\n");
        // The chunk announces 1 byte but 2 come before the line end.
        QTest::newRow("chunk overruns") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n");
    }

    void readerRefusesMalformedAnswers()
    {
        QFETCH(QByteArray, response);
        HttpResponseReader reader;
        QByteArrayList decoded;
        // A malformed answer makes feed return false and leaves a non-empty failure text.
        QVERIFY(!reader.feed(response, decoded));
        QVERIFY(reader.hasFailed());
        QVERIFY(!reader.failure().isEmpty());
    }

    void replyOutcomes_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("errorString");
        QTest::addColumn<QByteArray>("body");

        QTest::newRow("streamed answer")
            << QList<QByteArray> { "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "3\r\nabc\r\n",
                   "2\r\nde\r\n0\r\n\r\n" }
            << int(QNetworkReply::NoError) << QString() << QByteArray("abcde");
        // The stream error arrives only in the trailer after a 200 status, yet the reply still
        // fails with InternalServerError, keeping the 3 body bytes already given.
        QTest::newRow("failure after the answer began")
            << QList<QByteArray> { "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTrailer: X-Stream-Error\r\n\r\n",
                   "3\r\nabc\r\n", "0\r\nX-Stream-Error: to-files: parent does not exist\r\n\r\n" }
            << int(QNetworkReply::InternalServerError) << QStringLiteral("to-files: parent does not exist")
            << QByteArray("abc");
        // For a JSON error object the Message field becomes the error text, while the raw body is
        // still delivered.
        QTest::newRow("error object")
            << QList<QByteArray> { "HTTP/1.1 500 Internal Server Error\r\nContent-Type: application/json\r\n"
                                   "Content-Length: 69\r\n\r\n"
                                   "{\"Message\":\"not pinned or pinned indirectly\",\"Code\":0,\"Type\":\"error\"}" }
            << int(QNetworkReply::InternalServerError) << QStringLiteral("not pinned or pinned indirectly")
            << QByteArray("{\"Message\":\"not pinned or pinned indirectly\",\"Code\":0,\"Type\":\"error\"}");
        // A short plain-text body becomes the error text as it stands, and 405 maps to
        // ContentOperationNotPermittedError.
        QTest::newRow("plain error text")
            << QList<QByteArray> { "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 24\r\n\r\n405 - Method Not Allowed" }
            << int(QNetworkReply::ContentOperationNotPermittedError) << QStringLiteral("405 - Method Not Allowed")
            << QByteArray("405 - Method Not Allowed");
        // An HTML body is not used as error text; the status code and reason phrase are used
        // instead.
        QTest::newRow("error page")
            << QList<QByteArray> { "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 13\r\n\r\n<html></html>" }
            << int(QNetworkReply::UnknownServerError) << QStringLiteral("502 Bad Gateway") << QByteArray("<html></html>");
        // X-Content-Length announces 10 bytes but the chunks end after 4, so the error names both
        // counts.
        QTest::newRow("content shorter than announced")
            << QList<QByteArray> { "HTTP/1.1 200 OK\r\nX-Content-Length: 10\r\nTransfer-Encoding: chunked\r\n\r\n"
                                   "4\r\nabcd\r\n0\r\n\r\n" }
            << int(QNetworkReply::UnknownContentError) << QStringLiteral("The node sent 4 of 10 bytes")
            << QByteArray("abcd");
        // Content-Length promises 100 bytes but the server closes after 3.
        QTest::newRow("cut off")
            << QList<QByteArray> { "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc" }
            << int(QNetworkReply::RemoteHostClosedError) << QStringLiteral("Connection closed") << QByteArray("abc");
        // With neither length nor chunking the body runs until the server closes, which here is a
        // normal end: "ab" + "cd".
        QTest::newRow("until the connection ends")
            << QList<QByteArray> { "HTTP/1.1 200 OK\r\n\r\nab", "cd" }
            << int(QNetworkReply::NoError) << QString() << QByteArray("abcd");
    }

    void replyOutcomes()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(int, error);
        QFETCH(QString, errorString);
        QFETCH(QByteArray, body);

        RawHttpServer server;
        server.pieces = pieces;
        // The 20 ms gap makes each piece likely to reach the reply in its own read.
        server.pieceDelayMs = 20;
        const Outcome outcome = run(server, requestTo(server.port()));
        QCOMPARE(int(outcome.error), error);
        // An empty expected text means the row does not check the text.
        if (!errorString.isEmpty())
            QCOMPARE(outcome.errorString, errorString);
        QCOMPARE(outcome.body, body);
        // No row may end with an interim or missing status.
        QVERIFY(outcome.status >= 200);
    }

    // An answer beyond the bound its request carries fails as soon as the bound is crossed, with
    // what came dropped: one that never ends fails all the same, having handed over no more than
    // its bound. Within its bounds, however long, an answer is read as ever.
    void answerBeyondItsBoundFails_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<bool>("ends"); // the node ends its answer; otherwise it keeps sending nothing
        QTest::addColumn<qint64>("answerLimit");
        QTest::addColumn<qint64>("lineLimit");
        QTest::addColumn<QString>("errorString"); // empty: the answer is read whole
        QTest::addColumn<qint64>("delivered"); // at most so many bytes reach the reader

        const QByteArray streamHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
        // The size line is hexadecimal, so a 1024-byte chunk starts with "400".
        const auto chunk = [](const QByteArray& data) {
            return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
        };
        const QByteArray kib(1024, 'x');
        const QString larger = QStringLiteral("The node's answer is larger than 2 KiB");
        const QString longer = QStringLiteral("The node's answer holds a line longer than 2 KiB");

        // Four 1 KiB chunks make 4096 bytes on a connection that stays open, so only the 2048-byte
        // bound can end the reply.
        QTest::newRow("whole answer grows past its bound")
            << QList<QByteArray> { streamHead, chunk(kib), chunk(kib), chunk(kib), chunk(kib) } << false
            << qint64(2048) << qint64(-1) << larger << qint64(2048);
        // Content-Length alone already exceeds the bound, so the reply fails before handing over
        // any body byte.
        QTest::newRow("announced length beyond the bound")
            << QList<QByteArray> { "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n" + kib } << false
            << qint64(2048) << qint64(-1) << larger << qint64(0);
        // Exactly 2048 bytes against a 2048 bound still succeeds: the bound is inclusive.
        QTest::newRow("whole answer at its bound")
            << QList<QByteArray> { "HTTP/1.1 200 OK\r\nContent-Length: 2048\r\n\r\n" + kib + kib } << true
            << qint64(2048) << qint64(-1) << QString() << qint64(2048);
        // The first line is complete and short; the next grows a KiB per piece until it passes
        // 2048, and the allowance of 2048 + 13 bytes is all that may reach the reader.
        QTest::newRow("line grows past its bound over several pieces")
            << QList<QByteArray> { streamHead, chunk("{\"Cid\":\"a\"}\n" + kib), chunk(kib), chunk(kib) }
            << false << qint64(-1) << qint64(2048) << longer << qint64(2048 + 13);
        // The 3 KiB line sits inside a single chunk, so the failure is found before any of that
        // piece is delivered.
        QTest::newRow("line past its bound inside one piece")
            << QList<QByteArray> { streamHead, chunk("a\n" + kib + kib + kib + "\nb\n") } << false
            << qint64(-1) << qint64(2048) << longer << qint64(0);
        // 100 lines of 101 bytes each make 10100 bytes in total, yet no single line is near 2048,
        // so the line bound does not apply to the sum.
        QTest::newRow("short lines far beyond the line bound in total")
            << QList<QByteArray> { streamHead, chunk(QByteArray(100, 'y') + '\n').repeated(100), "0\r\n\r\n" }
            << true << qint64(-1) << qint64(2048) << QString() << qint64(10100);
        // Lines of exactly 2048 bytes span chunks: 1024 + 1024 then a newline, and 1024 + 1024
        // then a newline, 4098 bytes in all, and are accepted.
        QTest::newRow("lines at their bound")
            << QList<QByteArray> { streamHead, chunk(kib), chunk(kib + "\n" + kib), chunk(kib + "\n"),
                   "0\r\n\r\n" }
            << true << qint64(-1) << qint64(2048) << QString() << qint64(4098);
    }

    void answerBeyondItsBoundFails()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(bool, ends);
        QFETCH(qint64, answerLimit);
        QFETCH(qint64, lineLimit);
        QFETCH(QString, errorString);
        QFETCH(qint64, delivered);

        RawHttpServer server;
        server.pieces = pieces;
        server.pieceDelayMs = 20;
        server.closeAfterAnswer = ends;
        QNetworkRequest request = requestTo(server.port());
        // A negative value in a row means no bound is set on the request.
        if (answerLimit >= 0)
            NodeHttpReply::limitAnswer(request, answerLimit);
        if (lineLimit >= 0)
            NodeHttpReply::limitLines(request, lineLimit);
        const Outcome outcome = run(server, request);
        // Holds for failing rows too: a failed reply never hands over more than the row allows.
        QVERIFY2(outcome.body.size() <= delivered, QByteArray::number(outcome.body.size()).constData());
        if (errorString.isEmpty()) {
            QCOMPARE(outcome.error, QNetworkReply::NoError);
            QCOMPARE(outcome.body.size(), delivered);
            return;
        }
        QCOMPARE(outcome.error, QNetworkReply::UnknownContentError);
        QCOMPARE(outcome.errorString, errorString);
        // The bound failure leaves the status that had already arrived.
        QCOMPARE(outcome.status, 200);
    }

    void refusedOriginSaysWhereToAllowIt()
    {
        RawHttpServer server;
        server.pieces = { "HTTP/1.1 403 Forbidden\r\nContent-Length: 15\r\n\r\n403 - Forbidden" };
        QNetworkRequest request = requestTo(server.port());
        // With an Origin header a 403 is read as the node refusing that origin, and the error text
        // must quote it, name the config key that allows it and name the node's address.
        request.setRawHeader("Origin", "Vaxel 1.1.4");
        const Outcome outcome = run(server, request);
        QCOMPARE(outcome.error, QNetworkReply::ContentAccessDenied);
        QVERIFY2(outcome.errorString.contains(QLatin1String("\"Vaxel 1.1.4\"")), qPrintable(outcome.errorString));
        QVERIFY(outcome.errorString.contains(QLatin1String("API.HTTPHeaders.Access-Control-Allow-Origin")));
        QVERIFY(outcome.errorString.contains(QStringLiteral("http://127.0.0.1:%1").arg(server.port())));
    }

    void requestCarriesTheFrame()
    {
        RawHttpServer server;
        server.pieces = { "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}" };
        // The percent-encoded %2B must reach the request line unchanged.
        QNetworkRequest request = requestTo(server.port(), QStringLiteral("/api/v0/pin/rm?arg=Qm1&arg=b%2B2"));
        request.setRawHeader("Origin", "http://127.0.0.1:5001");
        // A non-empty body makes the request a POST with Content-Length 3.
        auto* reply = new NodeHttpReply(request, QByteArrayLiteral("x=1"), nullptr);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->readAll(), QByteArray("{}"));
        delete reply;
        const QByteArray sent = server.lastRequest;
        // The request line carries path and query exactly as the URL gave them.
        QVERIFY2(sent.startsWith("POST /api/v0/pin/rm?arg=Qm1&arg=b%2B2 HTTP/1.1\r\n"), sent.constData());
        QVERIFY(sent.contains(QByteArray("\r\nHost: 127.0.0.1:") + QByteArray::number(server.port()) + "\r\n"));
        QVERIFY(sent.contains("\r\nUser-Agent: Vaxel/test\r\n"));
        QVERIFY(sent.contains("\r\nOrigin: http://127.0.0.1:5001\r\n"));
        QVERIFY(sent.contains("\r\nContent-Length: 3\r\n"));
        QVERIFY(sent.endsWith("\r\n\r\nx=1"));
    }

    void silenceEndsTheRequest()
    {
        RawHttpServer server;
        server.pieces = { "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "1\r\na\r\n" };
        server.closeAfterAnswer = false;
        QNetworkRequest request = requestTo(server.port());
        // After one chunk the server stays silent with the connection open; the 300 ms transfer
        // timeout cancels the reply and keeps the "a" already received.
        request.setTransferTimeout(300);
        const Outcome outcome = run(server, request);
        QCOMPARE(outcome.error, QNetworkReply::OperationCanceledError);
        QCOMPARE(outcome.body, QByteArray("a"));
    }

    // A body that runs past its "X-Content-Length" fails as soon as it does, even when it never ends.
    void bodyLongerThanAnnouncedFailsAtOnce()
    {
        RawHttpServer server;
        // X-Content-Length announces 3 bytes; "ab" fits, and "cde" brings the count to 5, which
        // must fail without waiting for the connection to end.
        server.pieces = { "HTTP/1.1 200 OK\r\nX-Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n",
            "2\r\nab\r\n", "3\r\ncde\r\n" };
        server.closeAfterAnswer = false;
        const Outcome outcome = run(server, requestTo(server.port(), QStringLiteral("/api/v0/cat?arg=x")));
        QCOMPARE(outcome.error, QNetworkReply::UnknownContentError);
        QCOMPARE(outcome.errorString, QStringLiteral("The node sent more than the 3 bytes it announced"));
    }

    // With a read buffer size the reply takes no more from the node than about that much while
    // nobody reads it, so the answer cannot end unread; read, it goes on to the end.
    void readBufferSizeHoldsTheNodeBack()
    {
        const QByteArray body(16 * 1024 * 1024, 'b');
        RawHttpServer server;
        server.pieces
            = { "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n", body };
        auto* reply = new NodeHttpReply(requestTo(server.port()), QByteArray(), nullptr);
        // 64 KiB against a 16 MiB body, so the reply has to stop reading from the socket long
        // before the body ends.
        reply->setReadBufferSize(64 * 1024);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QTRY_VERIFY(reply->bytesAvailable() > 0);
        // While nobody reads, the reply must not finish, since finishing would need the whole body
        // buffered.
        QVERIFY(!finished.wait(300));
        // What one read of the socket brings beyond the buffer's size, at most.
        QVERIFY2(reply->bytesAvailable() <= 64 * 1024 + 1024 * 1024,
            qPrintable(QString::number(reply->bytesAvailable())));

        QByteArray read;
        // From here each readyRead drains the reply, and the readAll below takes what was already
        // waiting, so reading resumes and the body can finish.
        connect(reply, &QNetworkReply::readyRead, this, [reply, &read] { read += reply->readAll(); });
        read += reply->readAll();
        QVERIFY(finished.wait(20000));
        read += reply->readAll();
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(read.size(), body.size());
        delete reply;
    }

    void abortFinishesAtOnce()
    {
        RawHttpServer server;
        server.closeAfterAnswer = false; // sends nothing, keeps the connection
        auto* reply = new NodeHttpReply(requestTo(server.port()), QByteArray(), nullptr);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // Gives the reply time to connect before it is aborted.
        QTest::qWait(50);
        reply->abort();
        // Counted without waiting: abort emits finished synchronously.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
        QVERIFY(reply->isFinished());
        reply->abort(); // a second abort does nothing
        QCOMPARE(finished.count(), 1);
        delete reply;
    }

    // A lookup's connection goes back for the next one only after an answer that left it clean. The
    // server keeps every connection open, so only the answer and the reply's end decide.
    void connectionReturnsOnlyAfterACleanAnswer_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QString>("ending");
        QTest::addColumn<int>("idleAfter");

        const QByteArray withLength = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}";
        const QByteArray streamHead
            = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTrailer: X-Stream-Error\r\n\r\n";
        const QString answer = QStringLiteral("answer");
        // The last column is the expected number of idle sockets in the pool afterwards; only
        // clean, complete HTTP/1.1 answers give 1.
        QTest::newRow("answer with a length") << QList<QByteArray> { withLength } << answer << 1;
        QTest::newRow("chunked answer with an empty trailer")
            << QList<QByteArray> { streamHead, "2\r\n{}\r\n0\r\n\r\n" } << answer << 1;
        QTest::newRow("node says close")
            << QList<QByteArray> { "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\n{}" }
            << answer << 0;
        QTest::newRow("error status")
            << QList<QByteArray> { "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 44\r\n\r\n"
                                   "{\"Message\":\"merkledag: not found\",\"Code\":0}\n" }
            << answer << 0;
        QTest::newRow("failure in the trailer")
            << QList<QByteArray> { streamHead, "2\r\n{}\r\n0\r\nX-Stream-Error: context canceled\r\n\r\n" }
            << answer << 0;
        // Extra bytes after a complete answer leave the connection in an unknown state, so it is
        // not kept.
        QTest::newRow("bytes after the answer")
            << QList<QByteArray> { withLength + "HTTP/1.1 200 OK\r\n" } << answer << 0;
        QTest::newRow("HTTP/1.0 answer")
            << QList<QByteArray> { "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\n{}" } << answer << 0;
        QTest::newRow("aborted mid-answer")
            << QList<QByteArray> { "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n{}" }
            << QStringLiteral("abort") << 0;
        // With no pieces the server writes nothing, and the 200 ms transfer timeout below ends the
        // reply.
        QTest::newRow("silent too long") << QList<QByteArray> {} << QStringLiteral("silence") << 0;
    }

    void connectionReturnsOnlyAfterACleanAnswer()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QString, ending);
        QFETCH(int, idleAfter);

        RawHttpServer server;
        server.pieces = pieces;
        server.closeAfterAnswer = false;
        NodeConnectionPool pool(4);
        QNetworkRequest request = requestTo(server.port(), QStringLiteral("/api/v0/dag/stat?arg=bafy"));
        if (ending == QLatin1String("silence"))
            request.setTransferTimeout(200);
        // The pool is the last argument; the reply may hand its socket back to it when it ends.
        auto* reply = new NodeHttpReply(request, QByteArray(), nullptr, nullptr, &pool);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        if (ending == QLatin1String("abort")) {
            QTRY_VERIFY(reply->bytesAvailable() > 0);
            reply->abort();
        }
        // The abort row has already finished synchronously, so waiting would time out there.
        QVERIFY(finished.count() == 1 || finished.wait(10000));
        delete reply;

        // A lookup asks the node to keep the connection.
        QVERIFY2(!server.lastRequest.contains("Connection:"), server.lastRequest.constData());
        QCOMPARE(pool.idleCount(), idleAfter);
        if (idleAfter > 0) {
            // The kept socket is looked up by host and port; after take the test owns it and
            // deletes it.
            QTcpSocket* kept = pool.take(QStringLiteral("127.0.0.1"), server.port());
            QVERIFY(kept);
            QCOMPARE(kept->state(), QAbstractSocket::ConnectedState);
            delete kept;
        }
    }

    void refusedConnectionIsANetworkError()
    {
        quint16 closedPort = 0;
        {
            // The probe's port is free while it listens and closed once the probe is destroyed at
            // the end of this block, so connecting to it is refused.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost);
            closedPort = probe.serverPort();
        }
        // The server is only there to satisfy run(); nothing connects to it.
        RawHttpServer unused;
        const Outcome outcome = run(unused, requestTo(closedPort));
        QCOMPARE(outcome.error, QNetworkReply::ConnectionRefusedError);
        // No HTTP answer ever arrived, so no status code is set.
        QCOMPARE(outcome.status, 0);
    }
};

// A core application without widgets is enough, since only sockets and timers are used.
QTEST_GUILESS_MAIN(TestNodeHttpReply)
#include "tst_nodehttpreply.moc"
