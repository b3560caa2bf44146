#include "Services/Nearby/NearbyService.h"

#include "Services/AppState/Keychain.h"
#include "Services/Nearby/NearbyChannel.h"
#include "Support/Base64.h"
#include "Support/ImageLimits.h"
#include "Support/PrivateFiles.h"
#include "Support/Uuid.h"

#include <QBuffer>
#include <QDateTime>
#include <QFutureWatcher>
#include <QHostInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUuid>
#include <QtConcurrent>

#include <algorithm>

namespace mirvane {

namespace {

const QString enabledKey = QStringLiteral("nearby.enabled");
const QString deviceNameKey = QStringLiteral("nearby.deviceName");
const QString autoAcceptKey = QStringLiteral("nearby.autoAcceptFromPaired");
const QString installIDKey = QStringLiteral("nearby.installID");
const QString pairedKey = QStringLiteral("nearby.paired");

bool readBool(QSettings &defaults, const QString &key)
{
    const QVariant value = defaults.value(key);
    return value.isValid() ? value.toBool() : true;
}

QString noPortText()
{
    return QStringLiteral("Couldn't open a port for nearby sharing (TCP %1–%2).")
        .arg(NearbyService::firstPort)
        .arg(NearbyService::lastPort);
}

// A received image enters the history only when it decodes as a PNG within
// the limits of a copied image. Runs off the main thread.
bool isUsablePNG(const QByteArray &data)
{
    // Same allocation ceiling as copied images, so what is refused here
    // would have been refused from the clipboard too.
    raiseImageAllocationLimit();
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    reader.setDecideFormatFromContent(false);
    return !reader.read().isNull();
}

} // namespace

// --- a session ----------------------------------------------------------------

// One TCP session, either side. Every step waits on its channel or on the
// user through a completion and continues from the event loop; the session
// ends exactly once, closing its channel, and the service then deletes it.
class NearbySession : public QObject {
public:
    struct PeerHello {
        QString id;
        QString name;
        QString platform;
        QByteArray pub;
    };

    NearbySession(NearbyService &service, NearbyChannel *channel, bool incoming)
        : QObject(&service), m_service(&service), m_channel(channel), m_incoming(incoming)
    {
        m_channel->setParent(this);
        m_channel->setIdleReadTimeout(service.m_options.idleReadTimeoutMs);
        m_channel->setFrameTimeout(service.m_options.frameTimeoutMs);
        m_remoteHost = m_channel->remoteHost();
    }

    bool isIncoming() const { return m_incoming; }
    // The device proved to be a paired one (its hello carries a stored key).
    bool isProven() const { return m_proven; }
    const QString &remoteHost() const { return m_remoteHost; }
    // Ends the session to free its slot.
    void giveWay() { finish(NearbyError::closed()); }

    // A step that runs only while the session exists and has not ended.
    template <typename F>
    auto guarded(F &&step)
    {
        return [self = QPointer<NearbySession>(this), step = std::forward<F>(step)](auto &&...args) {
            if (self && !self->m_finished)
                step(std::forward<decltype(args)>(args)...);
        };
    }


    void runOutgoing(std::optional<NearbyPayload> payload, NearbyService::Done done)
    {
        m_payload = std::move(payload);
        m_done = std::move(done);
        m_channel->open(NearbyService::openTimeoutMs, guarded([this](std::optional<NearbyFailure> f) {
            if (f)
                return finish(f);
            exchangeHellos([this] {
                ensureTrust([this] {
                    if (!m_payload)
                        return finish(std::nullopt);
                    sendClip();
                });
            });
        }));
    }

    void runIncoming()
    {
        // Whatever trickles in, the first whole frame comes in time or the
        // connection goes.
        QTimer::singleShot(m_service->m_options.firstFrameTimeoutMs, this, guarded([this] {
            if (!m_firstFrameSeen)
                finish(NearbyError::timeout());
        }));
        m_channel->open(NearbyService::openTimeoutMs, guarded([this](std::optional<NearbyFailure> f) {
            if (f)
                return finish(f);
            exchangeHellos([this] {
                ensureTrust([this] { receiveAfterPairing(); });
            });
        }));
    }

private:
    NearbyFrame helloFrame() const
    {
        NearbyFrame frame = NearbyFrame::ofType(QStringLiteral("hello"));
        frame.v = 1;
        frame.id = m_service->m_installID;
        frame.name = m_service->m_deviceName;
        frame.platform = QString::fromLatin1(NearbyHello::thisPlatform);
        frame.pub = base64::encodeText(m_service->m_publicKey);
        return frame;
    }

    // Sends a reply whose failure does not matter, then runs `then`.
    void sendIgnoringFailure(const NearbyFrame &frame, std::function<void()> then)
    {
        m_channel->send(frame, guarded([then = std::move(then)](std::optional<NearbyFailure>) { then(); }));
    }

