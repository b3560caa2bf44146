#include "App/AppController.h"

#include "App/FloatingPanelController.h"
#include "App/SupportDirectory.h"
#include "Models/KeyShortcut.h"
#include "Models/LinkCleaner.h"
#include "Models/LinkTools.h"
#include "Models/SecretDetector.h"
#include "Platform/KeyInjector.h"
#include "Services/AppSettings.h"
#include "Services/AutoPaster.h"
#include "Services/ClipContextMenu.h"
#include "Services/CommandSwitchController.h"
#include "Services/HistoryPersistence.h"
#include "Services/HistoryStore.h"
#include "Services/HotKeyManager.h"
#include "Services/APIClient.h"
#include "Services/Keychain.h"
#include "Services/LinkPreviewService.h"
#include "Services/LinkSnapshotter.h"
#include "Services/Notifier.h"
#include "Services/PasteboardMonitor.h"
#include "Services/PermissionStatus.h"
#include "Services/ShortLinkExpander.h"
#include "Services/SourceResolver.h"
#include "Views/Markup/MarkupWindowController.h"
#include "Views/AboutView.h"
#include "Views/OnboardingView.h"
#include "Views/SettingsView.h"
#include "Views/SplashView.h"
#include "Views/UpdateView.h"

#include <QFile>
#include <QImage>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace mirvane {

namespace {
const QString kOnboardingCompleted = QStringLiteral("onboardingCompleted");
constexpr int kPurgeIntervalMs = 30'000;
constexpr int kSwitcherRetryMs = 2'000;
constexpr double kSplashSeconds = 2.2;
} // namespace

AppController::AppController(AppEnvironment environment, QObject *parent)
    : QObject(parent)
    , m_env(std::move(environment))
    , m_clock(m_env.clock)
{
    // 1. Window owners, no windows yet.
    m_splash = std::make_unique<SplashWindowController>();
    m_permissionStatus = std::make_unique<PermissionStatus>(m_env.platform.permissions);
    m_onboarding = std::make_unique<OnboardingWindowController>(*m_permissionStatus);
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
    // 5. The history: loads history.json and applies the limit.
    AppSettings *settings = m_settings.get();
    m_store = std::make_unique<HistoryStore>(HistoryPersistence(m_supportFolder),
                                             [settings] {
                                                 return HistoryStore::Limit(settings->historyLimit(),
                                                                            settings->isHistoryLimitChosen());
                                             },
                                             m_clock);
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
    m_nearby = std::make_unique<NearbyService>(m_env.defaults, *m_keychain);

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

    // The history file could not be used: the user sees an empty history and
    // should know why.
    if (!m_store->loadProblem().isEmpty())
        reportStorageProblem(m_store->loadProblem());

    // 2. Capture.
    m_monitor->secretExpiryMinutes = [self]() -> std::optional<int> {
        return self ? self->secretExpiryMinutes() : std::nullopt;
    };
    m_monitor->onNewItem = [self](const ClipItem &item) {
        if (self)
            self->handleNewItem(item);
    };
    m_monitor->start();

    // 3. Previews still pending from the last run, under the same rules as a
    // new link: previews turned on, and a public host.
    for (const ClipItem &item : m_store->items()) {
        if (item.linkStatus == LinkStatus::pending)
            capturePreview(item);
    }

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
    m_store->flush();
    m_nearby->stop();
}

void AppController::startMaintenance()
{
    m_maintenanceTimer = new QTimer(this);
    m_maintenanceTimer->setInterval(kPurgeIntervalMs);
    connect(m_maintenanceTimer, &QTimer::timeout, this, [this] { m_store->purgeExpired(m_clock.now()); });
    m_maintenanceTimer->start();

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
    // Once the switcher runs it keeps running: the retry would only wake the program up.
    if (m_switcher->isRunning() && m_switcherRetryTimer)
        m_switcherRetryTimer->stop();
}

