#include "Platform/X11/LibsecretBackend.h"
#include "Services/AppState/Keychain.h"
#include "Services/Nearby/NearbyChannel.h"
#include "Services/Nearby/NearbyCrypto.h"
#include "Services/Nearby/NearbyService.h"
#include "Support/Base64.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>
#include <QUuid>

#include <memory>

using namespace mirvane;

namespace {

quint16 freeTcpPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        qFatal("no loopback port");
    return probe.serverPort();
}

quint16 freeUdpPort()
{
    QUdpSocket probe;
    if (!probe.bind(QHostAddress::LocalHost, 0))
        qFatal("no loopback UDP port");
    return probe.localPort();
}

QByteArray pngOf(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

NearbyPayload textClip(const QString &text)
{
    return NearbyPayload{NearbyPayload::Kind::text, text, std::nullopt};
}

// One device: its own settings file, its own keyring entries on the real
// keyring, its service listening on a loopback port of its own.
struct Device {
    QTemporaryDir dir;
    QSettings settings;
    LibsecretBackend backend;
    Keychain keychain;
    std::unique_ptr<NearbyService> service;
    QList<std::pair<NearbyPayload, NearbyPeer>> received;
    quint16 discoveryPort = 0;

    explicit Device(const QString &name, int promptTimeoutMs = NearbyService::promptTimeoutMs,
                    const std::function<void(QSettings &)> &prepare = {})
        : settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat)
        , backend(QStringLiteral("io.mirvane.test.nearby.") + QUuid::createUuid().toString(QUuid::WithoutBraces))
        , keychain(backend)
    {
        settings.setValue(QStringLiteral("nearby.deviceName"), name);
        if (prepare)
            prepare(settings);
        NearbyService::Options options;
        const quint16 port = freeTcpPort();
        options.firstPort = options.lastPort = port;
        options.listenAddress = QHostAddress::LocalHost;
        options.discovery.port = discoveryPort = freeUdpPort();
        options.discovery.broadcastTargets = [] { return QList<QHostAddress>{}; };
        options.promptTimeoutMs = promptTimeoutMs;
        service = std::make_unique<NearbyService>(settings, keychain, options);
        service->onReceive = [this](const NearbyPayload &payload, const NearbyPeer &peer) {
            received.append({payload, peer});
        };
        service->start();
        // The device key comes from the keyring without blocking the start.
        QTest::qWaitFor([this] { return service->hasIdentity(); }, 20000);
    }
    ~Device()
    {
        service.reset();
        backend.remove(QString::fromLatin1(Keychain::nearbyIdentityAccount));
    }

    // How the other device sees this one on the network.
    NearbyPeer asPeer() const
    {
        return NearbyPeer{service->installID(), service->deviceName(), QStringLiteral("linux"),
                          QStringLiteral("127.0.0.1"), service->listenPort(), false, 0};
    }
};

struct Result {
    bool done = false;
    std::optional<NearbyFailure> failure;
    NearbyService::Done completion()
    {
        return [this](std::optional<NearbyFailure> f) {
            done = true;
            failure = std::move(f);
        };
    }
};

// Pairs two devices through their prompts, both users confirming.
bool pairDevices(Device &a, Device &b)
{
    Result paired;
    a.service->pair(b.asPeer(), paired.completion());
    if (!QTest::qWaitFor([&] { return a.service->pairingPrompt() && b.service->pairingPrompt(); }, 5000))
        return false;
    if (a.service->pairingPrompt()->code != b.service->pairingPrompt()->code)
        return false;
    a.service->respondToPairing(true);
    b.service->respondToPairing(true);
    return QTest::qWaitFor([&] { return paired.done; }, 5000) && !paired.failure;
}

} // namespace

class NearbyServiceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pairsByCodeAndSendsText()
    {
        Device a(QStringLiteral("Alpha")), b(QStringLiteral("Beta"));
        QVERIFY(a.service->isListening() && b.service->isListening());

        Result sent;
        a.service->send(textClip(QStringLiteral("hello there")), b.asPeer(), sent.completion());
        QTRY_VERIFY(a.service->pairingPrompt() && b.service->pairingPrompt());
        // Both screens show the same six-digit code, as "123 456".
        const QString code = a.service->pairingPrompt()->code;
        QCOMPARE(b.service->pairingPrompt()->code, code);
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{3} \\d{3}$")).match(code).hasMatch());
        QCOMPARE(a.service->pairingPrompt()->peerName, QStringLiteral("Beta"));
        QCOMPARE(b.service->pairingPrompt()->peerName, QStringLiteral("Alpha"));

        // The first to confirm keeps the code on screen, waiting, until the other answers.
        b.service->respondToPairing(true);
        QVERIFY(b.service->pairingPrompt() && b.service->pairingPrompt()->waiting);
        QTest::qWait(100);
        QVERIFY(b.service->pairingPrompt());
        a.service->respondToPairing(true);

        QTRY_VERIFY(sent.done);
        QVERIFY2(!sent.failure, qPrintable(sent.failure ? sent.failure->description() : QString()));
        QCOMPARE(b.received.size(), 1);
        QCOMPARE(b.received.first().first.text, std::optional<QString>(QStringLiteral("hello there")));
        QCOMPARE(b.received.first().second.id, a.service->installID());
        QTRY_VERIFY(!a.service->pairingPrompt() && !b.service->pairingPrompt());
        QCOMPARE(a.service->pairedPeers().size(), 1);
        QCOMPARE(b.service->pairedPeers().first().id, a.service->installID());
        QVERIFY(b.settings.value(QStringLiteral("nearby.paired")).toByteArray().contains(a.service->installID().toUtf8()));

        // Paired and allowed: the next clip arrives at once, without a prompt.
        Result again;
        a.service->send(textClip(QStringLiteral("second")), b.asPeer(), again.completion());
        QTRY_VERIFY(again.done);
        QVERIFY(!again.failure);
        QCOMPARE(b.received.size(), 2);
        QVERIFY(!b.service->incomingPrompt() && !b.service->pairingPrompt());
        QTRY_COMPARE(a.service->sessionCount() + b.service->sessionCount(), 0);
    }

    void incomingPromptAcceptsOrDeclines_data()
    {
        QTest::addColumn<bool>("image");
        QTest::addColumn<bool>("accept");
        QTest::newRow("text accepted") << false << true;
        QTest::newRow("text declined") << false << false;
        QTest::newRow("image accepted") << true << true;
    }
    void incomingPromptAcceptsOrDeclines()
    {
        QFETCH(bool, image);
        QFETCH(bool, accept);
        Device a(QStringLiteral("Alpha")), b(QStringLiteral("Beta"));
        QVERIFY(pairDevices(a, b));
        b.service->setAutoAcceptFromPaired(false);

        const NearbyPayload payload = image ? NearbyPayload{NearbyPayload::Kind::image, std::nullopt, pngOf(40, 30)}
                                            : textClip(QStringLiteral("a note"));
        Result sent;
        a.service->send(payload, b.asPeer(), sent.completion());
        QTRY_VERIFY(b.service->incomingPrompt());
        QCOMPARE(b.service->incomingPrompt()->peerName, QStringLiteral("Alpha"));
        QCOMPARE(b.service->incomingPrompt()->payload, payload);
        b.service->respondToIncoming(accept);
        QTRY_VERIFY(sent.done);
        if (accept) {
            QVERIFY(!sent.failure);
            QCOMPARE(b.received.size(), 1);
            QCOMPARE(b.received.first().first, payload);
        } else {
            QVERIFY(sent.failure && sent.failure->is(NearbyError::declined(QStringLiteral("declined"))));
            QVERIFY(b.received.isEmpty());
            QVERIFY(!b.service->lastError());
        }
    }

    void unansweredPromptsTimeOut()
    {
        Device a(QStringLiteral("Alpha"), 300), b(QStringLiteral("Beta"), 300);
        Result paired;
        a.service->pair(b.asPeer(), paired.completion());
        QTRY_VERIFY(b.service->pairingPrompt());
        QTRY_VERIFY(paired.done);
        QVERIFY(paired.failure && paired.failure->is(NearbyError::pairingRejected()));
        QTRY_VERIFY(!a.service->pairingPrompt() && !b.service->pairingPrompt());
        QVERIFY(a.service->pairedPeers().isEmpty() && b.service->pairedPeers().isEmpty());
        QVERIFY(!b.service->lastError());

        QVERIFY(pairDevices(a, b));
        b.service->setAutoAcceptFromPaired(false);
        Result sent;
        a.service->send(textClip(QStringLiteral("nobody answers")), b.asPeer(), sent.completion());
        QTRY_VERIFY(b.service->incomingPrompt());
        QTRY_VERIFY(sent.done);
        QVERIFY(sent.failure && sent.failure->is(NearbyError::declined(QStringLiteral("declined"))));
        QVERIFY(!b.service->incomingPrompt());
        QVERIFY(b.received.isEmpty());
    }

    void refusedPairingIsSilent()
    {
        Device a(QStringLiteral("Alpha")), b(QStringLiteral("Beta"));
        Result sent;
        a.service->send(textClip(QStringLiteral("x")), b.asPeer(), sent.completion());
        QTRY_VERIFY(a.service->pairingPrompt() && b.service->pairingPrompt());
        b.service->respondToPairing(false);
        a.service->respondToPairing(true);
        QTRY_VERIFY(sent.done);
        QVERIFY(sent.failure && sent.failure->is(NearbyError::pairingRejected()));
        QVERIFY(!b.service->lastError());
        QVERIFY(b.received.isEmpty());
        QVERIFY(a.service->pairedPeers().isEmpty());
    }

    void unpairedOnOneSideSaysToPairAgain()
    {
        Device a(QStringLiteral("Alpha")), b(QStringLiteral("Beta"));
        QVERIFY(pairDevices(a, b));
        b.service->unpair(a.service->installID());
        QVERIFY(b.service->pairedPeers().isEmpty());

        Result sent;
        a.service->send(textClip(QStringLiteral("still friends?")), b.asPeer(), sent.completion());
        QTRY_VERIFY(b.service->pairingPrompt());
        b.service->respondToPairing(true);
        QTRY_VERIFY(sent.done);
        QVERIFY(sent.failure);
        QCOMPARE(sent.failure->source, NearbyFailure::Source::peer);
        QVERIFY2(sent.failure->description().contains(QStringLiteral("Pair the two devices again")),
                 qPrintable(sent.failure->description()));
        QVERIFY(b.received.isEmpty());
        QTRY_VERIFY(!b.service->pairingPrompt());
    }

    void localChecksFailBeforeConnecting()
    {
        Device a(QStringLiteral("Alpha")), b(QStringLiteral("Beta"));
        const NearbyPeer peer = b.asPeer();
        struct Case {
            NearbyPayload payload;
            NearbyError error;
        };
        const QList<Case> cases{
            {NearbyPayload{NearbyPayload::Kind::image, std::nullopt, QByteArray()},
             NearbyError::protocolError(QStringLiteral("image"))},
            {NearbyPayload{NearbyPayload::Kind::image, std::nullopt, std::nullopt},
             NearbyError::protocolError(QStringLiteral("image"))},
            {NearbyPayload{NearbyPayload::Kind::image, std::nullopt, QByteArray(NearbyCrypto::maxImageBytes + 1, 'x')},
             NearbyError::tooLarge()},
        };
        for (const Case &c : cases) {
            Result sent;
            a.service->send(c.payload, peer, sent.completion());
            QVERIFY(sent.done);
            QVERIFY(sent.failure && sent.failure->is(c.error));
        }
        NearbyPeer offline = peer;
        offline.host.clear();
        Result sent;
        a.service->send(textClip(QStringLiteral("x")), offline, sent.completion());
        QVERIFY(sent.failure && sent.failure->is(NearbyError::protocolError(QStringLiteral("offline"))));

        a.service->setEnabled(false);
        Result off;
        a.service->send(textClip(QStringLiteral("x")), peer, off.completion());
        QVERIFY(off.failure && off.failure->is(NearbyError::disabled()));
        QVERIFY(!b.service->pairingPrompt());
        QCOMPARE(b.service->sessionCount(), 0);
    }

    // A device the test plays by hand, paired with B beforehand, sends a
    // sealed clip, then the very same frame again on a new connection, and
    // finally an image that is not a PNG.
    void replayedClipAndBadImageAreRefused()
    {
        auto identity = crypto::P256PrivateKey::generate();
        QVERIFY(identity);
        const QString myID = QStringLiteral("0123456789abcdef0123456789abcdef");
        const QByteArray myPub = identity->publicKeyX963();
        Device b(QStringLiteral("Beta"), NearbyService::promptTimeoutMs, [&](QSettings &settings) {
            const QJsonArray paired{QJsonObject{{QStringLiteral("id"), myID},
                                                {QStringLiteral("name"), QStringLiteral("Hand")},
                                                {QStringLiteral("platform"), QStringLiteral("linux")},
                                                {QStringLiteral("pub"), base64::encodeText(myPub)}}};
            settings.setValue(QStringLiteral("nearby.paired"), QJsonDocument(paired).toJson(QJsonDocument::Compact));
        });
        QCOMPARE(b.service->pairedPeers().size(), 1);

        // One session by hand: hello, read B's hello, the clip frame, B's reply.
        const auto exchange = [&](const std::function<NearbyFrame(const QByteArray &peerPub)> &makeClip) {
            NearbyChannel channel(QStringLiteral("127.0.0.1"), b.service->listenPort());
            std::optional<NearbyFrame> reply;
            bool failed = false;
            bool opened = false;
            channel.open(5000, [&](std::optional<NearbyFailure> f) {
                opened = true;
                failed = f.has_value();
            });
            if (!QTest::qWaitFor([&] { return opened; }, 5000) || failed)
                return reply;
            NearbyFrame hello = NearbyFrame::ofType(QStringLiteral("hello"));
            hello.v = 1;
            hello.id = myID;
            hello.name = QStringLiteral("Hand");
            hello.pub = base64::encodeText(myPub);
            channel.send(hello, [](std::optional<NearbyFailure>) {});
            std::optional<NearbyFrame> theirs;
            channel.receive([&](NearbyResult<NearbyFrame> f) {
                if (f)
                    theirs = *f;
                else
                    failed = true;
            });
            if (!QTest::qWaitFor([&] { return theirs || failed; }, 5000) || failed)
                return reply;
            const QByteArray peerPub = *base64::decodeStrict(QStringView(*theirs->pub));
            channel.send(makeClip(peerPub), [](std::optional<NearbyFailure>) {});
            channel.receive([&](NearbyResult<NearbyFrame> f) {
                if (f)
                    reply = *f;
                else
                    failed = true;
            });
            (void)QTest::qWaitFor([&] { return reply || failed; }, 5000);
            return reply;
        };
        const auto sealedClip = [&](const QByteArray &peerPub, const NearbyPayload &payload) {
            const auto key = NearbyCrypto::sessionKey(*identity, peerPub, myID, b.service->installID());
            const auto body = NearbyCrypto::encodeBody(payload, std::nullopt, QDateTime::currentDateTimeUtc());
            const auto sealed = NearbyCrypto::seal(*body, *key, *NearbyCrypto::randomNonce());
            NearbyFrame clip = NearbyFrame::ofType(QStringLiteral("clip"));
            clip.nonce = base64::encodeText(sealed->nonce);
            clip.ct = base64::encodeText(sealed->ciphertext);
            return clip;
        };

        NearbyFrame recorded;
        const auto first = exchange([&](const QByteArray &peerPub) {
            recorded = sealedClip(peerPub, textClip(QStringLiteral("pay 10")));
            return recorded;
        });
        QVERIFY(first);
        QCOMPARE(first->t, QStringLiteral("ack"));
        QCOMPARE(first->ok, std::optional<bool>(true));
        QCOMPARE(b.received.size(), 1);

        const auto replayed = exchange([&](const QByteArray &) { return recorded; });
        QVERIFY(replayed);
        QCOMPARE(replayed->t, QStringLiteral("error"));
        QCOMPARE(replayed->reason, std::optional<QString>(QStringLiteral("decrypt")));
        QCOMPARE(b.received.size(), 1);
        QCOMPARE(b.service->lastError(), std::optional<QString>(NearbyError::decrypt().errorDescription()));

        const auto notPNG = exchange([&](const QByteArray &peerPub) {
            return sealedClip(peerPub, NearbyPayload{NearbyPayload::Kind::image, std::nullopt, QByteArray("GIF89a....")});
        });
        QVERIFY(notPNG);
        QCOMPARE(notPNG->t, QStringLiteral("error"));
        QCOMPARE(notPNG->reason, std::optional<QString>(QStringLiteral("decrypt")));
        QCOMPARE(b.received.size(), 1);
    }

    // Connections that never speak hold at most a few sessions; the rest
    // are closed at once.
    // With sharing off the keyring is never asked for the device key: a user
    // without a keyring sees no unlock or "new keyring" prompt at start-up.
    // Turning sharing on makes the key and stores it.
    void keyringUntouchedWhileSharingIsOff()
    {
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("nearby.enabled"), false);
        LibsecretBackend backend(QStringLiteral("io.mirvane.test.nearby.") + QUuid::createUuid().toString(QUuid::WithoutBraces));
        Keychain keychain(backend);
        const QString account = QString::fromLatin1(Keychain::nearbyIdentityAccount);
        NearbyService::Options options;
        options.firstPort = options.lastPort = freeTcpPort();
        options.listenAddress = QHostAddress::LocalHost;
        options.discovery.port = freeUdpPort();
        options.discovery.broadcastTargets = [] { return QList<QHostAddress>{}; };
        {
            NearbyService service(settings, keychain, options);
            QVERIFY(!service.isEnabled());
            QCOMPARE(backend.read(account).status, SecretStatus::notFound);
            service.setEnabled(true);
            QTRY_VERIFY_WITH_TIMEOUT(service.hasIdentity(), 20000);
            QTRY_COMPARE_WITH_TIMEOUT(backend.read(account).status, SecretStatus::found, 20000);
        }
        backend.remove(account);
    }

    void silentConnectionsAreCapped()
    {
        Device b(QStringLiteral("Beta"));
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        for (int i = 0; i < 100; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, b.service->listenPort());
            sockets.push_back(std::move(socket));
        }
        QTRY_VERIFY_WITH_TIMEOUT(std::count_if(sockets.cbegin(), sockets.cend(),
                                               [](const auto &s) {
                                                   return s->state() == QAbstractSocket::UnconnectedState;
                                               }) >= 100 - NearbyService::maxSessions,
                                 10000);
        QVERIFY(b.service->sessionCount() <= NearbyService::maxSessions);
    }

    // A flood of hellos from made-up devices: the list stops growing at the
    // cap and the service keeps answering.
    void helloFloodIsBounded()
    {
        Device b(QStringLiteral("Beta"));
        QUdpSocket sender;
        for (int i = 0; i < 1000; ++i) {
            NearbyHello hello;
            hello.id = QStringLiteral("%1").arg(i, 32, 10, QLatin1Char('0'));
            hello.name = QStringLiteral("Device %1").arg(i);
            hello.platform = QStringLiteral("linux");
            hello.port = 47822;
            sender.writeDatagram(nearbyjson::encode(hello), QHostAddress::LocalHost, b.discoveryPort);
            if (i % 100 == 0)
                QCoreApplication::processEvents();
        }
        QTRY_COMPARE(b.service->peers().size(), NearbyService::maxPeers);
        QTest::qWait(200);
        QCOMPARE(b.service->peers().size(), NearbyService::maxPeers);
    }
};

QTEST_MAIN(NearbyServiceTest)
#include "NearbyServiceTest.moc"
