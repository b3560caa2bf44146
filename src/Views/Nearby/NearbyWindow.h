#pragma once

#include "Services/Nearby/NearbyService.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace mirvane {

// The Nearby panel: the on/off switch, this device's name, the devices heard
// on the network (pair or send), the paired devices (unpair), the last
// failure, and over it the card of a pending prompt. It reads the service
// on every change and keeps no copy of its state.
class NearbyPanel : public QWidget {
    Q_OBJECT

public:
    NearbyPanel(NearbyService &service, std::function<void(const NearbyPeer &)> onSend, QWidget *parent = nullptr);

    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuildLists();
    void rebuildPrompt();
    void pair(const NearbyPeer &peer);
    QWidget *peerRow(const NearbyPeer &peer);
    QWidget *pairedRow(const NearbyPeer &peer);
    QWidget *emptyState(const QString &text);
    QWidget *pairingCard(const NearbyPairingPrompt &prompt);
    QWidget *incomingCard(const NearbyIncomingPrompt &prompt);

    NearbyService &m_service;
    std::function<void(const NearbyPeer &)> m_onSend;
    std::optional<QString> m_busyPeerID;

    QCheckBox *m_enabled = nullptr;
    QLineEdit *m_name = nullptr;
    QWidget *m_errorRow = nullptr;
    QLabel *m_errorText = nullptr;
    QVBoxLayout *m_lists = nullptr;
    QCheckBox *m_autoAccept = nullptr;
    QWidget *m_overlay = nullptr;
    QString m_shownPromptKey;
};

// The symbol of a device's platform: "laptopcomputer" for "mac", "pc" for
// "windows", "desktopcomputer" for any other word.
QString platformSymbol(const NearbyPeer &peer);

// Owns the Nearby window: made on first show, then kept for the run; it
// comes forward above other windows while a prompt waits for an answer.
class NearbyWindowController {
public:
    NearbyWindowController(NearbyService &service, std::function<void(const NearbyPeer &)> onSend);
    ~NearbyWindowController();

    void show();
    void presentPromptsIfNeeded();
    QWidget *window() const { return m_window; }
    // Whether the window is held above other windows (while a prompt waits).
    bool isKeptAbove() const;

private:
    void setKeptAbove(bool above);

    NearbyService &m_service;
    std::function<void(const NearbyPeer &)> m_onSend;
    QPointer<NearbyPanel> m_window;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace mirvane
