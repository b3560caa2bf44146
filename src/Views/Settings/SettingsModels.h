#pragma once

// The rules of the Settings window's six tabs, without widgets: what each
// control shows for the current settings, what a change writes, and which
// operation of the controller or a service a change starts. The widgets set
// their controls from these with signals blocked and call a setter only when
// the user changed a control, so showing a tab never writes or runs anything.

#include "Models/KeyShortcut.h"
#include "Models/PasteMode.h"
#include "Platform/DesktopSession.h"
#include "Support/OneShotTimer.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace mirvane {

class AppSettings;

// The team policy's secret guard, as the Secret Guard tab shows it.
struct TeamSecretPolicy {
    bool enabled = false;
    bool maskPreviews = false;
    int expireMinutes = 0;
    bool blockShare = false;
};

// What the Sharing and Secret Guard tabs read of team sharing.
struct TeamState {
    std::optional<QString> teamName; // nothing until a sync succeeded
    bool hasKey = false;
    int keyVersion = 0;
    std::optional<qint64> usedBytes; // both present when the team has storage
    std::optional<qint64> quotaBytes;
    std::optional<QDateTime> lastSync;
    std::optional<QString> lastError;
    std::optional<TeamSecretPolicy> secretPolicy; // while a team is loaded
    // False once the keyring was found to hold no team token; nothing
    // before the first sync.
    std::optional<bool> inTeam;
    // What the team's service must know of this device.
    QString deviceID;
    std::optional<QString> devicePublicKey; // nothing until read
};

// The operations of the controller and the services that the tabs call. Any
// left empty does nothing (reads give their defaults).
struct SettingsCommands {
    std::function<void()> refreshPanelLevel;
    std::function<void()> showOnboarding;
    std::function<void()> checkForUpdates;
    std::function<void()> startAutomaticChecks;
    std::function<bool()> isLoginItemEnabled;
    std::function<void(bool)> setLoginItem;

    // Registers both global shortcuts from the settings.
    std::function<void()> applyShortcuts;
    // Whether the panel (true) or capture (false) shortcut is registered now.
    std::function<bool(bool panel)> isShortcutRegistered;
    // The program's own global shortcuts stop firing while a recorder records.
    std::function<void()> suspendHotKeys;
    std::function<void()> resumeHotKeys;
    // The character the key with this X key code gives without Shift.
    std::function<std::optional<QString>(quint32 scanCode)> unshiftedKeyLabel;

    std::function<void()> applyLimit;
    std::function<void()> clearLinkPreviews;

    std::function<QList<RunningApplication>()> runningApplications;
    // The icon an application's desktop entry names (theme name or path).
    std::function<std::optional<QString>(const QString &applicationID)> applicationIcon;
    std::function<std::optional<QString>()> ownBundleID;

    std::function<TeamState()> team;
    std::function<void()> restartTeamSync;
    std::function<void()> syncTeamNow;
    // Stores the pasted team token (or removes it); `done` gets the failure's
    // text, if any.
    std::function<void(const QString &token, std::function<void(std::optional<QString>)> done)> joinTeam;
    std::function<void(std::function<void(std::optional<QString>)> done)> leaveTeam;
    // Puts the text on the clipboard.
    std::function<void(const QString &)> copyText;
    std::function<bool()> isNearbyEnabled;
    std::function<void(bool)> setNearbyEnabled;
    std::function<bool()> isNearbyAutoAccept;
    std::function<void(bool)> setNearbyAutoAccept;
    std::function<void()> showNearby;
    // Whether a pinned secret outlives the program (the keyring keeps it);
    // true when not given.
    std::function<bool()> keepsPinnedSecrets;
};

// A stepper's range and step; a click never leaves the range.
struct StepRange {
    int minimum;
    int maximum;
    int step;
    int up(int value) const { return qBound(minimum, value + step, maximum); }
    int down(int value) const { return qBound(minimum, value - step, maximum); }
};

class GeneralSettingsModel {
public:
    GeneralSettingsModel(AppSettings &settings, const SettingsCommands &commands);

    bool launchAtLogin() const { return m_launchAtLogin; }

    void setKeepPanelOnTop(bool on);
    void setAutoPaste(bool on);
    void setReplaceCommandV(bool on);
    void setShowSplash(bool on);
    void setReduceMotion(bool on);
    // Asks the login item and then shows what it reads back.
    void setLaunchAtLogin(bool on);
    void setCheckUpdatesAutomatically(bool on);

private:
    AppSettings &m_settings;
    const SettingsCommands &m_commands;
    bool m_launchAtLogin = false;
};