    void replyError(const QString &reason, NearbyFailure failure)
    {
        NearbyFrame frame = NearbyFrame::ofType(QStringLiteral("error"));
        frame.reason = reason;
        sendIgnoringFailure(frame, [this, failure] { finish(failure); });
    }

    void exchangeHellos(std::function<void()> then)
    {
        m_channel->send(helloFrame(), guarded([this](std::optional<NearbyFailure> f) {
            if (f)
                finish(f);
        }));
        m_channel->receive(guarded([this, then = std::move(then)](NearbyResult<NearbyFrame> frame) {
            if (!frame)
                return finish(frame.error());
            m_firstFrameSeen = true;
            if (!parseHello(*frame))
                return replyError(QStringLiteral("version"), NearbyError::protocolError(QStringLiteral("hello")));
            then();
        }));
    }

    bool parseHello(const NearbyFrame &frame)
    {
        if (frame.t != QLatin1String("hello") || frame.v != 1 || !frame.id || !frame.pub)
            return false;
        const std::optional<QByteArray> pub = base64::decodeStrict(QStringView(*frame.pub));
        if (!pub || pub->size() != 65)
            return false;
        m_hello = PeerHello{*frame.id, frame.name.value_or(QStringLiteral("Device")),
                            frame.platform.value_or(QStringLiteral("unknown")), *pub};
        return true;
    }

    bool isTrusted()
    {
        const auto stored = m_service->m_storedPeers.constFind(m_hello.id);
        if (stored == m_service->m_storedPeers.cend())
            return false;
        if (stored->pub == base64::encodeText(m_hello.pub))
            return true;
        m_service->setLastError(m_hello.name + QStringLiteral(" has a new security key. Pair again to keep sharing."));
        return false;
    }

    void ensureTrust(std::function<void()> then)
    {
        if (isTrusted()) {
            if (m_incoming) {
                m_proven = true;
                m_service->sessionProven(this);
            }
            return then();
        }
        performPairing(false, std::move(then));
    }

    // Both users must confirm the code. The other device's answer is read
    // while this user's question is still open, so a refusal from there
    // takes the question off the screen and ends the session quietly.
    void performPairing(bool peerAlreadyConfirmed, std::function<void()> then)
    {
        const QString code = NearbyCrypto::sas(m_service->m_publicKey, m_hello.pub);
        m_afterPairing = std::move(then);
        m_peerConfirmed = peerAlreadyConfirmed;
        m_peerAnswerPending = !peerAlreadyConfirmed;
        m_pairOkSent = false;
        if (m_peerAnswerPending)
            m_channel->receive(
                guarded([this](NearbyResult<NearbyFrame> frame) { peerAnswered(std::move(frame)); }));
        // Once confirmed, the code stays on screen, marked as waiting, until
        // the other device answers or the session ends.
        m_waitingPromptID = m_service->askToConfirmPairing(
            m_hello.name, code, guarded([this](bool confirmed) { userAnswered(confirmed); }));
        // A confirmed code waits for the other device no longer than an
        // unanswered one would: when the prompt's time is up and the other
        // device has not answered, the pairing counts as refused.
        if (!m_waitingPromptID.isEmpty()) {
            QTimer::singleShot(m_service->m_options.promptTimeoutMs, Qt::PreciseTimer, this,
                               [this, id = m_waitingPromptID] {
                                   if (!m_service)
                                       return;
                                   const auto &prompt = m_service->pairingPrompt();
                                   if (prompt && prompt->id == id && prompt->waiting)
                                       finish(NearbyError::pairingRejected());
                               });
        }
    }

    void userAnswered(bool confirmed)
    {
        if (!confirmed) {
            return sendIgnoringFailure(NearbyFrame::ofType(QStringLiteral("pair_reject")),
                [this] { finish(NearbyError::pairingRejected()); });
        }
        m_channel->send(
            NearbyFrame::ofType(QStringLiteral("pair_ok")), guarded([this](std::optional<NearbyFailure> f) {
                // A refusal that closed the connection may still wait to be
                // read: the pending read decides.
                if (f && m_peerAnswerPending)
                    return;
                if (f)
                    return finish(f);
                m_pairOkSent = true;
                completePairing();
            }));
    }

    void peerAnswered(NearbyResult<NearbyFrame> frame)
    {
        m_peerAnswerPending = false;
        if (!frame)
            return finish(frame.error());
        if (frame->t == QLatin1String("pair_reject"))
            return finish(NearbyError::pairingRejected());
        // Anything else (a clip from a device that still trusts this one)
        // waits for this user's answer, which tells that device it is no
        // longer trusted here.
        m_peerConfirmed = frame->t == QLatin1String("pair_ok");
        completePairing();
    }

