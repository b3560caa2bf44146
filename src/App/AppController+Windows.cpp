// The controller's windows: the panel, onboarding, Nearby, Settings, About and Software
// Update, and what the Settings window calls through the controller.

#include "App/AppController.h"

#include "App/FloatingPanelController.h"
#include "Platform/Clipboard.h"
#include "Platform/DesktopSession.h"
#include "Platform/X11/X11Keyboard.h"
#include "Services/AppState/AppSettings.h"
#include "Services/AppState/PermissionStatus.h"
#include "Services/AppState/LoginItem.h"
#include "Services/History/HistoryStore.h"
#include "Services/History/PinnedSecrets.h"
#include "Services/Paste/HotKeyManager.h"
#include "Services/Team/DeviceIdentity.h"
#include "Services/Update/Updater.h"
#include "Views/Settings/SettingsView.h"
#include "Views/Shared/GlassChrome.h"
#include "Views/Update/UpdateView.h"
#include "Views/Welcome/AboutView.h"
#include "Views/Welcome/OnboardingView.h"

#include <QGuiApplication>
#include <QSettings>

namespace mirvane {

namespace {

// Presents the controller's windows, shows and hides the panel, and builds the set of commands
// through which the Settings window reaches the controller. About, Software Update and Settings
// are built on first use and kept in members, and their signal connections are made at that
// moment. The update window follows the updater's state; Settings refreshes when the keyring, the
// team or the nearby switches change. Onboarding ends in finishOnboarding, which records its
// completion under the key below.
const QString kOnboardingCompleted = QStringLiteral("onboardingCompleted");

// The character of an X key code at its first (unshifted) level.
std::optional<QString> unshiftedKeyLabel(quint32 scanCode)
{
    // There is no label without an X11 connection, as on another platform plugin, or for a number
    // above 255, the largest X key code.
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection() || scanCode > 255)
        return std::nullopt;
    const x11::KeyboardMapping mapping(x11->connection());
    const xcb_keysym_t keysym = mapping.keysymAt(xcb_keycode_t(scanCode), 0);
    char32_t character = 0;
    // The gap from 0x7f to 0x9f leaves out control characters. Other Unicode keysyms carry their
    // code point above 0x01000000, so 0x010020AC gives U+20AC, the euro sign. Keys without a
    // character, such as the function keys, fall in neither range and leave 0.
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff))
        character = char32_t(keysym); // Latin-1 keysyms are their code points
    else if (keysym >= 0x01000100 && keysym <= 0x0110ffff)
        character = char32_t(keysym - 0x01000000);
    if (!character)
        return std::nullopt;
    return QString::fromUcs4(&character, 1);
}

} // namespace

void AppController::showAbout()
{
    if (!m_about) {
        QPointer<AppController> self(this);
        m_about = new AboutView(*m_settings, [self] {
            if (self)
                self->checkForUpdates();
        });
    }
    presentWindow(m_about);
}

void AppController::showUpdate()
{
    // The actions and the connection belong to the first build only; connecting at each call would
    // run the handler several times per change.
    if (!m_updateView) {
        QPointer<AppController> self(this);
        UpdateView::Actions actions;
        actions.skip = [self](const UpdateDTO &update) {
            if (self)
                self->m_updater->skip(update);
        };
        actions.download = [self](const UpdateDTO &update) {
            if (self)
                self->m_updater->download(update);
        };
        actions.tryAgain = [self] {
            if (self)
                self->m_updater->check(true);
        };
        // Ends the event loop with code 0. It needs no controller, so it holds none.
        actions.quit = [] { QCoreApplication::exit(0); };
        m_updateView = new UpdateView(DeviceIdentity::appVersion(), std::move(actions));
        connect(m_updater.get(), &Updater::stateChanged, m_updateView, [this] {
            // Idle has nothing to show (a skipped version, a quiet automatic
            // check): the window goes rather than spin on.
            if (m_updater->state().kind == Updater::State::Kind::idle)
                m_updateView->close();
            else
                m_updateView->showState(m_updater->state());
        });
    }
    // The connection reports changes only, so the present state is handed over before the window
    // appears. An idle state is shown here too, whereas a later change to idle closes the window.
    m_updateView->showState(m_updater->state());
    presentWindow(m_updateView);
}