class ShortcutSettingsModel {
public:
    ShortcutSettingsModel(AppSettings &settings, const SettingsCommands &commands);

    enum class Slot { panel, capture };
    KeyShortcut shortcut(Slot slot) const;

    // What one recorded key press did.
    struct Outcome {
        bool keepRecording = false;
        std::optional<QString> warning;
    };
    // A key press while recording: nothing (no Ctrl, Alt or Super) keeps
    // recording with a warning; Ctrl+V is refused; anything else is stored and
    // registered at once, and a combination that cannot be registered is
    // refused: the previous shortcut comes back and the warning says so.
    Outcome record(Slot slot, const std::optional<KeyShortcut> &pressed);
    void restoreDefaults();

    // The shortcut of a key press, labelled with the key's unshifted symbol
    // (Ctrl+Shift+2 reads "2", not "@") where the layout names one.
    static std::optional<KeyShortcut> shortcutOf(
        const QKeyEvent &event, const std::function<std::optional<QString>(quint32)> &unshifted);

    static QString noModifierWarning();
    static QString commandVWarning();
    static QString registrationWarning(const KeyShortcut &shortcut);

private:
    void store(Slot slot, const KeyShortcut &shortcut);
    bool isRegistered(Slot slot) const;

    AppSettings &m_settings;
    const SettingsCommands &m_commands;
};

class ClipboardSettingsModel {
public:
    // The lowered history limit is applied once, `limitDelay` seconds after
    // the last change, so stepping from 500 to 50 never deletes on the way.
    ClipboardSettingsModel(AppSettings &settings, const SettingsCommands &commands,
        std::unique_ptr<OneShotTimer> limitTimer = std::make_unique<QtOneShotTimer>());
    ~ClipboardSettingsModel();

    static constexpr StepRange activeRange { 5, 60, 5 };
    static constexpr StepRange historyRange { 20, 5000, 50 };
    static constexpr double limitDelay = 1.0;

    QString activeTitle() const;
    QString historyTitle() const;
    void stepActive(bool up);
    void stepHistory(bool up);
    // Applies a pending limit now (the window closes).
    void flushLimit();
    bool isLimitPending() const;

    static bool canAdd(const QString &typed);
    // Adds the trimmed id unless listed; the field empties either way.
    void addIgnored(QString &typed);
    void removeIgnored(const QString &bundleID);

private:
    AppSettings &m_settings;
    const SettingsCommands &m_commands;
    std::unique_ptr<OneShotTimer> m_limitTimer;
};

class PasteRuleSettingsModel {
public:
    PasteRuleSettingsModel(AppSettings &settings, const SettingsCommands &commands);

    PasteMode newMode() const { return m_newMode; }
    void setNewMode(PasteMode mode) { m_newMode = mode; }

    // The applications offered by "Add Running App": with an id, not this
    // program, one per id, sorted by name (case-sensitive, stable).
    QList<RunningApplication> runningApps() const;
    static QString menuTitle(const RunningApplication &app);
    void addRule(const QString &bundleID, const QString &name);
    void setMode(const QUuid &rule, PasteMode mode);
    void removeRule(const QUuid &rule);
    void restoreDefaults();

private:
    AppSettings &m_settings;
    const SettingsCommands &m_commands;
    PasteMode m_newMode = PasteMode::plainText;
};

namespace settingstext {
// "Delete secrets after 10 min".
QString expiryTitle(int minutes);
// The caption under the secret guard's settings; `kept`: pinned secrets
// outlive the program.
QString secretGuardCaption(bool kept);
// Label-and-value rows of the team's secret policy.
QList<std::pair<QString, QString>> policyRows(const TeamSecretPolicy &policy);
// "Every 30 seconds".
QString intervalTitle(int seconds);
QString teamName(const TeamState &team);
// How a device that is not in a team joins one.
QString joinText();
QString keyState(const TeamState &team);
// "1.2 MB of 5 GB", or nothing without storage.
std::optional<QString> storage(const TeamState &team);
// Decimal units, the file-size style: "0 bytes", "999 bytes", "1.2 MB".
QString byteCount(qint64 bytes);
} // namespace settingstext

constexpr StepRange kExpiryRange { 1, 240, 1 };
constexpr StepRange kSyncIntervalRange { 10, 600, 10 };

} // namespace mirvane
