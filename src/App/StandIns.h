#pragma once

// Small stand-ins for services whose real versions come with later work:
// the panel and team sharing. Each keeps
// the signatures the controller
// calls, so start-up runs every step in order; each is replaced by its real
// service when that lands.

#include "Models/ClipItem.h"
#include "Services/APIRecords.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace mirvane {

class AppSettings;
class HistoryStore;

// --- team sharing -----------------------------------------------------------

class TeamService : public QObject {
    Q_OBJECT
public:
    explicit TeamService(QObject *parent = nullptr) : QObject(parent) {}
    bool isSyncing() const { return false; }
    void syncNow() {}
    void restart() {}
    const std::optional<PolicyDTO> &policy() const { return m_policy; }
    // The last team snapshot (roles, members); none until a sync fetched one.
    const std::optional<TeamDTO> &team() const { return m_team; }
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
    std::optional<TeamDTO> m_team;
};

} // namespace mirvane
