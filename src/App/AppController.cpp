#include "App/AppController.h"

#include "App/FloatingPanelController.h"
#include "App/SupportDirectory.h"
#include "Models/KeyShortcut.h"
#include "Platform/KeyInjector.h"
#include "Services/AppState/AppSettings.h"
#include "Services/AppState/Keychain.h"
#include "Services/AppState/Notifier.h"
#include "Services/AppState/PermissionStatus.h"
#include "Services/Capture/LinkPreviewService.h"
#include "Services/Capture/LinkSnapshotter.h"
#include "Services/Capture/PasteboardMonitor.h"
#include "Services/Capture/ShortLinkExpander.h"
#include "Services/Capture/SourceResolver.h"
#include "Services/History/HistoryPersistence.h"
#include "Services/History/HistoryStore.h"
#include "Services/History/PinnedSecrets.h"
#include "Services/Paste/AutoPaster.h"
#include "Services/Paste/CommandSwitchController.h"
#include "Services/Paste/HotKeyManager.h"
#include "Services/Team/APIClient.h"
#include "Views/Markup/MarkupWindowController.h"
#include "Views/Settings/SettingsView.h"
#include "Views/Update/UpdateView.h"
#include "Views/Welcome/AboutView.h"
#include "Views/Welcome/OnboardingView.h"
#include "Views/Welcome/SplashView.h"

#include <QDir>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace mirvane {

namespace {
constexpr int kPurgeIntervalMs = 30'000;
constexpr int kSwitcherRetryMs = 2'000;
constexpr int kSwitcherRetryMaxMs = 64'000;
constexpr double kSplashSeconds = 2.2;
// How long the quit waits for a copy still being read; a read that takes
// longer (an owner slow to answer) is not recorded.
constexpr int kQuitReadWaitMs = 500;
} // namespace

AppController::AppController(AppEnvironment environment, QObject *parent)
    : QObject(parent)
    , m_env(std::move(environment))
    , m_clock(m_env.clock)
{
    // 1. Window owners, no windows yet.
    m_splash = std::make_unique<SplashWindowController>();
    m_permissionStatus = std::make_unique<PermissionStatus>(m_env.platform.permissions);
    // The welcome window names the panel shortcut as it is set at each show.
    m_onboarding = std::make_unique<OnboardingWindowController>(*m_permissionStatus,
        [this] { return m_settings ? m_settings->panelShortcut().displayString() : QString(); });
    m_markup = std::make_unique<MarkupWindowController>();
    connect(this, &AppController::settingsRequested, this, &AppController::showSettings);
    // 2. Settings.
    m_settings = std::make_unique<AppSettings>(m_env.defaults);
    // The keyring, for the keys of nearby and team sharing.
    m_keychain = std::make_unique<Keychain>(m_env.platform.secrets);
    // 3. The web API client, under the base the settings name.
    m_api = std::make_unique<APIClient>(APIClient::baseURLFrom(m_env.defaults), *m_keychain);
    // 4. The support folder, resolved once for everyone who needs it.
    m_supportFolder = supportDirectory(m_env.dataHome);
    // 5. The history: reads history.json in the background, so capture runs
    // from the start; the limit applies once the clips are in.
    AppSettings *settings = m_settings.get();
    m_store = std::make_unique<HistoryStore>(HistoryStore::InBackground(), HistoryPersistence(m_supportFolder),
                                             [settings] {
                                                 return HistoryStore::Limit(settings->historyLimit(),
                                                                            settings->isHistoryLimitChosen());
                                             },
                                             m_clock);
    // Pinned secrets, kept in the keyring instead of the history file.
    m_pinnedSecrets = std::make_unique<PinnedSecrets>(*m_store, *m_keychain,
                                                      [this](const QString &line) { writeLog(line); });
    // 6. Capture.
    m_sourceResolver = std::make_unique<SourceResolver>(m_env.platform.sourcePages);
    m_monitor = std::make_unique<PasteboardMonitor>(m_env.platform.clipboard, *m_store, *m_settings,
                                                    m_env.platform.desktop, *m_sourceResolver, m_clock);
    // 7. The last external application, for pastes from the panel.
    m_autoPaster = std::make_unique<AutoPaster>(m_env.platform.desktop, m_env.platform.keys);
    // 8. Link previews: an empty queue, not running.
    m_snapshotter = std::make_unique<LinkSnapshotter>(m_env.platform.snapshots);
    m_linkPreviews = std::make_unique<LinkPreviewService>(*m_store, *m_snapshotter);
    // 9.-12. Team, boards, updater, nearby.
    m_team = std::make_unique<TeamService>(*m_api, *m_store, *m_settings, *m_keychain);
    m_boards = std::make_unique<BoardStore>(m_supportFolder);
    UpdaterEnvironment updates = UpdaterEnvironment::system();
    updates.log = [this](const QString &line) { writeLog(line); };
    m_updater = std::make_unique<Updater>(*m_api, *m_settings, std::move(updates));
    NearbyService::Options nearby;
    if (!m_supportFolder.isEmpty())
        nearby.replayFile = QDir(m_supportFolder).filePath(QStringLiteral("nearby-nonces"));
    m_nearby = std::make_unique<NearbyService>(m_env.defaults, *m_keychain, nearby);

    m_notifier = std::make_unique<Notifier>(m_env.platform.notifications);
    connect(m_store.get(), &HistoryStore::storageFailed, this, &AppController::reportStorageProblem);
    m_expander = std::make_unique<ShortLinkExpander>();
}