    void completePairing()
    {
        if (!m_pairOkSent || m_peerAnswerPending)
            return;
        if (!m_peerConfirmed)
            return finish(NearbyError::pairingRejected());
        endWait();
        storePeer();
        auto then = std::exchange(m_afterPairing, nullptr);
        then();
    }

    void endWait()
    {
        if (!m_waitingPromptID.isEmpty() && m_service)
            m_service->endPairingWait(m_waitingPromptID);
        m_waitingPromptID.clear();
    }

    void storePeer()
    {
        m_service->storePairing(
            NearbyService::StoredPeer{m_hello.id, m_hello.name, m_hello.platform, base64::encodeText(m_hello.pub)});
    }

    // --- initiator ---

    void sendClip()
    {
        const auto key = NearbyCrypto::sessionKey(*m_service->m_identity, m_hello.pub, m_service->m_installID, m_hello.id);
        if (!key)
            return finish(key.error());
        const auto body = NearbyCrypto::encodeBody(*m_payload, std::nullopt, QDateTime::currentDateTimeUtc());
        if (!body)
            return finish(body.error());
        const std::optional<QByteArray> nonce = NearbyCrypto::randomNonce();
        if (!nonce)
            return finish(NearbyFailure::crypto(QStringLiteral("No random bytes for the nonce.")));
        const auto sealed = NearbyCrypto::seal(*body, *key, *nonce);
        if (!sealed)
            return finish(sealed.error());
        // The same key opens it both ways: it must not be taken back as a
        // clip from the device it went to.
        m_service->m_replayGuard.noteSent(m_hello.id, sealed->nonce);
        m_service->saveReplayGuard();
        NearbyFrame frame = NearbyFrame::ofType(QStringLiteral("clip"));
        frame.nonce = base64::encodeText(sealed->nonce);
        frame.ct = base64::encodeText(sealed->ciphertext);
        m_channel->send(frame, guarded([this](std::optional<NearbyFailure> f) {
            if (f)
                return finish(f);
            m_channel->receive(guarded([this](NearbyResult<NearbyFrame> reply) {
                if (!reply)
                    return finish(reply.error());
                finish(replyOutcome(*reply));
            }));
        }));
    }

    std::optional<NearbyFailure> replyOutcome(const NearbyFrame &reply) const
    {
        if (reply.t == QLatin1String("ack")) {
            if (reply.ok == true)
                return std::nullopt;
            return NearbyFailure(NearbyError::declined(reply.reason.value_or(QStringLiteral("declined"))));
        }
        if (reply.t == QLatin1String("error"))
            return NearbyFailure(NearbyError::remote(reply.reason.value_or(QStringLiteral("error"))));
        // The other device answered the clip with a pairing frame: it no
        // longer trusts this one (it was unpaired there).
        if (reply.t == QLatin1String("pair_ok") || reply.t == QLatin1String("pair_reject")) {
            return NearbyFailure::peer(m_hello.name
                                       + QStringLiteral(" no longer recognises this device. Pair the two devices again."));
        }
        return NearbyFailure(NearbyError::protocolError(reply.t));
    }

    // --- responder ---

    void receiveAfterPairing()
    {
        m_channel->receive(guarded([this](NearbyResult<NearbyFrame> frame) {
            if (!frame)
                return finish(std::nullopt); // the initiator only paired
            if (frame->t == QLatin1String("pair_ok") && !m_repaired) {
                m_repaired = true;
                return performPairing(true, [this] { receiveAfterPairing(); });
            }
            handleClip(*frame);
        }));
    }

