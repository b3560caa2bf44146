/*
 * Runs the nearby sharing service over loopback and checks pairing, text and image clips,
 * refusals, time limits, replay protection and behaviour under floods. A Device bundles one
 * service with its own settings, keyring name, ports and replay file, and collects delivered clips
 * in a list. Where both ends should be the real service, two Devices talk to each other; where a
 * case has to choose the frames itself, a hand-played peer speaks the protocol over a socket or
 * channel. Outcomes arrive through a Result or a prompt, so the cases spin the event loop until
 * one appears and then check both ends. A hand-played peer must already be in the paired list of
 * the settings when the service is built, if its clips are to be accepted.
 */
#include "Services/Nearby/NearbyService.h"
#include "Platform/X11/LibsecretBackend.h"
#include "Services/AppState/Keychain.h"
#include "Services/Nearby/NearbyChannel.h"
#include "Services/Nearby/NearbyCrypto.h"
#include "Support/Base64.h"
#include "TestSupport/NearbyWireDevice.h"
#include "TestSupport/TestMain.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <QUuid>

#include <memory>

using namespace mirvane;
using testsupport::NearbyWireDevice;

namespace {

quint16 freeTcpPort()
{
    // Listening without a port number lets the system choose one. The probe closes when the
    // function returns, which frees the port for the service, so the number is meant to be used at
    // once.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        qFatal("no loopback port");
    return probe.serverPort();
}

quint16 freeUdpPort()
{
    // UDP ports are numbered apart from TCP ports, so a free TCP port says nothing about this one
    // and it needs a probe of its own.
    QUdpSocket probe;
    if (!probe.bind(QHostAddress::LocalHost, 0))
        qFatal("no loopback UDP port");
    return probe.localPort();
}

QByteArray pngOf(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    // A new QImage has undefined pixels; filling it gives the same picture on every run.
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
    // Members are initialised in the order they are declared. The settings path is taken from this
    // directory and the service is given the settings and the keychain, so the directory has to
    // stay first and the service after those two.
    QTemporaryDir dir;
    QSettings settings;
    LibsecretBackend backend;
    Keychain keychain;
    std::unique_ptr<NearbyService> service;
    // The list belongs to the Device and not to the service, so its count carries on across
    // restart(): a clip received before a restart is still in it afterwards.
    QList<std::pair<NearbyPayload, NearbyPeer>> received;
    quint16 discoveryPort = 0;
    NearbyService::Options options;

    // The prepare callback runs before the service is built, so pairings or switches it writes are
    // already in the settings when the service first sees them.
    explicit Device(const QString &name, int promptTimeoutMs = NearbyService::promptTimeoutMs,
                    const std::function<void(QSettings &)> &prepare = {})
        : settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat)
        , backend(QStringLiteral("io.mirvane.test.nearby.") + QUuid::createUuid().toString(QUuid::WithoutBraces))
        , keychain(backend)
    {
        settings.setValue(QStringLiteral("nearby.deviceName"), name);
        if (prepare)
            prepare(settings);
        const quint16 port = freeTcpPort();
        // A range of one port leaves the service no other to fall back on, so the tests know where
        // it listens.
        options.firstPort = options.lastPort = port;
        options.listenAddress = QHostAddress::LocalHost;
        options.discovery.port = discoveryPort = freeUdpPort();
        // With no broadcast targets the device does not announce itself. Tests pass addresses by
        // hand through asPeer() and put datagrams on discoveryPort themselves, so the peer list
        // holds just what a case sends.
        options.discovery.broadcastTargets = [] { return QList<QHostAddress>{}; };
        options.promptTimeoutMs = promptTimeoutMs;
        // The file lies in the Device's temporary directory, so it outlives a restart of the
        // service but not the Device.
        options.replayFile = dir.filePath(QStringLiteral("nearby-nonces"));
        restart();
    }
    // A new run of the program on the same settings, keyring and files.
    void restart()
    {
        // The old service goes first, so that it has let go of its port and files before the new
        // one is built. The assignment below would otherwise construct the new service while the
        // old one still existed.
        service.reset();
        service = std::make_unique<NearbyService>(settings, keychain, options);
        // The handler is set before start(), so no clip can arrive while there is nobody to record
        // it.
        service->onReceive = [this](const NearbyPayload &payload, const NearbyPeer &peer) {
            received.append({payload, peer});
        };
        service->start();
        // The device key comes from the keyring without blocking the start.
        QTest::qWaitFor([this] { return service->hasIdentity(); }, 20000);
    }
    ~Device()
    {
        // The service is destroyed before its key is deleted, so it cannot store the key again
        // after the cleanup.
        service.reset();
        backend.remove(QString::fromLatin1(Keychain::nearbyIdentityAccount));
    }