AppController::~AppController()
{
    // The windows read the settings and services below: they go first.
    delete m_settingsView;
    delete m_about;
    delete m_updateView;
}

QString AppController::supportDirectory(const QString &dataHome)
{
    return SupportDirectory::resolve(dataHome);
}

void AppController::writeLog(const QString &line) const
{
    if (m_env.log) {
        m_env.log(line);
        return;
    }
    // The line is data, never a format.
    std::fputs(line.toUtf8().append('\n').constData(), stderr);
}

CopySource AppController::ownSource(const QString &appName) const
{
    CopySource source;
    source.appName = appName;
    source.bundleID = m_env.platform.desktop.ownApplicationID();
    return source;
}

void AppController::reportStorageProblem(const QString &reason)
{
    const QString text = QStringLiteral("Mirvane can't save its history: %1").arg(reason);
    writeLog(text);
    m_notifier->post(QStringLiteral("Mirvane"), text);
}

void AppController::start()
{
    if (m_started)
        return;
    m_started = true;
    QPointer<AppController> self(this);

    // 1. The panel: no window until its first show.
    if (m_env.makePanel)
        m_panel = m_env.makePanel();
    if (m_panel)
        m_panel->setKeepOnTop(m_settings->keepPanelOnTop());

    // Once the history is read: a file that could not be used leaves the
    // user an empty history, and they should know why; previews still
    // pending from the last run are taken up under the same rules as a new
    // link (previews turned on, and a public host).
    const auto historyLoaded = [this] {
        if (!m_store->loadProblem().isEmpty())
            reportStorageProblem(m_store->loadProblem());
        for (const ClipItem &item : m_store->items()) {
            if (item.linkStatus == LinkStatus::pending)
                capturePreview(item);
        }
    };
    if (m_store->isLoading())
        connect(m_store.get(), &HistoryStore::loaded, this, historyLoaded, Qt::SingleShotConnection);

    // 2. Capture.
    m_monitor->secretExpiryMinutes = [self]() -> std::optional<int> {
        return self ? self->secretExpiryMinutes() : std::nullopt;
    };
    m_monitor->onNewItem = [self](const ClipItem &item) {
        if (self)
            self->handleNewItem(item);
    };
    m_monitor->start();
    // The pinned secrets of earlier runs come back when the keyring answers.
    m_pinnedSecrets->start();

    // 3. The history read before start() (tests build it so) is complete now.
    if (!m_store->isLoading())
        historyLoaded();

    // 4. Global shortcuts.
    applyShortcuts();

    // 5. The hold-Ctrl+V switcher.
    CommandSwitchController::Dependencies deps{
        m_env.platform.keyboard,
        [self] { return self ? self->m_store->active(self->m_settings->activeCount()) : QList<ClipItem>(); },
        // Without synthetic keys a Ctrl+V taken over could never be handed
        // back, so the paste key stays the application's own.
        [self] { return self && self->m_settings->replaceCommandV() && KeySynth::isTrusted(self->m_env.platform.keys); },
        [self](const ClipItem &item) {
            if (self)
                self->paste(item, PasteOrigin::switcher);
        },
        [self] { return self && self->m_env.platform.keys.claimSyntheticPaste(); },
        [self] {
            if (self)
                KeySynth::postCommandV(self->m_env.platform.keys);
        },
        m_env.makeSwitcherPanel,
    };
    m_switcher = std::make_unique<CommandSwitchController>(std::move(deps));
    connect(m_settings.get(), &AppSettings::replaceCommandVChanged, this, [this] { m_switcher->settingChanged(); });
    // Turning previews off also stops the ones still waiting.
    connect(m_settings.get(), &AppSettings::captureLinkPreviewsChanged, this, [this] {
        if (!m_settings->captureLinkPreviews())
            m_linkPreviews->dropQueued();
    });
    if (!m_switcher->start())
        writeLog(QStringLiteral("Mirvane: switcher inactive until the keyboard can be watched (it needs an X11 session)."));

    // 6. Team sharing.
    m_team->onReceived = [self](const ClipItem &item) {
        if (self)
            self->notifyReceived(item);
    };
    QTimer::singleShot(0, this, [this] { m_team->restart(); });

    // 7. Updates.
    m_updater->onUpdateFound = [self](const UpdateDTO &) {
        if (self)
            self->showUpdate();
    };
    m_updater->startAutomaticChecks();

    // 8. Nearby sharing.
    m_nearby->onReceive = [self](const NearbyPayload &payload, const NearbyPeer &peer) {
        if (self)
            self->receiveNearby(payload, peer);
    };
    m_nearbyWindow = std::make_unique<NearbyWindowController>(*m_nearby, [self](const NearbyPeer &peer) {
        if (self)
            self->sendClipboardNearby(peer);
    });
    if (m_nearby->isEnabled())
        m_nearby->start();

    // 9. Maintenance.
    startMaintenance();

    // 10. Splash, then onboarding when needed.
    if (m_settings->showSplash()) {
        m_splash->show(kSplashSeconds, this, [self] {
            if (self)
                self->showOnboardingIfNeeded();
        });
    } else {
        showOnboardingIfNeeded();
    }
}

