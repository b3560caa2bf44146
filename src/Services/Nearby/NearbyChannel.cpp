/*
 * Runs one TCP connection as three independent operations, open, send and receive, each with a
 * stored completion. Socket signals and timers end in a finish function, which takes the stored
 * completion and queues it, so the first outcome wins and later ones find nothing to report.
 * Received bytes move from the socket into the decoder only while a receive is waiting. Errors and
 * closes are kept as state, so operations started afterwards fail with the same reason.
 */
#include "Services/Nearby/NearbyChannel.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

namespace mirvane {

namespace {

QString withoutZone(const QString &host)
{
    // A zone such as "%eth0" means something only on this machine; text without a percent sign is
    // returned whole.
    const qsizetype percent = host.indexOf(QLatin1Char('%'));
    return percent < 0 ? host : host.left(percent);
}

} // namespace

NearbyChannel::NearbyChannel(QTcpSocket *accepted, QObject *parent)
    : QObject(parent), m_socket(accepted), m_accepted(true)
{
    // Makes the channel the owner, so the socket is deleted with it.
    m_socket->setParent(this);
    m_host = m_socket->peerAddress().toString();
    m_port = m_socket->peerPort();
    connectSignals();
}

NearbyChannel::NearbyChannel(const QString &host, quint16 port, QObject *parent)
    : QObject(parent), m_socket(new QTcpSocket(this)), m_host(host), m_port(port == 0 ? fallbackPort : port)
{
    connectSignals();
}

NearbyChannel::~NearbyChannel() = default;

void NearbyChannel::connectSignals()
{
    // Qt reads no further than this ahead of us, so a fast peer cannot fill
    // memory faster than frames are taken out.
    m_socket->setReadBufferSize(chunkSize);

    m_openTimer = new QTimer(this);
    m_openTimer->setSingleShot(true);
    connect(m_openTimer, &QTimer::timeout, this, [this] { finishOpen(NearbyError::timeout()); });

    m_idleTimer = new QTimer(this);
    m_idleTimer->setSingleShot(true);
    connect(m_idleTimer, &QTimer::timeout, this, [this] {
        if (m_receiveDone)
            finishReceive(NearbyError::timeout());
    });
    m_frameTimer = new QTimer(this);
    m_frameTimer->setSingleShot(true);
    connect(m_frameTimer, &QTimer::timeout, this, [this] {
        if (m_receiveDone)
            finishReceive(NearbyError::timeout());
    });

    connect(m_socket, &QTcpSocket::connected, this, [this] { finishOpen(std::nullopt); });
    connect(m_socket, &QTcpSocket::errorOccurred, this, &NearbyChannel::onError);
    connect(m_socket, &QTcpSocket::disconnected, this, &NearbyChannel::onDisconnected);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &NearbyChannel::onBytesWritten);
    // With no receive waiting, bytes stay in the socket, and its bounded buffer then slows the
    // sender.
    connect(m_socket, &QTcpSocket::readyRead, this, [this] {
        if (m_receiveDone)
            pumpReceive();
    });
}

template <typename F>
void NearbyChannel::post(F &&call)
{
    // Queuing keeps a completion from running inside the call that caused it, so it may start
    // another operation. The channel is the context object: deleting it drops calls still queued.
    QMetaObject::invokeMethod(this, std::forward<F>(call), Qt::QueuedConnection);
}

// --- open --------------------------------------------------------------------

void NearbyChannel::open(int timeoutMs, Completion done)
{
    if (m_closed) {
        post([done] { done(NearbyError::closed()); });
        return;
    }
    // An accepted socket reports success even if the peer has already gone; the next send or
    // receive then reports the loss.
    if (m_accepted || m_socket->state() == QAbstractSocket::ConnectedState) {
        post([done] { done(std::nullopt); });
        return;
    }
    // Stored before connecting, so a signal raised during connectToHost finds the completion.
    m_openDone = std::move(done);
    m_openTimer->start(timeoutMs);
    m_socket->connectToHost(m_host, m_port);
}

void NearbyChannel::finishOpen(std::optional<NearbyFailure> outcome)
{
    if (!m_openDone)
        return;
    m_openTimer->stop();
    Completion done = std::move(m_openDone);
    // A moved-from std::function has no guaranteed state, so it is emptied explicitly; the test
    // above relies on that.
    m_openDone = nullptr;
    post([done, outcome] { done(outcome); });
}

// --- send --------------------------------------------------------------------

void NearbyChannel::send(const NearbyFrame &frame, Completion done)
{
    // Framing comes first, so a frame that cannot be encoded reports that error even on a lost
    // connection, and nothing is written.
    NearbyResult<QByteArray> bytes = NearbyFraming::framed(frame);
    if (!bytes) {
        post([done, failure = bytes.error()] { done(failure); });
        return;
    }
    if (m_closed || m_ended || m_transportError || m_socket->state() != QAbstractSocket::ConnectedState) {
        post([done, failure = lostFailure()] { done(failure); });
        return;
    }
    m_sendDone = std::move(done);
    // Counted before the write, so that bytesWritten has a total to subtract from.
    m_sendRemaining += bytes->size();
    if (m_socket->write(*bytes) != bytes->size())
        finishSend(NearbyFailure::transport(m_socket->errorString()));
}

