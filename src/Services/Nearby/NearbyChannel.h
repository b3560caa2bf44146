#pragma once

#include "Services/Nearby/NearbyRecords.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QTcpSocket;
class QTimer;

namespace mirvane {

// One TCP connection between two nearby devices carrying length-prefixed
// JSON frames both ways. A session owns one channel from its open to its
// close; a channel is never reused. Main thread only: the operations return
// at once and report through their completion, always later from the event
// loop, exactly once. One operation of each kind at a time.
//
// Besides the open time-out, a receive fails with NearbyError::timeout when
// no frame begins within the idle read time-out, or when a frame that has
// begun is not whole within the frame time-out. Neither restarts with each
// byte, so a peer that trickles cannot hold a session (and the memory of a
// half-sent frame) for ever. No operation closes the channel by itself; the
// owner calls close().
class NearbyChannel : public QObject {
    Q_OBJECT

public:
    static constexpr quint16 fallbackPort = 47822;
    static constexpr qint64 chunkSize = 65536;
    // Longer than the 120-second prompts the other side may be waiting on.
    static constexpr int defaultIdleReadTimeoutMs = 180'000;
    // Time for one frame from its first byte to its last: the largest frame
    // (16 MiB) at a slow wireless rate.
    static constexpr int defaultFrameTimeoutMs = 60'000;

    using Completion = std::function<void(std::optional<NearbyFailure>)>;
    using FrameCompletion = std::function<void(NearbyResult<NearbyFrame>)>;

    // A connection taken from the listener; the channel owns the socket.
    explicit NearbyChannel(QTcpSocket *accepted, QObject *parent = nullptr);
    // Towards a device, by address or name; port 0 stands for 47822.
    NearbyChannel(const QString &host, quint16 port, QObject *parent = nullptr);
    ~NearbyChannel() override;

    // Connects (an accepted connection is ready at once). Fails with the
    // transport error, NearbyError::timeout after timeoutMs, or
    // NearbyError::closed when closed meanwhile.
    void open(int timeoutMs, Completion done);
    // Ends once the whole framed message has been handed to the system.
    // A frame over the 16 MiB limit fails with tooLarge and sends nothing.
    void send(const NearbyFrame &frame, Completion done);
    // The next frame, or tooLarge (declared length over the limit, refused
    // before its body is read), the JSON reader's error, the transport
    // error, closed (the other side closed its end) or timeout (idle).
    void receive(FrameCompletion done);
    // Closes the connection; any state, any number of times.
    void close();

    // The remote address as text: dotted IPv4 (also for IPv4-mapped IPv6),
    // IPv6 without a zone suffix, or the host name given.
    QString remoteHost() const;

    void setIdleReadTimeout(int ms) { m_idleReadTimeoutMs = ms; }
    void setFrameTimeout(int ms) { m_frameTimeoutMs = ms; }

private:
    void connectSignals();
    void finishOpen(std::optional<NearbyFailure> outcome);
    void finishSend(std::optional<NearbyFailure> outcome);
    void finishReceive(NearbyResult<NearbyFrame> outcome);
    void pumpReceive();
    void onBytesWritten(qint64 count);
    void onError();
    void onDisconnected();
    // Why the connection can no longer carry data: the first socket error, or
    // else its close.
    NearbyFailure lostFailure() const;
    template <typename F>
    void post(F &&call);

    QTcpSocket *m_socket = nullptr;
    QString m_host;
    quint16 m_port = 0;
    bool m_accepted = false;
    bool m_closed = false;
    bool m_ended = false;                    // the other side closed its end
    std::optional<QString> m_transportError; // the first socket error

    NearbyFrameDecoder m_decoder;
    int m_idleReadTimeoutMs = defaultIdleReadTimeoutMs;
    int m_frameTimeoutMs = defaultFrameTimeoutMs;
    QTimer *m_openTimer = nullptr;
    QTimer *m_idleTimer = nullptr; // no frame has begun yet
    QTimer *m_frameTimer = nullptr; // a frame has begun and is not whole yet

    Completion m_openDone;
    Completion m_sendDone;
    qint64 m_sendRemaining = 0;
    FrameCompletion m_receiveDone;
};

} // namespace mirvane