void AppController::showSettings()
{
    if (!m_settingsView) {
        m_settingsView = new SettingsView(*m_settings, settingsCommands());
        // The secret guard's caption follows the keyring.
        connect(m_pinnedSecrets.get(), &PinnedSecrets::keyringChanged, m_settingsView, &SettingsView::refresh);
        // The Sharing tab follows the team service as it syncs.
        connect(m_team.get(), &TeamService::changed, m_settingsView, &SettingsView::refresh);
        // And the nearby switches follow the service, whoever changed them;
        // the service's other changes (devices heard) leave the tab alone.
        connect(m_nearby.get(), &NearbyService::changed, m_settingsView,
            [view = m_settingsView, nearby = m_nearby.get(),
                shown = std::pair(m_nearby->isEnabled(), m_nearby->autoAcceptFromPaired())]() mutable {
                // The lambda is mutable because shown keeps the last pair between calls. Going
                // from (false, false) to (true, false) refreshes once, and a further signal with
                // the same pair does nothing. The plain pointers hold because the connection ends
                // with either the service, its sender, or the view, its context.
                const auto now = std::pair(nearby->isEnabled(), nearby->autoAcceptFromPaired());
                if (std::exchange(shown, now) != now)
                    view->refresh();
            });
    }
    presentWindow(m_settingsView);
}

// Gives up both registrations but keeps the hot key objects, either of which may be absent.
// resumeHotKeys is the counterpart and goes through applyShortcuts.
void AppController::suspendHotKeys()
{
    if (m_panelHotKey)
        m_panelHotKey->unregister();
    if (m_captureHotKey)
        m_captureHotKey->unregister();
}

void AppController::resumeHotKeys()
{
    applyShortcuts();
}

// Also false when there is no hot key object, so a shortcut that was not set up and one that
// failed to register look the same to the caller.
bool AppController::isPanelShortcutRegistered() const
{
    return m_panelHotKey && m_panelHotKey->isRegistered();
}

bool AppController::isCaptureShortcutRegistered() const
{
    return m_captureHotKey && m_captureHotKey->isRegistered();
}