    void handleClip(const NearbyFrame &frame)
    {
        std::optional<QByteArray> nonce;
        std::optional<QByteArray> ciphertext;
        if (frame.t == QLatin1String("clip") && frame.nonce && frame.ct) {
            nonce = base64::decodeStrict(QStringView(*frame.nonce));
            ciphertext = base64::decodeStrict(QStringView(*frame.ct));
        }
        if (!nonce || !ciphertext)
            return replyError(QStringLiteral("version"), NearbyError::protocolError(frame.t));

        const auto key = NearbyCrypto::sessionKey(*m_service->m_identity, m_hello.pub, m_service->m_installID, m_hello.id);
        const NearbyResult<QByteArray> opened = key ? NearbyCrypto::open(*nonce, *ciphertext, *key) : key.error();
        const NearbyResult<NearbyClipBody> body = opened ? nearbyjson::decodeClipBody(*opened) : opened.error();
        NearbyResult<NearbyPayload> payload = body ? NearbyCrypto::payloadOf(*body) : body.error();
        if (!payload) {
            if (payload.error().is(NearbyError::tooLarge()))
                return replyError(QStringLiteral("too_large"), NearbyError::tooLarge());
            return replyError(QStringLiteral("decrypt"), NearbyError::decrypt());
        }
        // A clip recorded on the network and sent again opens like the
        // original: refuse a repeated nonce and an old body.
        switch (m_service->m_replayGuard.admit(m_hello.id, *nonce, body->sentAt)) {
        case NearbyReplayGuard::Verdict::fresh:
            m_service->saveReplayGuard();
            break;
        case NearbyReplayGuard::Verdict::repeated:
            return replyError(QStringLiteral("decrypt"), NearbyError::decrypt());
        case NearbyReplayGuard::Verdict::skewed:
            return replyError(QStringLiteral("decrypt"),
                NearbyFailure::peer(QStringLiteral("A clip from ") + m_hello.name
                    + QStringLiteral(" was refused: the clocks of the two devices differ "
                                     "by more than a day. Set the date and time on both, "
                                     "then send it again.")));
        }
        if (payload->kind == NearbyPayload::Kind::image)
            return validateImage(std::move(*payload));
        decide(std::move(*payload));
    }

    void validateImage(NearbyPayload payload)
    {
        const QByteArray png = payload.imagePNG.value_or(QByteArray());
        auto *watcher = new QFutureWatcher<bool>(this);
        connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher, payload = std::move(payload)] {
            const bool usable = watcher->result();
            watcher->deleteLater();
            if (m_finished)
                return;
            if (!usable)
                return replyError(QStringLiteral("decrypt"), NearbyError::decrypt());
            decide(payload);
        });
        watcher->setFuture(QtConcurrent::run([png] { return isUsablePNG(png); }));
    }

    void decide(NearbyPayload payload)
    {
        const NearbyPeer sender = m_service->peerRecord(m_hello.id, m_hello.name, m_hello.platform, m_channel->remoteHost());
        auto answer = guarded([this, payload, sender](bool accepted) {
            if (accepted && m_service->onReceive)
                m_service->onReceive(payload, sender);
            NearbyFrame ack = NearbyFrame::ofType(QStringLiteral("ack"));
            ack.ok = accepted;
            if (!accepted)
                ack.reason = QStringLiteral("declined");
            m_channel->send(ack, guarded([this](std::optional<NearbyFailure> f) { finish(f); }));
        });
        if (m_service->m_autoAcceptFromPaired)
            return answer(true);
        m_service->askToAcceptIncoming(m_hello.name, payload, answer);
    }

    void finish(std::optional<NearbyFailure> failure)
    {
        if (m_finished)
            return;
        m_finished = true;
        endWait();
        m_channel->close();
        if (m_incoming) {
            // A connection that never said hello is nobody the user knows.
            if (m_firstFrameSeen && failure && !failure->is(NearbyError::closed())
                && !failure->is(NearbyError::pairingRejected()))
                m_service->setLastError(failure->description());
        } else if (m_done) {
            auto done = std::move(m_done);
            done(failure);
        }
        if (m_service)
            m_service->sessionEnded(this);
    }

    QPointer<NearbyService> m_service;
    NearbyChannel *m_channel;
    bool m_incoming;
    bool m_finished = false;
    bool m_repaired = false;
    bool m_firstFrameSeen = false;
    bool m_proven = false;
    bool m_peerConfirmed = false;
    bool m_peerAnswerPending = false;
    bool m_pairOkSent = false;
    std::function<void()> m_afterPairing;
    QString m_remoteHost;
    PeerHello m_hello;
    std::optional<NearbyPayload> m_payload;
    NearbyService::Done m_done;
    QString m_waitingPromptID;
};

// --- construction and settings ----------------------------------------------------

NearbyService::NearbyService(QSettings &defaults, Keychain &keychain, QObject *parent)
    : NearbyService(defaults, keychain, Options{}, parent)
{
}