    // How the other device sees this one on the network.
    NearbyPeer asPeer() const
    {
        // The id, name and port are read from the running service, so this must be called after a
        // start and while the service exists.
        return NearbyPeer{service->installID(), service->deviceName(), QStringLiteral("linux"),
                          QStringLiteral("127.0.0.1"), service->listenPort(), false, 0};
    }
};

// Collects the outcome of one pairing or send. An empty failure means success only once done is
// true; before that it just means that nothing has been reported yet.
struct Result {
    bool done = false;
    std::optional<NearbyFailure> failure;
    NearbyService::Done completion()
    {
        // The callback keeps a pointer to this Result, so the Result must stay in place and live
        // until the operation has ended.
        return [this](std::optional<NearbyFailure> f) {
            done = true;
            failure = std::move(f);
        };
    }
};

// Pairs two devices through their prompts, both users confirming.
bool pairDevices(Device &a, Device &b)
{
    // The helper returns false where a test would assert, because QVERIFY returns without a value
    // and so cannot be used in a function that returns bool. Callers wrap the call in QVERIFY.
    Result paired;
    a.service->pair(b.asPeer(), paired.completion());
    // Both prompts have to be up before either is answered, since the code on each side is
    // compared first.
    if (!QTest::qWaitFor([&] { return a.service->pairingPrompt() && b.service->pairingPrompt(); }, 5000))
        return false;
    if (a.service->pairingPrompt()->code != b.service->pairingPrompt()->code)
        return false;
    a.service->respondToPairing(true);
    b.service->respondToPairing(true);
    return QTest::qWaitFor([&] { return paired.done; }, 5000) && !paired.failure;
}

// Settings in which the hand-played devices are paired.
std::function<void(QSettings &)> pairedWith(const QList<const NearbyWireDevice *> &devices)
{
    // The lambda copies the list but not the devices behind the pointers. They must still exist
    // when the Device constructor calls it, which holds as long as the peer is declared before the
    // Device.
    return [devices](QSettings &settings) {
        QJsonArray paired;
        for (const NearbyWireDevice *device : devices)
            paired.append(device->pairingRecord());
        settings.setValue(
            QStringLiteral("nearby.paired"), QJsonDocument(paired).toJson(QJsonDocument::Compact));
    };
}

