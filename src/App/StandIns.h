#pragma once

// Small stand-ins for services whose real versions come with later work:
// the panel, team sharing, the updater and the auxiliary windows. Each keeps
// the signatures the controller
// calls, so start-up runs every step in order; each is replaced by its real
// service when that lands.

#include "Models/ClipItem.h"
#include "Models/Snippet.h"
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
    const QList<Board> &boards() const { return m_boards; }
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
    QList<Board> m_boards;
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

} // namespace mirvane