void AppController::showOnboardingIfNeeded()
{
    // Nothing in this desktop can grant a missing permission (both come with
    // an X11 session, neither exists under Wayland), so once the user has
    // gone through the window it is not shown again at every start.
    if (m_env.defaults.value(kOnboardingCompleted).toBool())
        return;
    showOnboarding();
}

void AppController::showOnboarding()
{
    QPointer<AppController> self(this);
    m_onboarding->show([self] {
        if (self)
            self->finishOnboarding();
    });
}

void AppController::finishOnboarding()
{
    m_env.defaults.setValue(kOnboardingCompleted, true);
    m_onboarding->close();
    retrySwitcher();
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

// --- paste and copy --------------------------------------------------------

void AppController::paste(const ClipItem &item, PasteOrigin origin)
{
    QPointer<AppController> self(this);
    useClip(item, [self, item, origin] {
        if (self)
            self->performPaste(item, origin);
    });
}

void AppController::useClip(const ClipItem &item, const std::function<void()> &use)
{
    if (!ClipContextMenu::isReceivedOneTime(item)) {
        use();
        return;
    }
    // A received one-time clip is used once the server has consumed it, then leaves the history.
    QPointer<AppController> self(this);
    m_team->consumeBurn(item, [self, item, use](bool consumed) {
        if (!self || !consumed)
            return;
        use();
        self->m_store->dropShared(item.id);
    });
}

void AppController::performPaste(const ClipItem &item, PasteOrigin origin)
{
    if (origin == PasteOrigin::switcher) {
        const auto front = m_env.platform.desktop.frontmostApplication();
        const PasteMode mode = m_settings->pasteMode(front ? front->bundleID : std::nullopt);
        // Nothing is posted when nothing could be written (an image whose file is gone).
        if (!m_monitor->copy(item, mode))
            return;
        if (KeySynth::isTrusted(m_env.platform.keys)) {
            QPointer<AppController> self(this);
            QTimer::singleShot(m_env.switcherPasteDelayMs, this, [self] {
                if (self)
                    KeySynth::postCommandV(self->m_env.platform.keys);
            });
        }
        return;
    }
    const auto &target = m_autoPaster->lastExternalApp();
    const PasteMode mode = m_settings->pasteMode(target ? target->bundleID : std::nullopt);
    const bool written = m_monitor->copy(item, mode);
    hidePanel();
    if (written && m_settings->autoPaste())
        m_autoPaster->paste();
}

void AppController::pasteText(const QString &text)
{
    m_monitor->copy(text);
    hidePanel();
    if (m_settings->autoPaste())
        m_autoPaster->paste();
}

void AppController::copy(const ClipItem &item)
{
    QPointer<AppController> self(this);
    useClip(item, [self, item] {
        if (self)
            self->m_monitor->copy(item, PasteMode::original);
    });
}

void AppController::copyText(const QString &text)
{
    m_monitor->copy(text);
}

void AppController::copyPaths(const ClipItem &item)
{
    m_monitor->copy(item.filePaths.value_or(QStringList()).join(u'\n'));
}

// --- clips and links -------------------------------------------------------

std::optional<ClipItem> AppController::saveText(const QString &text, const std::optional<ClipItem> &basedOn)
{
    // A saved text goes through the secret guard like a copy: a result made
    // from a secret keeps the secret's kind, any other text is checked, and
    // a secret gets a fresh expiry; it is never stored in the clear.
    std::optional<SecretKind> secretKind = basedOn ? basedOn->secretKind : std::nullopt;
    if (!secretKind && m_settings->secretGuardEnabled())
        secretKind = secretdetector::detect(text, std::nullopt);
    std::optional<Timestamp> expiresAt;
    if (secretKind) {
        if (const auto minutes = secretExpiryMinutes())
            expiresAt = m_clock.now() + double(*minutes) * 60.0;
    }
    const auto added = m_store->addText(text, ownSource(QStringLiteral("Mirvane")), std::nullopt, secretKind, expiresAt);
    if (!added)
        return std::nullopt;
    if (basedOn) {
        if (basedOn->note)
            m_store->setNote(added->id, *basedOn->note);
        for (const QString &tag : basedOn->tagList())
            m_store->addTag(added->id, tag);
    }
    handleNewItem(*added);
    return added;
}

void AppController::addLinkManually(const QString &text)
{
    const auto url = linktools::webURL(text);
    if (!url)
        return;
    const QString absolute = url->toString(QUrl::FullyEncoded);
    if (const auto added = m_store->addText(absolute, ownSource(QStringLiteral("Mirvane")))) {
        m_linkPreviews->enqueue(*added);
        return;
    }
    const auto &items = m_store->items();
    const auto existing = std::find_if(items.cbegin(), items.cend(),
                                       [&](const ClipItem &c) { return c.text == absolute; });
    if (existing != items.cend() && existing->linkImageFileName.value_or(QString()).isEmpty())
        m_linkPreviews->enqueue(*existing);
}

void AppController::refreshLink(const ClipItem &item)
{
    m_linkPreviews->enqueue(item);
}

void AppController::handleNewItem(const ClipItem &item)
{
    // A secret's address never leaves the machine: no expansion, no preview.
    if (item.secretKind)
        return;
    const auto url = item.linkURL();
    if (!url)
        return;
    if (m_settings->expandShortLinks() && linkcleaner::isShortLink(*url)) {
        QPointer<AppController> self(this);
        const QUuid id = item.id;
        m_expander->expand(*url, [self, id](std::optional<QUrl> expanded) {
            if (!self)
                return;
            if (expanded)
                self->m_store->setResolvedURL(id, expanded->toString(QUrl::FullyEncoded));
            if (const auto current = self->m_store->item(id))
                self->capturePreview(*current);
        });
        return;
    }
    capturePreview(item);
}

void AppController::capturePreview(const ClipItem &item)
{
    if (!m_settings->captureLinkPreviews() || item.secretKind)
        return;
    const auto url = item.linkURL();
    if (!url || !linktools::isPublicHost(url->host()))
        return;
    m_linkPreviews->enqueue(item);
}

// --- markup, sharing, updates ----------------------------------------------

void AppController::markUp(const ClipItem &item)
{
    const auto file = item.kind == ClipItem::Kind::image ? m_store->imageURL(item) : m_store->linkImageURL(item);
    if (!file)
        return;
    const QImage image(file->toLocalFile());
    if (image.isNull())
        return;
    const QString title = item.note.value_or(item.linkTitle.value_or(QStringLiteral("Mark Up")));
    QPointer<AppController> self(this);
    const std::optional<QString> clipNote = item.note;
    const QStringList tags = item.tagList();
    m_markup->open(image, title, [self, clipNote, tags](const QByteArray &png, const std::optional<QString> &note) {
        if (self)
            self->saveMarkup(png, note ? note : clipNote, tags);
    });
}

void AppController::captureAndMarkUp()
{
    // The panel leaves the screen before it is frozen.
    hidePanel();
    QPointer<AppController> self(this);
    m_markup->captureAndOpen([self](const QByteArray &png, const std::optional<QString> &note) {
        if (self)
            self->saveMarkup(png, note, {});
    });
}

void AppController::saveMarkup(const QByteArray &png, const std::optional<QString> &note, const QStringList &baseTags)
{
    QStringList tags = baseTags;
    tags.append(QStringLiteral("markup"));
    tags.sort();
    tags.removeDuplicates();
    m_store->addImage(png, ownSource(QStringLiteral("Mirvane Markup")), note, tags);
}

void AppController::sendNearby(const ClipItem &item, const NearbyPeer &peer)
{
    NearbyPayload payload;
    switch (item.kind) {
    case ClipItem::Kind::file:
        return;
    case ClipItem::Kind::text:
        payload.kind = NearbyPayload::Kind::text;
        payload.text = item.text;
        break;
    case ClipItem::Kind::image:
        payload.kind = NearbyPayload::Kind::image;
        payload.imagePNG = m_store->imageData(item);
        break;
    }
    QPointer<AppController> self(this);
    m_nearby->send(payload, peer, [self](std::optional<NearbyFailure> error) {
        if (!self || !error)
            return;
        self->m_nearby->setLastError(error->description());
        self->showNearby();
    });
}

void AppController::sendClipboardNearby(const NearbyPeer &peer)
{
    const QList<ClipItem> recent = m_store->recent();
    if (!recent.isEmpty())
        sendNearby(recent.first(), peer);
}

void AppController::showNearby()
{
    if (m_nearbyWindow)
        m_nearbyWindow->show();
}

void AppController::share(const ClipItem &item, const QList<int> &roleIDs, const QList<int> &recipientIDs,
                          bool burn, const std::function<void(std::optional<QString>)> &done)
{
    m_team->share(item, roleIDs, recipientIDs, burn, done);
}

void AppController::checkForUpdates()
{
    showUpdate();
    m_updater->check(true);
}

// --- panel and windows -----------------------------------------------------

void AppController::showPanel()
{
    if (!m_panel)
        return;
    refreshPanelLevel();
    m_panel->show();
}

void AppController::hidePanel()
{
    if (m_panel)
        m_panel->hide();
}

void AppController::togglePanel()
{
    if (!m_panel)
        return;
    refreshPanelLevel();
    m_panel->toggle();
}

void AppController::refreshPanelLevel()
{
    if (m_panel)
        m_panel->setKeepOnTop(m_settings->keepPanelOnTop());
}

// --- policies --------------------------------------------------------------

bool AppController::maskSecrets() const
{
    if (m_settings->maskSecrets())
        return true;
    const auto &policy = m_team->policy();
    return policy && policy->secretGuard.maskPreviews;
}

std::optional<int> AppController::secretExpiryMinutes() const
{
    const auto &policy = m_team->policy();
    if (policy && policy->secretGuard.enabled)
        return int(std::clamp<qint64>(policy->secretGuard.expireMinutes, 1, std::numeric_limits<int>::max()));
    if (m_settings->secretGuardEnabled())
        return std::max(1, m_settings->secretExpiryMinutes());
    return std::nullopt;
}

// --- received clips --------------------------------------------------------

void AppController::receiveNearby(const NearbyPayload &payload, const NearbyPeer &peer)
{
    CopySource source;
    source.appName = peer.name;

    std::optional<ClipItem> added;
    if (payload.kind == NearbyPayload::Kind::image) {
        if (payload.imagePNG)
            added = m_store->addImage(*payload.imagePNG, source);
    } else if (payload.text) {
        added = m_store->addText(*payload.text, source);
    }

    if (added) {
        m_store->addTag(added->id, QStringLiteral("nearby"));
        m_monitor->copy(*m_store->item(added->id), PasteMode::original);
    } else if (payload.text) {
        m_monitor->copy(*payload.text);
    } else if (payload.imagePNG) {
        m_monitor->copyImage(*payload.imagePNG);
    }

    const QString body = payload.kind == NearbyPayload::Kind::image
        ? QStringLiteral("Image — on your clipboard now")
        : Notifier::bodyPrefix(payload.text.value_or(QString()));
    m_notifier->post(QStringLiteral("Received from ") + peer.name, body);
}

void AppController::notifyReceived(const ClipItem &item)
{
    if (!item.shared)
        return;
    const QString title = item.shared->senderName + u' '
        + (item.shared->isBurn ? QStringLiteral("sent you a one-time clip") : QStringLiteral("shared a clip"));
    const QString body = item.secretKind ? QStringLiteral("Open Mirvane to use it.")
                                         : Notifier::bodyPrefix(item.text.value_or(QStringLiteral("Image")));
    m_notifier->post(title, body);
}

} // namespace mirvane