QString frameType(const std::optional<QJsonObject> &frame)
{
    // An empty frame, as after a timeout or a closed connection, becomes a readable word, so a
    // failed comparison prints it and nothing is read from an empty optional.
    return frame ? frame->value(QStringLiteral("t")).toString() : QStringLiteral("(none)");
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
        // The two are not paired yet, so this single send first raises the pairing prompt on both
        // sides and delivers the text after both confirm. Its completion covers the whole
        // sequence.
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
        // The pause runs the event loop, so a prompt that closed wrongly after one confirmation
        // would have time to disappear before the next check.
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
        // The pairing has to reach the settings and not just memory, or it would be lost at the
        // next start.
        QVERIFY(b.settings.value(QStringLiteral("nearby.paired")).toByteArray().contains(a.service->installID().toUtf8()));

        // Paired and allowed: the next clip arrives at once, without a prompt.
        Result again;
        a.service->send(textClip(QStringLiteral("second")), b.asPeer(), again.completion());
        QTRY_VERIFY(again.done);
        QVERIFY(!again.failure);
        QCOMPARE(b.received.size(), 2);
        QVERIFY(!b.service->incomingPrompt() && !b.service->pairingPrompt());
        // Neither count can be negative, so a sum of 0 means that both ends have closed their
        // sessions.
        QTRY_COMPARE(a.service->sessionCount() + b.service->sessionCount(), 0);
    }

    // A code confirmed here waits for the other device no longer than the
    // prompt's time: then the wait ends as a refusal and nothing is paired.
    void aConfirmedCodeStopsWaitingWhenThePromptTimeIsUp()
    {
        // Only Beta has the short prompt time. Alpha keeps the default, so the end of the wait has
        // to come from Beta's own limit.
        Device a(QStringLiteral("Alpha")), b(QStringLiteral("Beta"), 1500);
        Result paired;
        b.service->pair(a.asPeer(), paired.completion());
        QTRY_VERIFY(a.service->pairingPrompt() && b.service->pairingPrompt());
        b.service->respondToPairing(true);
        QVERIFY(b.service->pairingPrompt() && b.service->pairingPrompt()->waiting);
        QTRY_VERIFY_WITH_TIMEOUT(paired.done, 20000);
        QVERIFY(paired.failure && paired.failure->is(NearbyError::pairingRejected()));
        QVERIFY(!b.service->pairingPrompt());
        QVERIFY(b.service->pairedPeers().isEmpty());
        // Alpha's user has not answered so far. Refusing here settles a question that may still be
        // open, so that both session counts can drop to 0.
        a.service->respondToPairing(false);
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
        // The devices pair first, since an unpaired sender would raise the pairing prompt instead.
        // Turning automatic acceptance off then makes a paired device's clip ask, where it would
        // otherwise be delivered at once.
        b.service->setAutoAcceptFromPaired(false);

        const NearbyPayload payload = image ? NearbyPayload{NearbyPayload::Kind::image, std::nullopt, pngOf(40, 30)}
                                            : textClip(QStringLiteral("a note"));
        Result sent;
        a.service->send(payload, b.asPeer(), sent.completion());
        QTRY_VERIFY(b.service->incomingPrompt());
        QCOMPARE(b.service->incomingPrompt()->peerName, QStringLiteral("Alpha"));
        // The prompt already holds the complete payload before the user decides. A declined clip
        // has therefore reached the service, but it is not passed on to onReceive.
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
            // Declining is the user's own choice, so it is reported to the sender but not shown as
            // an error on the side that declined.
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
        // Silence counts as a refusal: the caller gets the same pairingRejected as when the other
        // user presses no.
        QVERIFY(paired.failure && paired.failure->is(NearbyError::pairingRejected()));
        QTRY_VERIFY(!a.service->pairingPrompt() && !b.service->pairingPrompt());
        QVERIFY(a.service->pairedPeers().isEmpty() && b.service->pairedPeers().isEmpty());
        QVERIFY(!b.service->lastError());

        // Pairing again shows that the expired prompts left nothing behind that blocks a new
        // attempt. The prompts still last only 300 ms here, so the helper has to answer them
        // within that time.
        QVERIFY(pairDevices(a, b));
        b.service->setAutoAcceptFromPaired(false);
        Result sent;
        a.service->send(textClip(QStringLiteral("nobody answers")), b.asPeer(), sent.completion());
        QTRY_VERIFY(b.service->incomingPrompt());
        QTRY_VERIFY(sent.done);
        // An expired clip prompt sends the same answer as a declined one, so the sender cannot
        // tell the two apart.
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
        // One side refuses and the other confirms, in that order; a single refusal is enough to
        // end the pairing for both.
        b.service->respondToPairing(false);
        a.service->respondToPairing(true);
        QTRY_VERIFY(sent.done);
        QVERIFY(sent.failure && sent.failure->is(NearbyError::pairingRejected()));
        QVERIFY(!b.service->lastError());
        QVERIFY(b.received.isEmpty());
        // Alpha confirmed its code and still must not keep Beta, because a pairing is stored only
        // when both agree.
        QVERIFY(a.service->pairedPeers().isEmpty());
    }

    void unpairedOnOneSideSaysToPairAgain()
    {
        Device a(QStringLiteral("Alpha")), b(QStringLiteral("Beta"));
        QVERIFY(pairDevices(a, b));
        // From here the two disagree: Beta has forgotten Alpha, while Alpha still has Beta in its
        // list and treats it as paired.
        b.service->unpair(a.service->installID());
        QVERIFY(b.service->pairedPeers().isEmpty());

        Result sent;
        a.service->send(textClip(QStringLiteral("still friends?")), b.asPeer(), sent.completion());
        QTRY_VERIFY(b.service->pairingPrompt());
        // Confirming on Beta's side alone does not mend the pairing. Alpha believes it is already
        // paired, so the send has to end with advice to pair again and not with a delivered clip.
        b.service->respondToPairing(true);
        QTRY_VERIFY(sent.done);
        QVERIFY(sent.failure);
        // The failure is marked as coming from the peer, which sets it apart from the checks made
        // locally before a connection.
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
        // An image that is empty and one that is absent fail in the same way. The third is a
        // single byte over the limit, the smallest size that has to be refused as too large.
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
            // There is no wait before this check: the completion must already have run when send()
            // returns, which shows that the refusal did not depend on a reply.
            QVERIFY(sent.done);
            QVERIFY(sent.failure && sent.failure->is(c.error));
        }
        NearbyPeer offline = peer;
        // A peer without a host has no known address, and sending to it is reported as offline.
        offline.host.clear();
        Result sent;
        a.service->send(textClip(QStringLiteral("x")), offline, sent.completion());
        QVERIFY(sent.failure && sent.failure->is(NearbyError::protocolError(QStringLiteral("offline"))));

        a.service->setEnabled(false);
        Result off;
        // The text and the peer are both valid here, so the switched-off service is the only
        // possible reason for the failure.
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
            // The stored record carries the same id and public key that the hand-written hello
            // sends below; if either differed, the service would not take this peer for the paired
            // one.
            const QJsonArray paired{QJsonObject{{QStringLiteral("id"), myID},
                                                {QStringLiteral("name"), QStringLiteral("Hand")},
                                                {QStringLiteral("platform"), QStringLiteral("linux")},
                                                {QStringLiteral("pub"), base64::encodeText(myPub)}}};
            settings.setValue(QStringLiteral("nearby.paired"), QJsonDocument(paired).toJson(QJsonDocument::Compact));
        });
        QCOMPARE(b.service->pairedPeers().size(), 1);

        // One session by hand: hello, read B's hello, the clip frame, B's reply.
        const auto exchange = [&](const std::function<NearbyFrame(const QByteArray &peerPub)> &makeClip) {
            // An empty result stands for a failure at any step: no connection, no hello from B, or
            // no answer within the time allowed. The cases below check for it before they look
            // into the reply.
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
            // The peer's hello has to be read before the clip is built, because sealing a clip
            // needs the public key it carries.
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
            // The key is derived from the sender's private key, the receiver's public key and both
            // ids. None of these changes between connections, so a clip sealed in one session can
            // still be opened in the next.
            const auto key = NearbyCrypto::sessionKey(*identity, peerPub, myID, b.service->installID());
            const auto body = NearbyCrypto::encodeBody(payload, std::nullopt, QDateTime::currentDateTimeUtc());
            // A random nonce for each call makes two clips with the same text differ, so only a
            // frame that is really repeated counts as a replay.
            const auto sealed = NearbyCrypto::seal(*body, *key, *NearbyCrypto::randomNonce());
            NearbyFrame clip = NearbyFrame::ofType(QStringLiteral("clip"));
            clip.nonce = base64::encodeText(sealed->nonce);
            clip.ct = base64::encodeText(sealed->ciphertext);
            return clip;
        };

        NearbyFrame recorded;
        const auto first = exchange([&](const QByteArray &peerPub) {
            // The frame is kept outside the lambda so that the next exchange can send the
            // identical nonce and ciphertext.
            recorded = sealedClip(peerPub, textClip(QStringLiteral("pay 10")));
            return recorded;
        });
        QVERIFY(first);
        QCOMPARE(first->t, QStringLiteral("ack"));
        QCOMPARE(first->ok, std::optional<bool>(true));
        QCOMPARE(b.received.size(), 1);

        // B's new hello is ignored and the old frame is sent as it was. It would still decrypt, so
        // what has to stop it is B's memory of clips it has already seen.
        const auto replayed = exchange([&](const QByteArray &) { return recorded; });
        QVERIFY(replayed);
        QCOMPARE(replayed->t, QStringLiteral("error"));
        QCOMPARE(replayed->reason, std::optional<QString>(QStringLiteral("decrypt")));
        QCOMPARE(b.received.size(), 1);
        QCOMPARE(b.service->lastError(), std::optional<QString>(NearbyError::decrypt().errorDescription()));

        const auto notPNG = exchange([&](const QByteArray &peerPub) {
            // This clip is sealed correctly and has a fresh nonce, so the refusal rests on its
            // content: the bytes begin like a GIF and not like a PNG.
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
        // The parts are built by hand because Device waits up to 20 seconds for an identity on
        // each start, and with sharing off there is none to wait for.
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
            // Building the service must not create the entry. The read goes straight to the
            // backend, so it shows the keyring without involving the service.
            QCOMPARE(backend.read(account).status, SecretStatus::notFound);
            service.setEnabled(true);
            QTRY_VERIFY_WITH_TIMEOUT(service.hasIdentity(), 20000);
            // The service can hold its key before the keyring has stored it, so the stored entry
            // gets a wait of its own.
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
            // The sockets stay in the vector because destroying one would close it from this side,
            // and the test counts those that the service closes.
            sockets.push_back(std::move(socket));
        }
        // With a cap of n sessions, at least 100 - n of the 100 sockets must have been closed by
        // the service, which the client sees as the unconnected state.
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
            // The number is padded with zeros to 32 digits, so 7 becomes 31 zeros and a 7. Each
            // hello thus has an id of its own and counts as another device.
            hello.id = QStringLiteral("%1").arg(i, 32, 10, QLatin1Char('0'));
            hello.name = QStringLiteral("Device %1").arg(i);
            hello.platform = QStringLiteral("linux");
            hello.port = 47822;
            sender.writeDatagram(nearbyjson::encode(hello), QHostAddress::LocalHost, b.discoveryPort);
            // Running the event loop after every hundredth datagram lets the service read while
            // the flood goes on, so that enough of them get through before the socket's buffer
            // overflows.
            if (i % 100 == 0)
                QCoreApplication::processEvents();
        }
        QTRY_COMPARE(b.service->peers().size(), NearbyService::maxPeers);
        // Reaching the cap is not enough: the pause lets the remaining datagrams be handled, and
        // the second check shows that the list has not grown past it.
        QTest::qWait(200);
        QCOMPARE(b.service->peers().size(), NearbyService::maxPeers);
    }

    // A device heard once and then silent stays listed until it has been
    // silent for ten seconds, and is forgotten then.
    void silentDeviceIsForgotten()
    {
        Device b(QStringLiteral("Beta"));
        NearbyHello hello;
        hello.id = QString(32, u'7');
        hello.name = QStringLiteral("Gamma");
        hello.platform = QStringLiteral("linux");
        hello.port = 47822;
        QUdpSocket sender;
        sender.writeDatagram(nearbyjson::encode(hello), QHostAddress::LocalHost, b.discoveryPort);
        QTRY_COMPARE(b.service->peers().size(), 1);
        QElapsedTimer listed;
        listed.start();
        QTRY_COMPARE_WITH_TIMEOUT(b.service->peers().size(), 0, 30000);
        // The clock starts when the test sees the entry, a little after the hello arrived. The
        // time measured can therefore fall short of ten seconds, and 9000 ms leaves room for that.
        QVERIFY2(listed.elapsed() >= 9000, qPrintable(QString::number(listed.elapsed())));
    }

    // One host holds many connections that say nothing and many that
    // trickle a byte now and then, from another address or from the very
    // address of the paired device: the paired device's clip still arrives,
    // within two seconds.
    void pairedDeviceIsServedDuringAFlood_data()
    {
        QTest::addColumn<QString>("floodFrom");
        QTest::newRow("another host") << QStringLiteral("127.0.0.2");
        QTest::newRow("the same host") << QStringLiteral("127.0.0.1");
    }
    void pairedDeviceIsServedDuringAFlood()
    {
        QFETCH(QString, floodFrom);
        const NearbyWireDevice friendly(QStringLiteral("Friend"));
        Device b(QStringLiteral("Beta"), NearbyService::promptTimeoutMs, pairedWith({ &friendly }));
        const QHostAddress attacker(floodFrom);

        std::vector<std::unique_ptr<QTcpSocket>> silent;
        std::vector<NearbyWireDevice::Connection> trickling;
        for (int i = 0; i < 64; ++i) {
            silent.push_back(std::make_unique<QTcpSocket>());
            // Binding before connecting fixes the source address, which is how the service gets to
            // see the flood as coming from the chosen host.
            silent.back()->bind(attacker, 0);
            silent.back()->connectToHost(QHostAddress::LocalHost, b.service->listenPort());
        }
        for (int i = 0; i < 8; ++i) {
            trickling.push_back(NearbyWireDevice::connectTo(b.service->listenPort(), attacker));
            // The 64 silent sockets came first, so the service may already have turned this one
            // away; a closed connection is simply left out.
            if (trickling.back().isOpen())
                trickling.back().socket->write(NearbyWireDevice::unfinishedFrameHeader());
        }
        // The timer is declared after the connections its callback uses, so it is destroyed before
        // them and cannot fire on sockets that are gone.
        QTimer trickle;
        QObject::connect(&trickle, &QTimer::timeout, [&] {
            for (auto &connection : trickling) {
                if (connection.isOpen())
                    connection.socket->write("{", 1);
            }
        });
        trickle.start(200);
        // The flood is in place before the paired device comes.
        QTest::qWait(1000);

        QElapsedTimer clock;
        clock.start();
        const auto reply = friendly.sendClip(b.service->listenPort(), [](const QByteArray &key) {
            return NearbyWireDevice::clipFrame(key, QStringLiteral("through the crowd"));
        });
        QCOMPARE(frameType(reply), QStringLiteral("ack"));
        QCOMPARE(reply->value(QStringLiteral("ok")).toBool(), true);
        QTRY_COMPARE_WITH_TIMEOUT(b.received.size(), 1, 2000);
        // The time runs from before the connection is made, so the two seconds cover connecting,
        // greeting, the reply and the delivery together.
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(b.received.first().first.text, std::optional<QString>(QStringLiteral("through the crowd")));
        QVERIFY(!b.service->lastError());
    }

    // A connection must deliver its first whole frame within seconds, and a
    // trickle does not stretch the deadline.
    void connectionsThatNeverFinishAFrameAreClosed()
    {
        Device b(QStringLiteral("Beta"));
        auto silent = NearbyWireDevice::connectTo(b.service->listenPort());
        auto trickling = NearbyWireDevice::connectTo(b.service->listenPort());
        QVERIFY(silent.isOpen() && trickling.isOpen());
        trickling.socket->write(NearbyWireDevice::unfinishedFrameHeader());
        QTimer trickle;
        QObject::connect(&trickle, &QTimer::timeout, [&] {
            if (trickling.isOpen())
                trickling.socket->write("{", 1);
        });
        trickle.start(100);
        QVERIFY(silent.waitForClose(30'000));
        // A byte goes out every 100 ms, so a limit that started again with each byte would never
        // run out. The close shows that it counts from a fixed point.
        QVERIFY(trickling.waitForClose(30'000));
        QTRY_COMPARE(b.service->sessionCount(), 0);
        // Peers that say nothing useful are dropped quietly and leave no error for the user to
        // see.
        QVERIFY(!b.service->lastError());
    }

    // Clips received and clips sent are remembered across a restart: a
    // recorded clip sent again is refused, and so is a clip this device sent
    // when it comes back as if from the device it went to.
    void replayAndReflectionAreRefusedAcrossRestarts()
    {
        const NearbyWireDevice friendly(QStringLiteral("Friend"));
        Device b(QStringLiteral("Beta"), NearbyService::promptTimeoutMs, pairedWith({ &friendly }));

        QJsonObject recorded;
        auto reply = friendly.sendClip(b.service->listenPort(), [&](const QByteArray &key) {
            // The assignment keeps a copy of the frame for the replay below and passes the same
            // frame on to be sent.
            return recorded = NearbyWireDevice::clipFrame(key, QStringLiteral("pay 10"));
        });
        QCOMPARE(frameType(reply), QStringLiteral("ack"));
        QCOMPARE(b.received.size(), 1);

        // B sends a clip to the friend, which records it.
        QTcpServer friendListener;
        QVERIFY(friendListener.listen(QHostAddress::LocalHost));
        NearbyPeer friendPeer { friendly.id, friendly.name, QStringLiteral("linux"),
            QStringLiteral("127.0.0.1"), friendListener.serverPort(), true, 0 };
        Result sent;
        b.service->send(textClip(QStringLiteral("to the friend")), friendPeer, sent.completion());
        QTRY_VERIFY(friendListener.hasPendingConnections());
        // The socket is a child of the listener but is owned here. The connection is declared
        // later and so destroyed first, which takes the socket out of the listener's children
        // before the listener deletes them.
        NearbyWireDevice::Connection incoming {
            std::unique_ptr<QTcpSocket>(friendListener.nextPendingConnection()), {}
        };
        const auto theirHello = incoming.read();
        QVERIFY(theirHello);
        // B opened this connection and greets first. It sends its clip only after the friend's
        // hello, so without this reply the next read would have nothing to return.
        QVERIFY(incoming.send(friendly.hello()));
        const auto sentClip = incoming.read();
        QCOMPARE(frameType(sentClip), QStringLiteral("clip"));
        QCOMPARE(NearbyWireDevice::openClip(friendly.sessionKey(*theirHello), *sentClip),
            std::optional<QString>(QStringLiteral("to the friend")));
        // B counts the send as successful only when this acknowledgement arrives.
        QVERIFY(incoming.send(
            QJsonObject { { QStringLiteral("t"), QStringLiteral("ack") }, { QStringLiteral("ok"), true } }));
        QTRY_VERIFY(sent.done);
        QVERIFY(!sent.failure);

        b.restart();
        QTRY_VERIFY(b.service->isListening());
        // The first frame is a plain replay. The second was sealed by B itself, and both
        // directions share one key, so it would open if it came back; B has to recognise its own
        // clip.
        for (const QJsonObject &again : { recorded, *sentClip }) {
            reply = friendly.sendClip(b.service->listenPort(), [&](const QByteArray &) { return again; });
            QCOMPARE(frameType(reply), QStringLiteral("error"));
            QCOMPARE(reply->value(QStringLiteral("reason")).toString(), QStringLiteral("decrypt"));
        }
        // The count still includes the clip from before the restart, so 1 means that neither
        // repeated frame was delivered.
        QCOMPARE(b.received.size(), 1);
        // A fresh clip still passes.
        reply = friendly.sendClip(b.service->listenPort(),
            [](const QByteArray &key) { return NearbyWireDevice::clipFrame(key, QStringLiteral("pay 20")); });
        QCOMPARE(frameType(reply), QStringLiteral("ack"));
        QCOMPARE(b.received.size(), 2);

        // The memory is the owner's alone.
        const QFileInfo file(b.options.replayFile);
        // isFile() follows links and would be true for a link to a file, so the second test is
        // needed to show that this is the file itself.
        QVERIFY(file.isFile() && !file.isSymLink());
        QCOMPARE(file.permissions()
                & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
            QFile::Permissions());
    }

    // A link where the memory file should be is never written through.
    void replayMemoryNeverFollowsALink()
    {
        const NearbyWireDevice friendly(QStringLiteral("Friend"));
        Device b(QStringLiteral("Beta"), NearbyService::promptTimeoutMs, pairedWith({ &friendly }));
        const QString target = b.dir.filePath(QStringLiteral("elsewhere"));
        {
            QFile elsewhere(target);
            QVERIFY(elsewhere.open(QIODevice::WriteOnly));
            elsewhere.write("untouched");
        }
        // Creating a link fails if the name is taken, so this also shows that the service had not
        // written the file before its first clip.
        QVERIFY(QFile::link(target, b.options.replayFile));
        const auto reply = friendly.sendClip(b.service->listenPort(),
            [](const QByteArray &key) { return NearbyWireDevice::clipFrame(key, QStringLiteral("x")); });
        QCOMPARE(frameType(reply), QStringLiteral("ack"));
        // Destroying the service completes any writing it does on the way out, so the target is
        // read only after the last chance to change it.
        b.service.reset();
        QFile elsewhere(target);
        QVERIFY(elsewhere.open(QIODevice::ReadOnly));
        QCOMPARE(elsewhere.readAll(), QByteArray("untouched"));
    }

    // A clip from a device whose clock is more than a day off says so.
    void clockSkewIsNamed_data()
    {
        QTest::addColumn<qint64>("offsetSeconds");
        // Two days are 172800 seconds, twice the one day that is tolerated, so the seconds that
        // pass during the test cannot bring the clip back inside the limit.
        QTest::newRow("behind") << qint64(-2 * 24 * 3600);
        QTest::newRow("ahead") << qint64(2 * 24 * 3600);
    }
    void clockSkewIsNamed()
    {
        QFETCH(qint64, offsetSeconds);
        const NearbyWireDevice friendly(QStringLiteral("Friend"));
        Device b(QStringLiteral("Beta"), NearbyService::promptTimeoutMs, pairedWith({ &friendly }));
        const auto reply = friendly.sendClip(b.service->listenPort(), [&](const QByteArray &key) {
            return NearbyWireDevice::clipFrame(
                key, QStringLiteral("late"), QDateTime::currentDateTimeUtc().addSecs(offsetSeconds));
        });
        QCOMPARE(frameType(reply), QStringLiteral("error"));
        // The sender is told only the general reason, the same as for a replay. The explanation
        // about the clocks appears on the receiving side, in lastError().
        QCOMPARE(reply->value(QStringLiteral("reason")).toString(), QStringLiteral("decrypt"));
        QVERIFY(b.received.isEmpty());
        // The wait also makes sure that there is an error text before the next check reads it.
        QTRY_VERIFY(b.service->lastError());
        QVERIFY2(b.service->lastError()->contains(QStringLiteral("differ by more than a day")),
            qPrintable(*b.service->lastError()));
    }

    // The other device refuses the pairing before this user answers: the
    // question goes away and the attempt ends quietly, as a refusal.
    void refusalFromTheOtherDeviceEndsTheQuestion()
    {
        Device a(QStringLiteral("Alpha"));
        const NearbyWireDevice other(QStringLiteral("Other"));
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        Result paired;
        a.service->pair(NearbyPeer { other.id, other.name, QStringLiteral("linux"),
                            QStringLiteral("127.0.0.1"), listener.serverPort(), false, 0 },
            paired.completion());
        QTRY_VERIFY(listener.hasPendingConnections());
        NearbyWireDevice::Connection connection {
            std::unique_ptr<QTcpSocket>(listener.nextPendingConnection()), {}
        };
        // The service made the connection, so its hello comes first. The question to the user
        // appears only after the other side has answered with its own.
        QCOMPARE(frameType(connection.read()), QStringLiteral("hello"));
        QVERIFY(connection.send(other.hello()));
        QTRY_VERIFY(a.service->pairingPrompt());
        QVERIFY(connection.send(NearbyWireDevice::frameOfType(QStringLiteral("pair_reject"))));
        // disconnectFromHost() sends what is still waiting to be written before it closes, so the
        // refusal is not lost with the connection.
        connection.socket->disconnectFromHost();

        QTRY_VERIFY_WITH_TIMEOUT(paired.done, 20'000);
        QVERIFY2(paired.failure && paired.failure->is(NearbyError::pairingRejected()),
            qPrintable(paired.failure ? paired.failure->description() : QString()));
        QVERIFY(!a.service->pairingPrompt());
        QVERIFY(a.service->pairedPeers().isEmpty());
        // The next request is asked again.
        QTRY_COMPARE(a.service->sessionCount(), 0);
    }

    // A stranger's unanswered pairing request does not hold up clips from a
    // paired device: each kind has its own question. A second stranger is
    // refused while the first one waits.
    void onePairingQuestionAndOneClipQuestion()
    {
        const NearbyWireDevice friendly(QStringLiteral("Friend"));
        const NearbyWireDevice stranger(QStringLiteral("Stranger"));
        const NearbyWireDevice another(QStringLiteral("Another"));
        Device b(QStringLiteral("Beta"), NearbyService::promptTimeoutMs, pairedWith({ &friendly }));
        // With automatic acceptance on, the friend's clip would pass without a prompt, and the
        // case could not show two questions open together.
        b.service->setAutoAcceptFromPaired(false);

        auto asking = NearbyWireDevice::connectTo(b.service->listenPort());
        QVERIFY(stranger.greet(asking));
        QTRY_VERIFY(b.service->pairingPrompt());
        QCOMPARE(b.service->pairingPrompt()->peerName, QStringLiteral("Stranger"));

        auto second = NearbyWireDevice::connectTo(b.service->listenPort());
        QVERIFY(another.greet(second));
        // The second stranger is refused at once, without a prompt and without waiting for the
        // first question to be settled.
        QCOMPARE(frameType(second.read()), QStringLiteral("pair_reject"));
        QCOMPARE(b.service->pairingPrompt()->peerName, QStringLiteral("Stranger"));

        auto clip = NearbyWireDevice::connectTo(b.service->listenPort());
        const auto theirs = friendly.greet(clip);
        QVERIFY(theirs);
        QVERIFY(clip.send(
            NearbyWireDevice::clipFrame(friendly.sessionKey(*theirs), QStringLiteral("while waiting"))));
        QTRY_VERIFY(b.service->incomingPrompt());
        QCOMPARE(b.service->incomingPrompt()->peerName, QStringLiteral("Friend"));
        // Both questions are open at the same time here, so the clip's prompt has neither replaced
        // the pairing prompt nor waited behind it.
        QVERIFY(b.service->pairingPrompt());
        // The answer goes to the clip question only. The stranger's request stays unanswered, and
        // the friend still gets its acknowledgement.
        b.service->respondToIncoming(true);
        const auto ack = clip.read();
        QCOMPARE(frameType(ack), QStringLiteral("ack"));
        QCOMPARE(ack->value(QStringLiteral("ok")).toBool(), true);
        QCOMPARE(b.received.size(), 1);
    }
};

MIRVANE_TEST_MAIN(NearbyServiceTest)
#include "NearbyServiceTest.moc"