NearbyService::NearbyService(QSettings &defaults, Keychain &keychain, Options options, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_keychain(keychain), m_options(std::move(options))
{
    m_isEnabled = readBool(defaults, enabledKey);
    const QVariant name = defaults.value(deviceNameKey);
    if (name.isValid()) {
        m_deviceName = name.toString();
    } else {
        m_deviceName = QHostInfo::localHostName();
        if (m_deviceName.isEmpty())
            m_deviceName = QStringLiteral("Linux");
    }
    m_autoAcceptFromPaired = readBool(defaults, autoAcceptKey);

    const QString storedID = defaults.value(installIDKey).toString();
    if (storedID.size() == 32) {
        m_installID = storedID;
    } else {
        m_installID = NearbyCrypto::randomInstallID();
        defaults.setValue(installIDKey, m_installID);
    }
    loadPairs();
    rebuildPairedList();
    loadReplayGuard();
}

NearbyService::~NearbyService()
{
    // What the last clips left to remember is on disk before the program ends.
    if (!m_options.replayFile.isEmpty()
        && (m_replaySaving || m_replaySaveAgain || m_replayGuard.takeChanged())) {
        m_replaySave.waitForFinished();
        privatefiles::writeAtomically(m_options.replayFile, m_replayGuard.encoded());
    }
    // Sessions are children; they must not call back into a half-destroyed service.
    for (NearbySession *session : std::as_const(m_sessions))
        session->disconnect();
    qDeleteAll(m_sessions);
    m_sessions.clear();
}

void NearbyService::setEnabled(bool enabled)
{
    m_isEnabled = enabled;
    m_defaults.setValue(enabledKey, enabled);
    if (enabled)
        start();
    else
        stop();
    Q_EMIT changed();
}

void NearbyService::setDeviceName(const QString &name)
{
    m_deviceName = name;
    m_defaults.setValue(deviceNameKey, name);
    if (m_discovery && m_listenerReady)
        m_discovery->updateHello(helloDatagram());
    Q_EMIT changed();
}

void NearbyService::setAutoAcceptFromPaired(bool on)
{
    m_autoAcceptFromPaired = on;
    m_defaults.setValue(autoAcceptKey, on);
    Q_EMIT changed();
}

void NearbyService::setLastError(std::optional<QString> text)
{
    m_lastError = std::move(text);
    Q_EMIT changed();
}

bool NearbyService::isListening() const
{
    return m_listener && m_listener->isListening();
}

QByteArray NearbyService::helloDatagram() const
{
    NearbyHello hello;
    hello.id = m_installID;
    hello.name = m_deviceName;
    hello.platform = QString::fromLatin1(NearbyHello::thisPlatform);
    hello.port = m_listenPort;
    return nearbyjson::encode(hello);
}

// --- start and stop -----------------------------------------------------------

// The device key is read from the keyring (or made and stored there) the first
// time sharing runs, so a user who keeps nearby sharing off is never asked to
// unlock or create a keyring for it. The keyring is asked without waiting;
// what needs the key runs once it answered (at once when the key is known).
// When it could not be read, the next use asks again.
void NearbyService::loadIdentity(std::function<void()> then)
{
    if (m_identity) {
        if (then)
            then();
        return;
    }
    if (then)
        m_identityWaiters.append(std::move(then));
    if (m_identityLoading)
        return;
    m_identityLoading = true;
    const QString account = QString::fromLatin1(Keychain::nearbyIdentityAccount);
    m_keychain.fetch(account, this, [this, account](SecretReadResult stored) {
        NearbyCrypto::IdentityChoice choice = NearbyCrypto::chooseIdentity(stored, m_defaults);
        m_identityLoading = false;
        m_identity = std::move(choice.load.key);
        if (m_identity) {
            m_publicKey = NearbyCrypto::publicKeyData(*m_identity);
            if (choice.needsStoring) {
                // The key serves this run at once; the settings' copy goes
                // only once the keyring holds it.
                const NearbyCrypto::IdentitySource source = choice.load.source;
                m_keychain.set(m_identity->rawRepresentation(), account, this, [this, source](bool saved) {
                    NearbyCrypto::IdentityLoad load{std::nullopt, source, false};
                    NearbyCrypto::identityStored(load, saved, m_defaults);
                });
            }
        } else if (m_isRunning) {
            m_lastError = identityErrorText();
        }
        const QList<std::function<void()>> waiters = std::exchange(m_identityWaiters, {});
        for (const auto &waiter : waiters)
            waiter();
        Q_EMIT changed();
    });
}

QString NearbyService::identityErrorText() const
{
    QString text = QStringLiteral("Nearby sharing needs the keyring to keep this device's key.");
    if (m_keychain.timedOut())
        text += QLatin1Char(' ') + Keychain::noAnswerText();
    return text;
}

void NearbyService::start()
{
    if (m_isRunning)
        return;
    m_isRunning = true;
    m_lastError.reset();
    loadIdentity({});

    m_discovery = new NearbyDiscovery(
        [self = QPointer<NearbyService>(this)](const NearbyHello &hello, const QString &host) {
            if (self)
                self->handleHello(hello, host);
        },
        m_options.discovery, this);
    startListener(m_options.firstPort);
    if (!m_discovery->start())
        m_lastError = QStringLiteral("Couldn't open the discovery port (UDP %1).").arg(m_options.discovery.port);

    delete m_expiryTimer;
    m_expiryTimer = new QTimer(this);
    m_expiryTimer->setSingleShot(true);
    connect(m_expiryTimer, &QTimer::timeout, this, &NearbyService::expirePeers);
    // The sweep runs only while some device is listed: with none, nothing wakes the program for it.
    Q_EMIT changed();
}

void NearbyService::startListener(quint16 port)
{
    // QTcpServer binds synchronously, so each port is tried right after the
    // previous one failed.
    for (; m_isRunning && port <= m_options.lastPort; ++port) {
        auto *listener = new QTcpServer(this);
        listener->setMaxPendingConnections(maxSessions + maxPairedSessions);
        if (listener->listen(m_options.listenAddress, port)) {
            m_listener = listener;
            connect(listener, &QTcpServer::newConnection, this, &NearbyService::acceptPending);
            onListenerReady(port);
            return;
        }
        delete listener;
    }
    if (m_isRunning)
        m_lastError = noPortText();
}

void NearbyService::onListenerReady(quint16 port)
{
    m_listenPort = port;
    m_listenerReady = true;
    // Only now does the discovery announce this device: the port it names works.
    if (m_discovery)
        m_discovery->updateHello(helloDatagram());
}

void NearbyService::stop()
{
    if (!m_isRunning)
        return;
    m_isRunning = false;
    delete m_listener;
    m_listener = nullptr;
    m_listenerReady = false;
    if (m_discovery) {
        m_discovery->stop();
        delete m_discovery;
        m_discovery = nullptr;
    }
    delete m_expiryTimer;
    m_expiryTimer = nullptr;
    m_peers.clear();
    rebuildPairedList();
    Q_EMIT changed();
}

// --- discovery ------------------------------------------------------------------

void NearbyService::handleHello(const NearbyHello &hello, const QString &host)
{
    // Discovery hands over only hellos of the type and version this program takes.
    if (!m_isRunning || hello.id == m_installID)
        return;
    const bool known = m_peers.find(hello.id) != nullptr;
    // A flood of made-up devices cannot grow the list without bound.
    if (!known && peers().size() >= maxPeers)
        return;
    const bool isNew = m_peers.seen(hello, host, m_storedPeers.contains(hello.id), SystemClock::instance().now());
    if (m_expiryTimer && !m_expiryTimer->isActive())
        scheduleExpiry();
    if (isNew) {
        if (m_discovery)
            m_discovery->sendHello(host);
        rebuildPairedList();
    }
    Q_EMIT changed();
}

void NearbyService::expirePeers()
{
    if (m_peers.expire(SystemClock::instance().now())) {
        rebuildPairedList();
        Q_EMIT changed();
    }
    if (m_expiryTimer)
        scheduleExpiry();
}

void NearbyService::scheduleExpiry()
{
    // One wake-up when the device heard least recently falls silent for
    // too long, rather than a sweep every few seconds: devices that keep
    // saying hello only move that moment later.
    const QList<NearbyPeer> &heard = peers();
    if (heard.isEmpty()) {
        m_expiryTimer->stop();
        return;
    }
    Timestamp oldest = heard.first().lastSeen;
    for (const NearbyPeer &peer : heard)
        oldest = std::min(oldest, peer.lastSeen);
    const double seconds = oldest + NearbyPeerList::silenceSeconds - SystemClock::instance().now();
    // Just past the moment, so the device counts as silent for longer than allowed.
    m_expiryTimer->start(int(std::clamp(seconds * 1000.0 + 50.0, 0.0, NearbyPeerList::silenceSeconds * 1000.0 + 50.0)));
}

// --- sessions --------------------------------------------------------------------

void NearbyService::acceptPending()
{
    while (m_listener && m_listener->hasPendingConnections()) {
        QTcpSocket *socket = m_listener->nextPendingConnection();
        if (!m_isEnabled || !m_isRunning || !m_identity) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto *channel = new NearbyChannel(socket);
        makeRoomFor(channel->remoteHost());
        auto *session = new NearbySession(*this, channel, true);
        m_sessions.append(session);
        session->runIncoming();
    }
}

void NearbyService::makeRoomFor(const QString &host)
{
    // m_sessions is in order of arrival: the first found is the oldest.
    int fromHost = 0;
    int total = 0;
    NearbySession *oldestFromHost = nullptr;
    NearbySession *oldest = nullptr;
    for (NearbySession *session : std::as_const(m_sessions)) {
        if (!session->isIncoming() || session->isProven())
            continue;
        ++total;
        if (!oldest)
            oldest = session;
        if (session->remoteHost() == host) {
            ++fromHost;
            if (!oldestFromHost)
                oldestFromHost = session;
        }
    }
    // Ending one is enough: the total never passes its limit.
    if (fromHost >= maxSessionsPerAddress)
        oldestFromHost->giveWay();
    else if (total >= maxSessions)
        oldest->giveWay();
}

void NearbyService::sessionProven(NearbySession *proven)
{
    NearbySession *oldest = nullptr;
    int count = 0;
    for (NearbySession *session : std::as_const(m_sessions)) {
        if (session == proven || !session->isIncoming() || !session->isProven())
            continue;
        ++count;
        if (!oldest)
            oldest = session;
    }
    // A paired device is always served: anyone can claim a paired device's
    // public id, so the oldest such session gives way.
    if (count >= maxPairedSessions)
        oldest->giveWay();
}

void NearbyService::send(const NearbyPayload &payload, const NearbyPeer &peer, Done done)
{
    if (!m_isEnabled)
        return done(NearbyError::disabled());
    if (payload.imagePNG && payload.imagePNG->size() > NearbyCrypto::maxImageBytes)
        return done(NearbyError::tooLarge());
    // The other device refuses an image without bytes; say so before connecting.
    if (payload.kind == NearbyPayload::Kind::image && (!payload.imagePNG || payload.imagePNG->isEmpty()))
        return done(NearbyError::protocolError(QStringLiteral("image")));
    runOutgoing(peer, payload, std::move(done));
}

void NearbyService::pair(const NearbyPeer &peer, Done done)
{
    if (!m_isEnabled)
        return done(NearbyError::disabled());
    runOutgoing(peer, std::nullopt, std::move(done));
}

void NearbyService::runOutgoing(const NearbyPeer &peer, std::optional<NearbyPayload> payload, Done done)
{
    if (peer.host.isEmpty())
        return done(NearbyError::protocolError(QStringLiteral("offline")));
    QPointer<NearbyService> self(this);
    loadIdentity([self, peer, payload = std::move(payload), done = std::move(done)]() mutable {
        if (!self)
            return;
        if (!self->m_identity)
            return done(NearbyFailure::crypto(self->identityErrorText()));
        auto *session = new NearbySession(*self, new NearbyChannel(peer.host, peer.port), false);
        self->m_sessions.append(session);
        session->runOutgoing(std::move(payload), std::move(done));
    });
}

void NearbyService::sessionEnded(NearbySession *session)
{
    m_sessions.removeOne(session);
    session->deleteLater();
}

// --- pairings -------------------------------------------------------------------

void NearbyService::loadPairs()
{
    m_storedPeers.clear();
    const QByteArray data = m_defaults.value(pairedKey).toByteArray();
    if (data.isEmpty())
        return;
    const QJsonDocument doc = QJsonDocument::fromJson(data);
    if (!doc.isArray())
        return;
    QMap<QString, StoredPeer> loaded;
    for (const QJsonValue &value : doc.array()) {
        const QJsonObject object = value.toObject();
        StoredPeer peer;
        for (auto [key, field] : {std::pair{"id", &peer.id}, {"name", &peer.name}, {"platform", &peer.platform},
                                  {"pub", &peer.pub}}) {
            const QJsonValue v = object.value(QLatin1String(key));
            if (!v.isString())
                return; // one bad element: no pairings at all
            *field = v.toString();
        }
        loaded.insert(peer.id, peer);
    }
    m_storedPeers = std::move(loaded);
}

void NearbyService::persistPairs()
{
    QList<StoredPeer> list = m_storedPeers.values();
    std::stable_sort(list.begin(), list.end(), [](const StoredPeer &a, const StoredPeer &b) {
        return a.name.normalized(QString::NormalizationForm_C) < b.name.normalized(QString::NormalizationForm_C);
    });
    QJsonArray array;
    for (const StoredPeer &peer : std::as_const(list)) {
        array.append(QJsonObject{{QStringLiteral("id"), peer.id},
                                 {QStringLiteral("name"), peer.name},
                                 {QStringLiteral("platform"), peer.platform},
                                 {QStringLiteral("pub"), peer.pub}});
    }
    m_defaults.setValue(pairedKey, QJsonDocument(array).toJson(QJsonDocument::Compact));
}

void NearbyService::rebuildPairedList()
{
    QList<NearbyPeer> list;
    for (const StoredPeer &stored : std::as_const(m_storedPeers)) {
        NearbyPeer peer{stored.id, stored.name, stored.platform, QString(), firstPort, true, NearbyPeer::distantPast};
        if (const NearbyPeer *live = m_peers.find(stored.id)) {
            peer.name = live->name;
            peer.host = live->host;
            peer.port = live->port;
            peer.lastSeen = live->lastSeen;
        }
        list.append(peer);
    }
    sortByName(list);
    m_pairedPeers = std::move(list);
}

void NearbyService::storePairing(const StoredPeer &stored)
{
    m_storedPeers.insert(stored.id, stored);
    persistPairs();
    m_peers.setPaired(stored.id, true);
    rebuildPairedList();
    Q_EMIT changed();
}

void NearbyService::unpair(const QString &id)
{
    m_storedPeers.remove(id);
    persistPairs();
    m_peers.setPaired(id, false);
    rebuildPairedList();
    Q_EMIT changed();
}

NearbyPeer NearbyService::peerRecord(const QString &id, const QString &name, const QString &platform,
                                     const QString &host) const
{
    if (const NearbyPeer *peer = m_peers.find(id))
        return *peer;
    return NearbyPeer{id, name, platform, host, firstPort, m_storedPeers.contains(id), SystemClock::instance().now()};
}

// --- prompts --------------------------------------------------------------------

void NearbyService::promptsChanged()
{
    Q_EMIT changed();
    if (onPromptsChanged)
        onPromptsChanged();
}

QString NearbyService::askToConfirmPairing(const QString &peerName, const QString &code, std::function<void(bool)> done)
{
    // One pairing question at a time: a flood of requests cannot bury the
    // user. It does not hold up clips from paired devices, which have a
    // question of their own.
    if (m_pairingPrompt || m_pairingContinuation) {
        done(false);
        return {};
    }
    const QString id = uuid::toText(QUuid::createUuid());
    // A steady timer: the prompt ends 120 s after it appeared, even across a suspend.
    QTimer::singleShot(m_options.promptTimeoutMs, Qt::PreciseTimer, this, [this, id] {
        if (m_pairingPrompt && m_pairingPrompt->id == id && !m_pairingPrompt->waiting)
            respondToPairing(false);
    });
    m_pairingContinuation = std::move(done);
    m_pairingPrompt = NearbyPairingPrompt{id, peerName, NearbyCrypto::formatted(code), false};
    promptsChanged();
    return id;
}

void NearbyService::askToAcceptIncoming(const QString &peerName, const NearbyPayload &payload,
                                        std::function<void(bool)> done)
{
    if (m_incomingPrompt || m_incomingContinuation)
        return done(false);
    const QString id = uuid::toText(QUuid::createUuid());
    QTimer::singleShot(m_options.promptTimeoutMs, Qt::PreciseTimer, this, [this, id] {
        if (m_incomingPrompt && m_incomingPrompt->id == id)
            respondToIncoming(false);
    });
    m_incomingContinuation = std::move(done);
    m_incomingPrompt = NearbyIncomingPrompt{id, peerName, payload};
    promptsChanged();
}

void NearbyService::respondToPairing(bool confirmed)
{
    auto continuation = std::exchange(m_pairingContinuation, nullptr);
    // A confirmed code stays shown as waiting until its session ends the
    // wait; a prompt already waiting is not answered again.
    if (continuation && confirmed && m_pairingPrompt)
        m_pairingPrompt->waiting = true;
    else if (m_pairingPrompt && !m_pairingPrompt->waiting)
        m_pairingPrompt.reset();
    if (continuation)
        continuation(confirmed);
    promptsChanged();
}

void NearbyService::respondToIncoming(bool accepted)
{
    auto continuation = std::exchange(m_incomingContinuation, nullptr);
    m_incomingPrompt.reset();
    if (continuation)
        continuation(accepted);
    promptsChanged();
}

void NearbyService::endPairingWait(const QString &promptID)
{
    if (!m_pairingPrompt || m_pairingPrompt->id != promptID)
        return;
    // Unanswered, it is withdrawn: its session has ended.
    m_pairingContinuation = nullptr;
    m_pairingPrompt.reset();
    promptsChanged();
}

// --- replay memory ----------------------------------------------------------------

void NearbyService::loadReplayGuard()
{
    if (m_options.replayFile.isEmpty())
        return;
    const privatefiles::ReadResult read
        = privatefiles::readRegularFile(m_options.replayFile, NearbyReplayGuard::maxEncodedSize);
    if (read.status == privatefiles::ReadStatus::ok)
        m_replayGuard.restore(read.bytes);
}

// Written whole on a worker, one write at a time; changes made meanwhile
// are written once it is done.
void NearbyService::saveReplayGuard()
{
    if (m_options.replayFile.isEmpty())
        return;
    if (!m_replayGuard.takeChanged() && !m_replaySaveAgain)
        return;
    if (m_replaySaving) {
        m_replaySaveAgain = true;
        return;
    }
    m_replaySaveAgain = false;
    m_replaySaving = true;
    auto *watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_replaySaving = false;
        if (m_replaySaveAgain)
            saveReplayGuard();
    });
    m_replaySave = QtConcurrent::run([path = m_options.replayFile, bytes = m_replayGuard.encoded()] {
        privatefiles::writeAtomically(path, bytes);
    });
    watcher->setFuture(m_replaySave);
}

} // namespace mirvane