void AppController::willTerminate()
{
    // A copy read just before the quit is in the history written now.
    m_env.platform.clipboard.completeReads(kQuitReadWaitMs);
    m_store->flush();
    m_nearby->stop();
}

void AppController::startMaintenance()
{
    m_maintenanceTimer = new QTimer(this);
    m_maintenanceTimer->setInterval(kPurgeIntervalMs);
    connect(m_maintenanceTimer, &QTimer::timeout, this, [this] { m_store->purgeExpired(m_clock.now()); });
    // It runs only while some clip can expire: an idle program without one sleeps.
    const auto follow = [this] {
        const QList<ClipItem> &items = m_store->items();
        const bool expiring = std::any_of(items.cbegin(), items.cend(),
                                          [](const ClipItem &item) { return item.expiresAt && !item.isPinned; });
        if (!expiring)
            m_maintenanceTimer->stop();
        else if (!m_maintenanceTimer->isActive())
            m_maintenanceTimer->start();
    };
    connect(m_store.get(), &HistoryStore::itemsChanged, m_maintenanceTimer, follow);
    follow();

    m_switcherRetryTimer = new QTimer(this);
    m_switcherRetryTimer->setInterval(kSwitcherRetryMs);
    connect(m_switcherRetryTimer, &QTimer::timeout, this, &AppController::retrySwitcher);
    m_switcherRetryTimer->start();
}

void AppController::retrySwitcher()
{
    if (!m_switcher)
        return;
    if (!m_switcher->isRunning() && m_switcher->start())
        writeLog(QStringLiteral("Mirvane: switcher started."));
    if (!m_switcherRetryTimer)
        return;
    // Once the switcher runs it keeps running: the retry would only wake the program up.
    if (m_switcher->isRunning()) {
        m_switcherRetryTimer->stop();
        return;
    }
    // A session where it cannot run yet is asked less and less often.
    m_switcherRetryTimer->setInterval(std::min(m_switcherRetryTimer->interval() * 2, kSwitcherRetryMaxMs));
}

void AppController::applyShortcuts()
{
    QPointer<AppController> self(this);
    const KeyShortcut panelShortcut = m_settings->panelShortcut();
    auto panel = std::make_unique<HotKeyManager>(m_env.platform.hotKeys, [self] {
        if (self)
            self->togglePanel();
    });
    if (!panel->registerKey(panelShortcut))
        writeLog(HotKeyManager::registrationFailureLine(panelShortcut));
    if (m_panelHotKey)
        m_panelHotKey->unregister();
    m_panelHotKey = std::move(panel);

    auto capture = std::make_unique<HotKeyManager>(m_env.platform.hotKeys, [self] {
        if (self)
            self->captureAndMarkUp();
    });
    capture->registerKey(m_settings->captureShortcut());
    if (m_captureHotKey)
        m_captureHotKey->unregister();
    m_captureHotKey = std::move(capture);
}

} // namespace mirvane
