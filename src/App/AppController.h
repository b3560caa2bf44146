#pragma once

#include "Models/ClipItem.h"
#include "Models/PasteMode.h"
#include "Services/Boards/BoardStore.h"
#include "Services/Nearby/NearbyService.h"
#include "Services/Team/TeamService.h"
#include "Services/Update/Updater.h"
#include "Support/Timestamp.h"
#include "Views/Nearby/NearbyWindow.h"
#include "Views/Settings/SettingsModels.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QSettings;
class QTimer;

namespace mirvane {

class APIClient;
class AppSettings;
class AutoPaster;
class Clipboard;
class CommandSwitchController;
class DesktopSession;
class FloatingPanelController;
class GlobalHotKeys;
class HistoryStore;
class HotKeyManager;
class KeyInjector;
class Keychain;
class KeyboardInterceptor;
class LinkPreviewService;
class LinkSnapshotter;
class MarkupWindowController;
class NotificationSink;
class Notifier;
class PageSnapshotter;
class PasteboardMonitor;
class PermissionStatus;
class AboutView;
class OnboardingWindowController;
class SettingsView;
class SplashWindowController;
class PermissionProbe;
class PinnedSecrets;
class SecretBackend;
class ShortLinkExpander;
class SourcePageResolver;
class SourceResolver;
class SwitcherModel;
class SwitcherOverlay;
class UpdateView;

// Where a paste was started: the history panel (the target is the last
// application used before it; honours the auto-paste setting) or the
// hold-Ctrl+V switcher (the target is the application in front).
enum class PasteOrigin { panel, switcher };

// The desktop services the controller works through: the real X11 / D-Bus
// ones in the program, in-memory fakes in tests.
struct AppPlatform {
    Clipboard &clipboard;
    DesktopSession &desktop;
    KeyInjector &keys;
    SourcePageResolver &sourcePages;
    GlobalHotKeys &hotKeys;
    KeyboardInterceptor &keyboard;
    PermissionProbe &permissions;
    NotificationSink &notifications;
    PageSnapshotter &snapshots;
    SecretBackend &secrets;
};

struct AppEnvironment {
    AppPlatform platform;
    QSettings &defaults;              // the user's settings
    QString dataHome;                 // the support folder lives below it
    const Clock &clock = SystemClock::instance();
    // Builds the switcher's overlay window; none in tests without widgets.
    std::function<std::unique_ptr<SwitcherOverlay>(SwitcherModel &)> makeSwitcherPanel = {};
    // Builds the history panel; none in tests without widgets.
    std::function<std::unique_ptr<FloatingPanelController>()> makePanel = {};
    // Receives the program's log lines, exact texts.
    std::function<void(const QString &)> log = {};
    // Delays of the synthetic paste; tests shorten them.
    int switcherPasteDelayMs = 50;
};

// The composition root: builds every long-lived service in a fixed order,
// keeps them for the life of the process, wires their callbacks, and offers
// the app-wide commands the tray, the panel and the shortcuts call.
class AppController : public QObject {
    Q_OBJECT

public:
    explicit AppController(AppEnvironment environment, QObject *parent = nullptr);
    ~AppController() override;

    // <data home>/Mirvane, copying an earlier release's folder into place first.
    static QString supportDirectory(const QString &dataHome);

    void start();
    void willTerminate();
    void applyShortcuts();
    // While a shortcut is recorded the program's own global shortcuts are
    // released; resuming registers them again from the settings.
    void suspendHotKeys();
    void resumeHotKeys();
    bool isPanelShortcutRegistered() const;
    bool isCaptureShortcutRegistered() const;
    void showOnboarding();

    // --- paste and copy ---
    void paste(const ClipItem &item, PasteOrigin origin);
    void pasteText(const QString &text);
    void copy(const ClipItem &item);
    void copyText(const QString &text);
    void copyPaths(const ClipItem &item);

    // --- clips and links ---
    std::optional<ClipItem> saveText(const QString &text, const std::optional<ClipItem> &basedOn);
    void addLinkManually(const QString &text);
    void refreshLink(const ClipItem &item);

    // --- markup, sharing, updates ---
    void markUp(const ClipItem &item);
    void captureAndMarkUp();
    void sendNearby(const ClipItem &item, const NearbyPeer &peer);
    void showNearby();
    void share(const ClipItem &item, const QList<int> &roleIDs, const QList<int> &recipientIDs, bool burn,
               const std::function<void(std::optional<QString>)> &done);
    void checkForUpdates();

