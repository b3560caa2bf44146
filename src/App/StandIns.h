#pragma once

// Small stand-ins for services whose real versions come with later work:
// the panel, team sharing, the updater, nearby sharing, capture and
// markup, and the auxiliary windows. Each keeps the signatures the controller
// calls, so start-up runs every step in order; each is replaced by its real
// service when that lands.

#include "Models/ClipItem.h"
#include "Services/Nearby/NearbyPeers.h"
#include "Services/Nearby/NearbyRecords.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace mirvane {

class AppSettings;
class HistoryStore;

// --- nearby sharing ---------------------------------------------------------

class NearbyService : public QObject {
    Q_OBJECT
public:
    explicit NearbyService(QObject *parent = nullptr) : QObject(parent) {}
    bool isEnabled() const { return false; }
    void start() { lastError.reset(); }
    void stop() {}
    // Calls done with nothing on success, else the failure's user text.
    void send(const NearbyPayload &, const NearbyPeer &, const std::function<void(std::optional<QString>)> &done)
    {
        done(QStringLiteral("Nearby sharing is off."));
    }

    std::optional<QString> lastError;
    std::function<void(const NearbyPayload &, const NearbyPeer &)> onReceive;
};

class NearbyWindowController {
public:
    NearbyWindowController(NearbyService &, std::function<void(const NearbyPeer &)> onSend)
        : m_onSend(std::move(onSend))
    {
    }
    void show() {}

private:
    std::function<void(const NearbyPeer &)> m_onSend;
};

// --- team sharing -----------------------------------------------------------

struct SecretPolicyDTO {
    bool enabled = false;
    bool maskPreviews = false;
    int expireMinutes = 0;
    bool blockShare = false;
};

struct PolicyDTO {
    SecretPolicyDTO secretGuard;
};

class TeamService : public QObject {
    Q_OBJECT
public:
    explicit TeamService(QObject *parent = nullptr) : QObject(parent) {}
    bool isSyncing() const { return false; }
    void syncNow() {}
    void restart() {}
    const std::optional<PolicyDTO> &policy() const { return m_policy; }
    // Without a team no one-time clip can arrive; every clip may be pasted.
    void consumeBurn(const ClipItem &, const std::function<void(bool)> &done) { done(true); }
    void share(const ClipItem &, const QList<int> &, const QList<int> &, bool,
               const std::function<void(std::optional<QString>)> &done)
    {
        done(QStringLiteral("You are not in a team."));
    }

    std::optional<QString> lastError;
    std::function<void(const ClipItem &)> onReceived;

private:
    std::optional<PolicyDTO> m_policy;
};

// --- updates --------------------------------------------------------

class Updater {
public:
    void startAutomaticChecks() {}
    void check(bool /*userInitiated*/) {}
    std::function<void()> onUpdateFound;
};

// --- windows ----------------------------------------------------------------

class WindowPresenter {
public:
    void present(const QString & /*id*/) {}
};

class MarkupWindowController {
public:
    using OnSave = std::function<void(const QByteArray &png, const std::optional<QString> &note)>;
    void captureAndOpen(const OnSave &) {}
    void open(const QImage &, const QString & /*title*/, const OnSave &) {}
};

} // namespace mirvane