SettingsCommands AppController::settingsCommands()
{
    // Every command holds the controller weakly: the window may outlive a
    // call in flight but never acts on a controller that is gone.
    QPointer<AppController> self(this);
    // Wraps a method without arguments or result into a command that does nothing once the
    // controller is gone. The pointer is taken out with data() because QPointer has no ->*
    // operator.
    const auto call = [self](void (AppController::*method)()) {
        return [self, method] {
            if (self)
                (self.data()->*method)();
        };
    };
    SettingsCommands c;
    c.refreshPanelLevel = call(&AppController::refreshPanelLevel);
    c.showOnboarding = call(&AppController::showOnboarding);
    c.checkForUpdates = call(&AppController::checkForUpdates);
    c.startAutomaticChecks = [self] {
        if (self)
            self->m_updater->startAutomaticChecks();
    };
    // Each call makes its own LoginItem, so no object is kept here between reading the state and
    // setting it.
    c.isLoginItemEnabled = [] { return LoginItem().isEnabled(); };
    c.setLoginItem = [](bool on) { LoginItem().set(on); };
    c.applyShortcuts = call(&AppController::applyShortcuts);
    // True asks about the panel's shortcut, false about the capture one.
    c.isShortcutRegistered = [self](bool panel) {
        if (!self)
            return false;
        return panel ? self->isPanelShortcutRegistered() : self->isCaptureShortcutRegistered();
    };
    c.suspendHotKeys = call(&AppController::suspendHotKeys);
    c.resumeHotKeys = call(&AppController::resumeHotKeys);
    // A free function that needs no controller, so it is passed without a guard.
    c.unshiftedKeyLabel = unshiftedKeyLabel;
    c.applyLimit = [self] {
        if (self)
            self->m_store->applyLimit();
    };
    c.clearLinkPreviews = [self] {
        if (self)
            self->m_store->clearLinkPreviews();
    };
    // With the controller gone this answers true, where the nearby queries below answer false.
    c.keepsPinnedSecrets = [self] { return !self || self->m_pinnedSecrets->keepsAcrossQuits(); };
    c.runningApplications = [self] {
        return self ? self->m_env.platform.desktop.runningApplications() : QList<RunningApplication>();
    };
    c.applicationIcon = [self](const QString &id) {
        return self ? self->m_env.platform.desktop.applicationIcon(id) : std::nullopt;
    };
    c.ownBundleID = [self] { return self ? self->m_env.platform.desktop.ownApplicationID() : std::nullopt; };
    // Each call copies the service's present values into a new TeamState, so the view has to call
    // again to see a change. Without a controller the state keeps its defaults.
    c.team = [self] {
        TeamState state;
        if (!self)
            return state;
        const TeamService &team = *self->m_team;
        state.lastError = team.lastError;
        if (const auto &snapshot = team.team()) {
            state.teamName = snapshot->name;
            // A team may come without storage figures; the byte counts then keep their defaults.
            if (snapshot->storage) {
                state.usedBytes = snapshot->storage->usedBytes;
                state.quotaBytes = snapshot->storage->quotaBytes;
            }
        }
        state.inTeam = team.isInTeam();
        state.deviceID = team.deviceID();
        state.devicePublicKey = team.devicePublicKey();
        // This only asks for the key: the state returned now goes out without it, and a later call
        // picks it up once the service has it. The call goes through self because team is a const
        // reference.
        if (!state.devicePublicKey)
            self->m_team->loadDevicePublicKey();
        state.hasKey = team.hasKey();
        state.keyVersion = team.keyVersion();
        state.lastSync = team.lastSync();
        if (const auto &policy = team.policy()) {
            const SecretPolicyDTO &guard = policy->secretGuard;
            // Filled by position, so this order has to match the declaration of TeamSecretPolicy.
            state.secretPolicy = TeamSecretPolicy { guard.enabled, guard.maskPreviews, guard.expireMinutes,
                guard.blockShare };
        }
        return state;
    };
    c.restartTeamSync = [self] {
        if (self)
            self->m_team->restart();
    };
    c.syncTeamNow = [self] {
        if (self)
            self->m_team->syncNow();
    };
    // The service gets done and reports through it; without a controller it is not called.
    c.joinTeam = [self](const QString &token, std::function<void(std::optional<QString>)> done) {
        if (self)
            self->m_team->join(token, done);
    };
    c.leaveTeam = [self](std::function<void(std::optional<QString>)> done) {
        if (self)
            self->m_team->leave(done);
    };
    // Writes to the platform's clipboard directly, not through the monitor as
    // AppController::copyText does.
    c.copyText = [self](const QString &text) {
        if (self)
            self->m_env.platform.clipboard.write(ClipboardContent { text, {}, {} });
    };
    // The service's own settings, stored by the service: the Nearby window
    // shows and changes the very same ones.
    c.isNearbyEnabled = [self] { return self && self->m_nearby->isEnabled(); };
    c.setNearbyEnabled = [self](bool on) {
        if (self)
            self->m_nearby->setEnabled(on);
    };
    c.isNearbyAutoAccept = [self] { return self && self->m_nearby->autoAcceptFromPaired(); };
    c.setNearbyAutoAccept = [self](bool on) {
        if (self)
            self->m_nearby->setAutoAcceptFromPaired(on);
    };
    c.showNearby = call(&AppController::showNearby);
    return c;
}

void AppController::showNearby()
{
    // The window is not built here; while there is none, the call does nothing.
    if (m_nearbyWindow)
        m_nearbyWindow->show();
}

void AppController::checkForUpdates()
{
    // The window comes first, so that it is already connected to stateChanged when the check
    // starts and misses none of its states.
    showUpdate();
    m_updater->check(true);
}

void AppController::showPanel()
{
    if (!m_panel)
        return;
    // Set before showing, so that the panel comes up with the current keep-on-top setting.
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
    // Applied whichever way the toggle goes, as the panel's present visibility is not asked here.
    refreshPanelLevel();
    m_panel->toggle();
}

void AppController::refreshPanelLevel()
{
    if (m_panel)
        m_panel->setKeepOnTop(m_settings->keepPanelOnTop());
}

void AppController::showOnboardingIfNeeded()
{
    // Shown until the user went through it, and again at each start while a
    // permission is missing: its rows say what to do about one.
    m_permissionStatus->refresh();
    // A key that was never written reads as false, so a first start goes on to the onboarding.
    if (m_env.defaults.value(kOnboardingCompleted).toBool() && m_permissionStatus->allGranted())
        return;
    showOnboarding();
}

void AppController::showOnboarding()
{
    QPointer<AppController> self(this);
    // The callback runs later, from the onboarding, so it checks that the controller still exists.
    m_onboarding->show([self] {
        if (self)
            self->finishOnboarding();
    });
}

void AppController::finishOnboarding()
{
    // Recorded even if a permission is still missing; showOnboardingIfNeeded tests the permissions
    // separately and can bring the window back at the next start.
    m_env.defaults.setValue(kOnboardingCompleted, true);
    m_onboarding->close();
    retrySwitcher();
}

} // namespace mirvane