    // --- panel and windows ---
    void showPanel();
    void hidePanel();
    void togglePanel();
    void refreshPanelLevel();
    void showAbout();
    void showSettings();
    // What the Settings window calls and reads.
    SettingsCommands settingsCommands();
    void showUpdate();

    // --- policies ---
    bool maskSecrets() const;
    std::optional<int> secretExpiryMinutes() const;

    // Writes one line to the program's log (stderr unless the environment
    // takes the lines); the line is an exact text.
    void writeLog(const QString &line) const;

    // --- services, for the views ---
    AppSettings &settings() const { return *m_settings; }
    Keychain &keychain() const { return *m_keychain; }
    APIClient &api() const { return *m_api; }
    HistoryStore &store() const { return *m_store; }
    PinnedSecrets &pinnedSecrets() const { return *m_pinnedSecrets; }
    BoardStore &boards() const { return *m_boards; }
    PasteboardMonitor &monitor() const { return *m_monitor; }
    AutoPaster &autoPaster() const { return *m_autoPaster; }
    TeamService &team() const { return *m_team; }
    NearbyService &nearby() const { return *m_nearby; }
    Updater &updater() const { return *m_updater; }
    CommandSwitchController *switcher() const { return m_switcher.get(); }
    HotKeyManager *panelHotKey() const { return m_panelHotKey.get(); }
    MarkupWindowController &markup() const { return *m_markup; }
    const QString &supportFolder() const { return m_supportFolder; }

Q_SIGNALS:
    // Asked to open the settings window (the tray does it).
    void settingsRequested();

private:
    // Tells the user, through a desktop notification, that the history is not being saved.
    void reportStorageProblem(const QString &reason);
    void performPaste(const ClipItem &item, PasteOrigin origin);
    // Runs `use` at once, or for a received one-time clip after the server consumed it.
    void useClip(const ClipItem &item, const std::function<void()> &use);
    void handleNewItem(const ClipItem &item);
    void capturePreview(const ClipItem &item);
    void saveMarkup(const QByteArray &png, const std::optional<QString> &note, const QStringList &baseTags);
    void sendClipboardNearby(const NearbyPeer &peer);
    void receiveNearby(const NearbyPayload &payload, const NearbyPeer &peer);
    void notifyReceived(const ClipItem &item);
    void startMaintenance();
    void showOnboardingIfNeeded();
    void finishOnboarding();
    void retrySwitcher();
    CopySource ownSource(const QString &appName) const;

    AppEnvironment m_env;
    const Clock &m_clock;

    // Construction order.
    std::unique_ptr<PermissionStatus> m_permissionStatus;
    std::unique_ptr<SplashWindowController> m_splash;
    std::unique_ptr<OnboardingWindowController> m_onboarding;
    std::unique_ptr<MarkupWindowController> m_markup;
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<Keychain> m_keychain;
    std::unique_ptr<APIClient> m_api;
    QString m_supportFolder;
    std::unique_ptr<HistoryStore> m_store;
    std::unique_ptr<PinnedSecrets> m_pinnedSecrets;
    std::unique_ptr<SourceResolver> m_sourceResolver;
    std::unique_ptr<PasteboardMonitor> m_monitor;
    std::unique_ptr<AutoPaster> m_autoPaster;
    std::unique_ptr<LinkSnapshotter> m_snapshotter;
    std::unique_ptr<LinkPreviewService> m_linkPreviews;
    std::unique_ptr<TeamService> m_team;
    std::unique_ptr<BoardStore> m_boards;
    std::unique_ptr<Updater> m_updater;
    std::unique_ptr<NearbyService> m_nearby;
    std::unique_ptr<Notifier> m_notifier;
    std::unique_ptr<ShortLinkExpander> m_expander;

    // Set by start() and applyShortcuts().
    std::unique_ptr<HotKeyManager> m_panelHotKey;
    std::unique_ptr<HotKeyManager> m_captureHotKey;
    std::unique_ptr<FloatingPanelController> m_panel;
    std::unique_ptr<CommandSwitchController> m_switcher;
    std::unique_ptr<NearbyWindowController> m_nearbyWindow;
    QTimer *m_maintenanceTimer = nullptr;
    QTimer *m_switcherRetryTimer = nullptr;
    bool m_started = false;
    QPointer<AboutView> m_about;
    QPointer<SettingsView> m_settingsView;
    QPointer<UpdateView> m_updateView;
};

} // namespace mirvane
