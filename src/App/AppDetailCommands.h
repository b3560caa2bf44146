#pragma once

#include "Views/Detail/DetailPaneModel.h"

namespace mirvane {

class AppController;

// The detail pane's commands on the running program: the controller's
// store, commands, team and nearby state, and the desktop's handlers.
class AppDetailCommands final : public DetailCommands {
public:
    explicit AppDetailCommands(AppController &app) : m_app(app) {}

    HistoryStore &store() override;
    bool maskSecrets() const override;
    void paste(const ClipItem &item) override;
    void copy(const ClipItem &item) override;
    void pasteText(const QString &text) override;
    void copyText(const QString &text) override;
    void saveText(const QString &text, const ClipItem &basedOn) override;
    void copyPaths(const ClipItem &item) override;
    void markUp(const ClipItem &item) override;
    void refreshLink(const ClipItem &item) override;
    void share(const ClipItem &item, const QList<int> &roleIDs, const QList<int> &recipientIDs, bool burn,
               std::function<void(std::optional<QString>)> done) override;
    void sendNearby(const ClipItem &item, const NearbyPeer &peer) override;
    std::optional<TeamDTO> team() const override;
    QList<NearbyPeer> nearbyPeers() const override;
    void open(const QUrl &url) override;
    void reveal(const QList<QUrl> &files) override;
    bool keepsPinnedSecrets() const override;

    // Selects the files in the desktop's file manager
    // (org.freedesktop.FileManager1.ShowItems); without one, opens the
    // folder of the first file.
    static void revealInFileManager(const QList<QUrl> &files);

private:
    AppController &m_app;
};

} // namespace mirvane