void NearbyChannel::onBytesWritten(qint64 count)
{
    m_sendRemaining -= count;
    // One frame can be reported in several parts: of 100,000 bytes, a first report of 65,536
    // leaves 34,464 and the send goes on. The socket's own buffer must be empty too. Success says
    // nothing about the peer having read the frame.
    if (m_sendRemaining <= 0 && m_socket->bytesToWrite() == 0) {
        m_sendRemaining = 0;
        finishSend(std::nullopt);
    }
}

void NearbyChannel::finishSend(std::optional<NearbyFailure> outcome)
{
    if (!m_sendDone)
        return;
    Completion done = std::move(m_sendDone);
    m_sendDone = nullptr;
    post([done, outcome] { done(outcome); });
}

// --- receive -----------------------------------------------------------------

void NearbyChannel::receive(FrameCompletion done)
{
    m_receiveDone = std::move(done);
    // Bytes may already be waiting from before this call, and no new readyRead would announce
    // them.
    pumpReceive();
}

void NearbyChannel::pumpReceive()
{
    // The order of checks matters. A whole frame already in the decoder comes first, then bytes in
    // the socket, and only then the peer's close or a transport error, so frames that arrived
    // before the connection ended are still delivered. A local close() comes before the socket is
    // read.
    for (;;) {
        NearbyResult<std::optional<QByteArray>> next = m_decoder.next();
        if (!next) {
            finishReceive(next.error());
            return;
        }
        if (*next) {
            finishReceive(NearbyFraming::decode(**next));
            return;
        }
        if (m_closed) {
            finishReceive(NearbyError::closed());
            return;
        }
        // Only what the frame still needs, at most one chunk: bytes of a
        // frame over the limit are never read.
        const qint64 wanted = std::min(chunkSize, std::max<qint64>(1, m_decoder.missingBytes()));
        // With 100,000 bytes missing, one pass asks for at most 65,536. The lower bound of 1 keeps
        // the loop moving should the decoder report nothing missing.
        if (m_socket->bytesAvailable() > 0) {
            m_decoder.append(m_socket->read(wanted));
            continue;
        }
        if (m_ended) {
            finishReceive(NearbyError::closed());
            return;
        }
        if (m_transportError) {
            finishReceive(NearbyFailure::transport(*m_transportError));
            return;
        }
        // Each deadline runs from its start: bytes that trickle in restart
        // neither.
        if (m_decoder.bufferedBytes() == 0) {
            if (!m_idleTimer->isActive())
                m_idleTimer->start(m_idleReadTimeoutMs);
        } else {
            // The first byte of a frame ends the idle wait, and from here the frame deadline alone
            // applies.
            m_idleTimer->stop();
            if (!m_frameTimer->isActive())
                m_frameTimer->start(m_frameTimeoutMs);
        }
        return;
    }
}

void NearbyChannel::finishReceive(NearbyResult<NearbyFrame> outcome)
{
    // Both timers stop with each receive, so the next one starts with full deadlines.
    m_idleTimer->stop();
    m_frameTimer->stop();
    if (!m_receiveDone)
        return;
    FrameCompletion done = std::move(m_receiveDone);
    m_receiveDone = nullptr;
    post([done, outcome = std::move(outcome)] { done(outcome); });
}

// --- state -------------------------------------------------------------------

void NearbyChannel::onError()
{
    const QAbstractSocket::SocketError error = m_socket->error();
    // A close by the peer is the end of the stream, not a transport failure. Of real errors the
    // first is kept, since later ones tend to be consequences of it.
    if (error == QAbstractSocket::RemoteHostClosedError) {
        m_ended = true;
    } else if (!m_transportError) {
        m_transportError = m_socket->errorString();
    }
    if (m_openDone)
        finishOpen(lostFailure());
    if (m_sendDone)
        finishSend(lostFailure());
    // Pumping instead of failing at once lets buffered frames out first; the recorded state ends
    // the receive when none is left.
    if (m_receiveDone)
        pumpReceive();
}

void NearbyChannel::onDisconnected()
{
    m_ended = true;
    // Does nothing when onError has already finished the send.
    if (m_sendDone)
        finishSend(NearbyFailure(NearbyError::closed()));
    if (m_receiveDone)
        pumpReceive();
}

NearbyFailure NearbyChannel::lostFailure() const
{
    return m_transportError ? NearbyFailure::transport(*m_transportError) : NearbyFailure(NearbyError::closed());
}

void NearbyChannel::close()
{
    if (m_closed)
        return;
    // Set before the abort, which can emit disconnected at once and re-enter this class. The
    // pending completions are taken first too, so they report closed.
    m_closed = true;
    m_openTimer->stop();
    finishOpen(NearbyError::closed());
    finishSend(NearbyFailure(NearbyError::closed()));
    finishReceive(NearbyError::closed());
    // Drops unsent data instead of waiting for it to be written.
    m_socket->abort();
}

QString NearbyChannel::remoteHost() const
{
    QHostAddress address = m_socket->peerAddress();
    // Without a peer address, before connecting or after the close, the text stored at
    // construction is used.
    if (address.isNull())
        return withoutZone(m_host);
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    if (isIPv4)
        return QHostAddress(ipv4).toString();
    return withoutZone(address.toString());
}

} // namespace mirvane
