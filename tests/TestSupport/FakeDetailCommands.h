/*
 * Takes the place of the detail pane's commands in a test. An action appends one line to `calls`,
 * a word for the command followed by its arguments, so a test can compare what was asked and in
 * which order; the queries answer from public fields the test may change at any time. Nothing is
 * pasted, opened or sent, and share() also keeps its callback for the test to run.
 */
#pragma once

#include "Views/Detail/DetailPaneModel.h"

#include <QStringList>

namespace mirvane::testsupport {

// Records every command the pane gives; the team, peers and masking are set by the test.
class FakeDetailCommands final : public DetailCommands {
public:
    explicit FakeDetailCommands(HistoryStore &store) : m_store(store) {}

    HistoryStore &store() override { return m_store; }
    bool maskSecrets() const override { return mask; }
    void paste(const ClipItem &item) override { calls << QStringLiteral("paste ") + item.id.toString(); }
    void copy(const ClipItem &item) override { calls << QStringLiteral("copy ") + item.id.toString(); }
    void pasteText(const QString &text) override { calls << QStringLiteral("pasteText ") + text; }
    void copyText(const QString &text) override { calls << QStringLiteral("copyText ") + text; }
    void saveText(const QString &text, const ClipItem &basedOn) override
    {
        calls << QStringLiteral("saveText ") + text + QStringLiteral(" from ") + basedOn.id.toString();
    }
    void copyPaths(const ClipItem &item) override { calls << QStringLiteral("copyPaths ") + item.id.toString(); }
    void markUp(const ClipItem &item) override { calls << QStringLiteral("markUp ") + item.id.toString(); }
    void refreshLink(const ClipItem &item) override { calls << QStringLiteral("refreshLink ") + item.id.toString(); }
    void share(const ClipItem &, const QList<int> &roles, const QList<int> &members, bool burn,
               std::function<void(std::optional<QString>)> done) override
    {
        // Only the numbers of roles and members are recorded, not which ones: two roles, no
        // members and burn set give "share 2 0 1".
        calls << QStringLiteral("share %1 %2 %3").arg(roles.size()).arg(members.size()).arg(burn);
        // The callback is not called here, so the share stays unfinished until the test calls it,
        // with or without a string.
        pendingShares << std::move(done);
    }
    void sendNearby(const ClipItem &, const NearbyPeer &peer) override { calls << QStringLiteral("nearby ") + peer.id; }
    std::optional<TeamDTO> team() const override { return teamSnapshot; }
    QList<NearbyPeer> nearbyPeers() const override { return peers; }
    // Fully encoded, so a space in the path is recorded as %20.
    void open(const QUrl &url) override { calls << QStringLiteral("open ") + url.toString(QUrl::FullyEncoded); }
    void reveal(const QList<QUrl> &files) override
    {
        // Folders are left out: /tmp/a.txt and /tmp/b.txt give "reveal a.txt,b.txt".
        QStringList names;
        for (const QUrl &file : files)
            names << file.fileName();
        calls << QStringLiteral("reveal ") + names.join(u',');
    }

    bool keepsPinnedSecrets() const override { return keyring; }

    bool mask = true;
    // A keyring keeps pinned secrets across quits.
    bool keyring = true;
    // Empty unless the test sets it, which the pane sees as having no team.
    std::optional<TeamDTO> teamSnapshot;
    QList<NearbyPeer> peers;
    QStringList calls;
    // In the order of the share() calls; an entry stays in the list after the test has run it.
    QList<std::function<void(std::optional<QString>)>> pendingShares;

private:
    // Held by reference, so the test's store must outlive this object.
    HistoryStore &m_store;
};

} // namespace mirvane::testsupport
