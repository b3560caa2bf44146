/*
 * Runs NearbyChannel over real loopback sockets and checks framing, size limits, deadlines,
 * closing and host names. Pair supplies a listener and a client channel; once its open() has
 * succeeded, the accepted end serves either as a raw socket for arbitrary bytes or as a second
 * channel. Operations are asynchronous, so each is given a callback from an Outcome, and the test
 * runs the event loop until that Outcome is done before it reads the result. One test also sends
 * encrypted clips through the channel into the replay guard.
 */
#include "Services/Nearby/NearbyChannel.h"
#include "Services/Nearby/NearbyCrypto.h"
#include "Services/Nearby/NearbyReplayGuard.h"
#include "Support/Base64.h"
#include "TestSupport/TestMain.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <memory>

using namespace mirvane;

namespace {

// A length prefix on its own, so a test can announce a length that the body does not match.
// qToBigEndian fills all four bytes, which is why the array may start uninitialized; header(100)
// gives 00 00 00 64.
QByteArray header(quint32 length)
{
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian(length, out.data());
    return out;
}

// Returns an equal frame on each call, so one can be sent and another compared with what arrives.
// The slash and plus in pub must survive JSON encoding and decoding.
NearbyFrame helloFrame()
{
    NearbyFrame frame = NearbyFrame::ofType(QStringLiteral("hello"));
    frame.v = 1;
    frame.id = QStringLiteral("0123456789abcdef0123456789abcdef");
    frame.name = QStringLiteral("Studio");
    frame.platform = QStringLiteral("linux");
    frame.pub = QStringLiteral("BA/+");
    return frame;
}

// What one operation reported, once it has.
struct Outcome {
    // Must be checked first: an empty failure means success only once this is true.
    bool done = false;
    std::optional<NearbyFailure> failure;
    std::optional<NearbyFrame> frame;

    // The lambda writes through this, so the Outcome must still exist, at the same address,
    // whenever the channel calls it.
    NearbyChannel::Completion completion()
    {
        return [this](std::optional<NearbyFailure> f) {
            done = true;
            failure = std::move(f);
        };
    }
    // Fills exactly one of frame and failure, under the same lifetime rule as completion().
    NearbyChannel::FrameCompletion frameCompletion()
    {
        return [this](NearbyResult<NearbyFrame> r) {
            done = true;
            if (r)
                frame = *r;
            else
                failure = r.error();
        };
    }
};

// A loopback listener and a client channel connected to it; the server end
// is either a raw socket (to send any bytes) or a channel of its own.
struct Pair {
    // Declared first and so destroyed last: accepted sockets start out as children of the server.
    QTcpServer server;
    std::unique_ptr<NearbyChannel> client;
    // Becomes null if the socket object is deleted, so code that writes later, such as a timer,
    // can test it first.
    QPointer<QTcpSocket> raw;

    Pair()
    {
        if (!server.listen(QHostAddress::LocalHost))
            qFatal("no loopback listener");
        // serverPort() is known only after listen(), which picked a free port because none was
        // given.
        client = std::make_unique<NearbyChannel>(QStringLiteral("127.0.0.1"), server.serverPort());
    }
    // Must return true before raw or serverChannel() is used. It waits for both ends, because the
    // client may report its connection before the listener has a pending one, or the other way
    // round.
    bool open()
    {
        Outcome opened;
        client->open(5000, opened.completion());
        if (!QTest::qWaitFor([&] { return opened.done && server.hasPendingConnections(); }, 5000))
            return false;
        raw = server.nextPendingConnection();
        return !opened.failure && raw;
    }
    // Once the socket is wrapped, read through the channel only; bytes taken from raw would be
    // missing from its frames.
    std::unique_ptr<NearbyChannel> serverChannel()
    {
        return std::make_unique<NearbyChannel>(raw.data());
    }
};

} // namespace

class NearbyChannelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void framesTravelBothWays()
    {
        Pair pair;
        QVERIFY(pair.open());
        auto server = pair.serverChannel();
        Outcome opened;
        // Opening a channel whose socket is already connected must also complete without a
        // failure.
        server->open(5000, opened.completion());
        QTRY_VERIFY(opened.done);
        QVERIFY(!opened.failure);

        Outcome sent, received;
        pair.client->send(helloFrame(), sent.completion());
        server->receive(received.frameCompletion());
        QTRY_VERIFY(sent.done && received.done);
        QVERIFY(!sent.failure);
        // Comparing optionals turns a missing frame into an ordinary mismatch instead of a
        // dereference of an empty value.
        QCOMPARE(received.frame, std::optional<NearbyFrame>(helloFrame()));

        NearbyFrame ack = NearbyFrame::ofType(QStringLiteral("ack"));
        ack.ok = true;
        Outcome back, answer;
        server->send(ack, back.completion());
        pair.client->receive(answer.frameCompletion());
        QTRY_VERIFY(answer.done);
        QCOMPARE(answer.frame, std::optional<NearbyFrame>(ack));

        QCOMPARE(pair.client->remoteHost(), QStringLiteral("127.0.0.1"));
        QCOMPARE(server->remoteHost(), QStringLiteral("127.0.0.1"));
    }

    void twoFramesInOneChunkAndOneFrameInManyChunks()
    {
        Pair pair;
        QVERIFY(pair.open());
        const QByteArray a = NearbyFraming::frame("{\"t\":\"pair_ok\"}");
        const QByteArray b = NearbyFraming::frame("{\"t\":\"pair_reject\"}");
        // Both frames go out in one write. Bytes left over after the first must be kept for the
        // second receive, which starts later and gets no new data to wake it.
        pair.raw->write(a + b);

        Outcome first, second;
        pair.client->receive(first.frameCompletion());
        QTRY_VERIFY(first.done);
        pair.client->receive(second.frameCompletion());
        QTRY_VERIFY(second.done);
        QCOMPARE(first.frame->t, QStringLiteral("pair_ok"));
        QCOMPARE(second.frame->t, QStringLiteral("pair_reject"));

        Outcome split;
        pair.client->receive(split.frameCompletion());
        const QByteArray framed = NearbyFraming::framed(helloFrame()).value();
        // Seven bytes at a time: the first piece holds the 4-byte prefix and 3 bytes of body, and
        // the rest of the body is spread over later pieces.
        for (qsizetype i = 0; i < framed.size(); i += 7) {
            pair.raw->write(framed.mid(i, 7));
            pair.raw->flush();
            QTest::qWait(2);
            // Until the last piece is written the receive must stay pending. With 100 framed
            // bytes, the piece at 91 ends at 98 and may not complete it; the one at 98 may.
            QVERIFY(!split.done || i + 7 >= framed.size());
        }
        QTRY_VERIFY(split.done);
        QCOMPARE(split.frame, std::optional<NearbyFrame>(helloFrame()));
    }

    void bigFrameArrivesWhole()
    {
        Pair pair;
        QVERIFY(pair.open());
        NearbyFrame clip = NearbyFrame::ofType(QStringLiteral("clip"));
        clip.nonce = QStringLiteral("AAAAAAAAAAAAAAAA");
        // Three mebibytes will not normally pass in a single socket write or read. Even if each
        // slash is escaped to two bytes, the body is about 6 MiB, still below the 16777216 limit.
        clip.ct = QString(3 * 1024 * 1024, QLatin1Char('/'));
        auto server = pair.serverChannel();
        Outcome sent, received;
        server->send(clip, sent.completion());
        pair.client->receive(received.frameCompletion());
        QTRY_VERIFY_WITH_TIMEOUT(sent.done && received.done, 20000);
        QVERIFY(!sent.failure);
        QCOMPARE(received.frame, std::optional<NearbyFrame>(clip));
    }

    void badStreamsEndTheReceive_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("closeAfter");
        QTest::addColumn<QString>("expected"); // tooLarge, closed, timeout, json
        // One more than the largest accepted length. No body follows, so the refusal has to come
        // from the prefix alone.
        QTest::newRow("length over the limit") << header(16777217) << false << u"tooLarge"_qs;
        // Read as a signed 32-bit number this length would be -1 and slip under the limit, so it
        // must be compared as unsigned.
        QTest::newRow("length over the limit, body following") << (header(0xffffffffu) + QByteArray(70000, 'x'))
                                                                << false << u"tooLarge"_qs;
        QTest::newRow("short read") << (header(100) + QByteArray(50, 'x')) << true << u"closed"_qs;
        QTest::newRow("closed between frames") << QByteArray() << true << u"closed"_qs;
        // The same bytes as the short read, but the connection stays open, so the result is a
        // timeout instead of closed.
        QTest::newRow("stalled peer") << (header(100) + QByteArray(50, 'x')) << false << u"timeout"_qs;
        QTest::newRow("silent peer") << QByteArray() << false << u"timeout"_qs;
        // This is well-formed JSON; it fails because ok is a string where the frame needs a
        // boolean.
        QTest::newRow("malformed JSON") << NearbyFraming::frame("{\"t\":\"ack\",\"ok\":\"yes\"}") << false << u"json"_qs;
        QTest::newRow("not JSON") << NearbyFraming::frame("<html>") << false << u"json"_qs;
        // A zero length is already a complete frame, so the empty body fails as JSON at once and
        // nothing more is waited for.
        QTest::newRow("empty frame") << header(0) << false << u"json"_qs;
    }
    void badStreamsEndTheReceive()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, closeAfter);
        QFETCH(QString, expected);
        Pair pair;
        QVERIFY(pair.open());
        // The idle limit ends the silent row and the frame limit the stalled one; both are short
        // enough to fire well within the 5-second wait below.
        pair.client->setIdleReadTimeout(300);
        pair.client->setFrameTimeout(300);
        pair.raw->write(bytes);
        pair.raw->flush();
        // disconnectFromHost() sends what is still buffered before it closes, so the client sees
        // the bytes first and then the end of the stream.
        if (closeAfter)
            pair.raw->disconnectFromHost();

        Outcome received;
        pair.client->receive(received.frameCompletion());
        QTRY_VERIFY_WITH_TIMEOUT(received.done, 5000);
        QVERIFY(!received.frame);
        QVERIFY(received.failure);
        if (expected == u"tooLarge")
            QVERIFY(received.failure->is(NearbyError::tooLarge()));
        else if (expected == u"closed")
            QVERIFY(received.failure->is(NearbyError::closed()));
        else if (expected == u"timeout")
            QVERIFY(received.failure->is(NearbyError::timeout()));
        else
            QCOMPARE(received.failure->source, NearbyFailure::Source::json);
    }

    void aFrameAtTheLimitIsWaitedFor()
    {
        Pair pair;
        QVERIFY(pair.open());
        pair.client->setFrameTimeout(300);
        // The timeout is the proof that 16777216 is an allowed length: the receive went on to wait
        // for the other 16777215 bytes instead of reporting tooLarge.
        pair.raw->write(header(16777216) + "{");
        Outcome received;
        pair.client->receive(received.frameCompletion());
        QTRY_VERIFY(received.done);
        QVERIFY(received.failure->is(NearbyError::timeout()));
    }

    // A frame must be whole within its deadline however its bytes trickle;
    // waiting for a frame to begin has a deadline of its own.
    void aTrickleDoesNotStretchTheFrameDeadline()
    {
        Pair pair;
        QVERIFY(pair.open());
        // Ten minutes, so that only the frame deadline can end this receive.
        pair.client->setIdleReadTimeout(600'000);
        pair.client->setFrameTimeout(1000);
        pair.raw->write(header(1000));
        QTimer trickle;
        connect(&trickle, &QTimer::timeout, this, [&] {
            if (pair.raw)
                pair.raw->write("{", 1);
        });
        // One byte every 50 ms brings about 20 of the 1000 announced bytes before the deadline. If
        // each byte restarted it, the body would need 50 seconds and the 30-second wait would fail
        // first.
        trickle.start(50);
        Outcome received;
        pair.client->receive(received.frameCompletion());
        QTRY_VERIFY_WITH_TIMEOUT(received.done, 30'000);
        QVERIFY(received.failure && received.failure->is(NearbyError::timeout()));

        Pair quiet;
        QVERIFY(quiet.open());
        // The reverse case: no byte arrives and the frame limit is long, so only the idle limit
        // can fire.
        quiet.client->setIdleReadTimeout(300);
        quiet.client->setFrameTimeout(600'000);
        Outcome nothing;
        quiet.client->receive(nothing.frameCompletion());
        QTRY_VERIFY_WITH_TIMEOUT(nothing.done, 30'000);
        QVERIFY(nothing.failure && nothing.failure->is(NearbyError::timeout()));
    }

    void tooLargeFramesAreNotSent()
    {
        Pair pair;
        QVERIFY(pair.open());
        NearbyFrame clip = NearbyFrame::ofType(QStringLiteral("clip"));
        clip.nonce = QStringLiteral("AAAAAAAAAAAAAAAA");
        // The ct text alone fills the whole limit, so the JSON around it is certain to push the
        // frame over.
        clip.ct = QString(NearbyFraming::maxFrameLength, QLatin1Char('A'));
        Outcome sent;
        pair.client->send(clip, sent.completion());
        QTRY_VERIFY(sent.done);
        QVERIFY(sent.failure && sent.failure->is(NearbyError::tooLarge()));
        // Leaves time for stray bytes to arrive. Not even a prefix may be sent, or the peer would
        // wait for a body that never follows.
        QTest::qWait(100);
        QCOMPARE(pair.raw->bytesAvailable(), 0);
    }

    void openingTowardsAClosedPortFailsAtOnce()
    {
        quint16 port = 0;
        {
            // Borrows a free port and releases it at the end of the scope, so that very likely
            // nobody is listening when the channel connects.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            port = probe.serverPort();
        }
        NearbyChannel channel(QStringLiteral("127.0.0.1"), port);
        Outcome opened;
        QElapsedTimer timer;
        timer.start();
        channel.open(8000, opened.completion());
        QTRY_VERIFY(opened.done);
        // Half the time allowed to open(), which shows that the refusal itself was reported and
        // not the timeout.
        QVERIFY(timer.elapsed() < 4000);
        QVERIFY(opened.failure);
        QCOMPARE(opened.failure->source, NearbyFailure::Source::transport);
        channel.close();
    }

    void closeEndsPendingWorkAndMayBeRepeated()
    {
        Pair pair;
        QVERIFY(pair.open());
        Outcome received;
        // The peer sends nothing, so only close() can complete this receive.
        pair.client->receive(received.frameCompletion());
        pair.client->close();
        pair.client->close();
        QTRY_VERIFY(received.done);
        QVERIFY(received.failure->is(NearbyError::closed()));

        Outcome sent;
        // A send on a closed channel must still call its completion, with a failure, or callers
        // would wait forever.
        pair.client->send(helloFrame(), sent.completion());
        QTRY_VERIFY(sent.done);
        QVERIFY(sent.failure);

        Outcome reopened;
        // Closing is final: the listener is still there, yet open() must report closed instead of
        // connecting again.
        pair.client->open(1000, reopened.completion());
        QTRY_VERIFY(reopened.done);
        QVERIFY(reopened.failure->is(NearbyError::closed()));
    }

    void aSealedClipCrossesAndItsReplayIsRefused()
    {
        namespace nc = NearbyCrypto;
        const auto a = nc::PrivateKey::generate();
        const auto b = nc::PrivateKey::generate();
        const QString idA = nc::randomInstallID();
        const QString idB = nc::randomInstallID();
        // Each side passes its own private key, the peer's public key, then its own id and the
        // peer's. Both results must match, because keyB has to open what keyA sealed.
        const QByteArray keyA = *nc::sessionKey(*a, nc::publicKeyData(*b), idA, idB);
        const QByteArray keyB = *nc::sessionKey(*b, nc::publicKeyData(*a), idB, idA);

        const NearbyPayload payload{NearbyPayload::Kind::text, QStringLiteral("a/b \u00e9"), std::nullopt};
        const QByteArray body = *nc::encodeBody(payload, std::nullopt, QDateTime::currentDateTimeUtc());
        const auto sealed = nc::seal(body, keyA, *nc::randomNonce());
        NearbyFrame clip = NearbyFrame::ofType(QStringLiteral("clip"));
        clip.nonce = base64::encodeText(sealed->nonce);
        clip.ct = base64::encodeText(sealed->ciphertext);

        Pair pair;
        QVERIFY(pair.open());
        auto server = pair.serverChannel();
        NearbyReplayGuard guard;
        // The frame as recorded on the wire, sent twice.
        for (int round = 0; round < 2; ++round) {
            Outcome sent, received;
            pair.client->send(clip, sent.completion());
            server->receive(received.frameCompletion());
            QTRY_VERIFY(received.done);
            QVERIFY(received.frame);
            const auto nonce = base64::decodeStrict(QStringView(*received.frame->nonce));
            const auto ciphertext = base64::decodeStrict(QStringView(*received.frame->ct));
            QVERIFY(nonce && ciphertext);
            // Opening succeeds in both rounds, since identical bytes decrypt identically. Only the
            // guard, which outlives the loop body, can tell the second round from the first.
            const auto opened = nc::open(*nonce, *ciphertext, keyB);
            QVERIFY(opened.hasValue());
            QCOMPARE(*nc::decodeBody(*opened), payload);
            const QString sentAt = nearbyjson::decodeClipBody(*opened)->sentAt;
            QCOMPARE(guard.admit(idA, *nonce, sentAt),
                     round == 0 ? NearbyReplayGuard::Verdict::fresh : NearbyReplayGuard::Verdict::repeated);
        }
    }

    void remoteHostDropsTheZone()
    {
        NearbyChannel zoned(QStringLiteral("fe80::1%lo"), 47822);
        // Everything from the percent sign on is dropped; neither channel is opened, so the host
        // comes from the constructor argument.
        QCOMPARE(zoned.remoteHost(), QStringLiteral("fe80::1"));
        NearbyChannel named(QStringLiteral("studio.local"), 47822);
        QCOMPARE(named.remoteHost(), QStringLiteral("studio.local"));
    }

    void acceptedIPv4ConnectionOnADualStackListenerReadsDotted()
    {
        QTcpServer server;
        if (!server.listen(QHostAddress::Any, 0))
            QSKIP("no dual-stack listener here");
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        QTRY_VERIFY(server.hasPendingConnections());
        NearbyChannel accepted(server.nextPendingConnection());
        QCOMPARE(accepted.remoteHost(), QStringLiteral("127.0.0.1"));
    }
};

MIRVANE_TEST_GUILESS_MAIN(NearbyChannelTest)
#include "NearbyChannelTest.moc"
