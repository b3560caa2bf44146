/*
 * Holds the logic behind the settings pages without any widgets: one model each for general
 * options, shortcuts, clipboard and paste rules, plus functions for the texts shown about secrets
 * and teams. A setter writes to the shared AppSettings first and then, where running parts must
 * react, calls a function from SettingsCommands. These commands are optional, and a missing one is
 * skipped or replaced by a fixed answer. Two paths differ: a recorded shortcut is taken back when
 * its registration fails, and a new history limit is stored at once but applied only after a
 * pause.
 */
#include "Views/Settings/SettingsModels.h"

#include "Services/AppState/AppSettings.h"
#include "Support/Text.h"

#include <QLocale>
#include <QUuid>

#include <algorithm>

namespace mirvane {

namespace {

// Calling an empty std::function throws, so commands that were not supplied are skipped here.
void run(const std::function<void()> &f)
{
    if (f)
        f();
}

} // namespace

// --- General ---------------------------------------------------------------

GeneralSettingsModel::GeneralSettingsModel(AppSettings &settings, const SettingsCommands &commands)
    : m_settings(settings)
    , m_commands(commands)
    , m_launchAtLogin(commands.isLoginItemEnabled ? commands.isLoginItemEnabled() : false)
{
}

void GeneralSettingsModel::setKeepPanelOnTop(bool on)
{
    // Stored before the command runs, since the command is given no value and can only find the
    // new one in the settings.
    m_settings.setKeepPanelOnTop(on);
    run(m_commands.refreshPanelLevel);
}

// Stores the value and runs no command, as do the three setters that follow.
void GeneralSettingsModel::setAutoPaste(bool on)
{
    m_settings.setAutoPaste(on);
}
void GeneralSettingsModel::setReplaceCommandV(bool on)
{
    m_settings.setReplaceCommandV(on);
}
void GeneralSettingsModel::setShowSplash(bool on)
{
    m_settings.setShowSplash(on);
}
void GeneralSettingsModel::setReduceMotion(bool on)
{
    m_settings.setReduceMotion(on);
}

// Asks for the change, then takes over what the system reports. If enabling fails and the query
// still answers false, m_launchAtLogin stays false; without a query it is false as well.
void GeneralSettingsModel::setLaunchAtLogin(bool on)
{
    if (m_commands.setLoginItem)
        m_commands.setLoginItem(on);
    // The login item is the only record: show what it reads back.
    m_launchAtLogin = m_commands.isLoginItemEnabled ? m_commands.isLoginItemEnabled() : false;
}

void GeneralSettingsModel::setCheckUpdatesAutomatically(bool on)
{
    m_settings.setCheckUpdatesAutomatically(on);
    // Runs for off as well as on, after the new value is stored.
    run(m_commands.startAutomaticChecks);
}

// --- Shortcuts -------------------------------------------------------------

ShortcutSettingsModel::ShortcutSettingsModel(AppSettings &settings, const SettingsCommands &commands)
    : m_settings(settings)
    , m_commands(commands)
{
}

KeyShortcut ShortcutSettingsModel::shortcut(Slot slot) const
{
    return slot == Slot::panel ? m_settings.panelShortcut() : m_settings.captureShortcut();
}

void ShortcutSettingsModel::store(Slot slot, const KeyShortcut &shortcut)
{
    if (slot == Slot::panel)
        m_settings.setPanelShortcut(shortcut);
    else
        m_settings.setCaptureShortcut(shortcut);
}

// Without a query the shortcut counts as registered, so record() keeps it instead of rolling back.
// The argument is true for the panel's shortcut and false for the capture one.
bool ShortcutSettingsModel::isRegistered(Slot slot) const
{
    return !m_commands.isShortcutRegistered || m_commands.isShortcutRegistered(slot == Slot::panel);
}

// Builds the shortcut from the event, then replaces only its label with what the key prints
// without modifiers. If Shift+1 arrives and the lookup answers "1" for that key, the label becomes
// "1" rather than the shifted sign. A scan code of 0 means that the physical key is unknown, so
// the label is left alone.
std::optional<KeyShortcut> ShortcutSettingsModel::shortcutOf(
    const QKeyEvent &event, const std::function<std::optional<QString>(quint32)> &unshifted)
{
    std::optional<KeyShortcut> shortcut = KeyShortcut::fromEvent(event);
    if (!shortcut || event.nativeScanCode() == 0 || !unshifted)
        return shortcut;
    // Only keys that print: named keys (arrows, F-keys, Space …) keep theirs.
    if (const auto label = unshifted(event.nativeScanCode());
        label && label->size() == 1 && label->at(0).isPrint() && !label->at(0).isSpace())
        shortcut->keyLabel = label->toUpper();
    return shortcut;
}

QString ShortcutSettingsModel::noModifierWarning()
{
    return QStringLiteral("Include Ctrl, Alt or Super.");
}
QString ShortcutSettingsModel::commandVWarning()
{
    return QStringLiteral("Ctrl+V is used by the switcher.");
}
QString ShortcutSettingsModel::registrationWarning(const KeyShortcut &shortcut)
{
    return QStringLiteral("Couldn't register ") + shortcut.displayString() + QStringLiteral(".");
}

// Tries a pressed shortcut and keeps it only if it can be registered. No usable shortcut, or plain
// Ctrl+V, is answered with a warning before anything is stored, so the current shortcut goes on
// working.
ShortcutSettingsModel::Outcome ShortcutSettingsModel::record(
    Slot slot, const std::optional<KeyShortcut> &pressed)
{
    if (!pressed)
        return { true, noModifierWarning() };
    if (pressed->isPlainCommandV())
        return { false, commandVWarning() };

    // Read before the store below overwrites it; it is the only copy to go back to.
    const KeyShortcut previous = shortcut(slot);
    store(slot, *pressed);
    run(m_commands.applyShortcuts);
    if (isRegistered(slot))
        return {};
    // Never shown as success: the shortcut that worked before comes back.
    store(slot, previous);
    // Storing the old shortcut alone would not bring it back into force; it has to be applied
    // again too. The warning names the refused shortcut, not the restored one.
    run(m_commands.applyShortcuts);
    return { false, registrationWarning(*pressed) };
}

// Both slots are stored before the single apply, so the defaults take effect together.
void ShortcutSettingsModel::restoreDefaults()
{
    m_settings.setPanelShortcut(KeyShortcut::defaultPanel());
    m_settings.setCaptureShortcut(KeyShortcut::defaultCapture());
    run(m_commands.applyShortcuts);
}

// --- Clipboard -------------------------------------------------------------

ClipboardSettingsModel::ClipboardSettingsModel(
    AppSettings &settings, const SettingsCommands &commands, std::unique_ptr<OneShotTimer> limitTimer)
    : m_settings(settings)
    , m_commands(commands)
    , m_limitTimer(std::move(limitTimer))
{
    // The timer must not be null, as it is used here without a check. The model owns it, so the
    // callback cannot outlive the captured this.
    m_limitTimer->onTimeout = [this] { run(m_commands.applyLimit); };
}

// Applies a limit still waiting for its timer, which would otherwise be lost with the model. The
// commands must therefore still be callable at this point.
ClipboardSettingsModel::~ClipboardSettingsModel()
{
    flushLimit();
}

QString ClipboardSettingsModel::activeTitle() const
{
    return QStringLiteral("Active items: ") + QString::number(m_settings.activeCount());
}

QString ClipboardSettingsModel::historyTitle() const
{
    return QStringLiteral("Keep up to ")
        + text::counted(m_settings.historyLimit(), QStringLiteral("item"), QStringLiteral("items"))
        + QStringLiteral(" in history");
}

void ClipboardSettingsModel::stepActive(bool up)
{
    const int value = m_settings.activeCount();
    m_settings.setActiveCount(up ? activeRange.up(value) : activeRange.down(value));
}

void ClipboardSettingsModel::stepHistory(bool up)
{
    const int value = m_settings.historyLimit();
    const int next = up ? historyRange.up(value) : historyRange.down(value);
    // At the end of the range nothing changes, so a further click neither stores a value nor
    // prolongs a wait already running.
    if (next == value)
        return;
    // Stored at once so that historyTitle() shows the new number; only applyLimit waits. Going up
    // three steps in quick succession stores three values but applies the limit once.
    m_settings.setHistoryLimit(next);
    // Each click restarts the wait: only the value the user stops at counts.
    m_limitTimer->start(limitDelay);
}

// Ends the wait early. The timer is stopped before the command runs, so the limit is not applied a
// second time; with no wait running nothing happens.
void ClipboardSettingsModel::flushLimit()
{
    if (!m_limitTimer->isActive())
        return;
    m_limitTimer->stop();
    run(m_commands.applyLimit);
}

bool ClipboardSettingsModel::isLimitPending() const
{
    return m_limitTimer->isActive();
}

// Trims just as addIgnored() does, so it answers false exactly for input that would be dropped as
// blank.
bool ClipboardSettingsModel::canAdd(const QString &typed)
{
    return !text::trimmedWhitespace(typed).isEmpty();
}

// Empties the caller's text in every case, also when the id is blank or already listed. The
// trimmed id is taken first for that reason. Ids differing only in case count as different.
void ClipboardSettingsModel::addIgnored(QString &typed)
{
    const QString id = text::trimmedWhitespace(typed);
    typed.clear();
    if (id.isEmpty())
        return;
    QStringList ids = m_settings.ignoredBundleIDs();
    if (ids.contains(id, Qt::CaseSensitive))
        return;
    ids.append(id);
    m_settings.setIgnoredBundleIDs(ids);
}

void ClipboardSettingsModel::removeIgnored(const QString &bundleID)
{
    QStringList ids = m_settings.ignoredBundleIDs();
    ids.removeAll(bundleID);
    m_settings.setIgnoredBundleIDs(ids);
}

// --- Paste rules -----------------------------------------------------------

PasteRuleSettingsModel::PasteRuleSettingsModel(AppSettings &settings, const SettingsCommands &commands)
    : m_settings(settings)
    , m_commands(commands)
{
}

// Offers the applications for which a rule can be added, one entry per id, sorted by name. Without
// ownBundleID nothing is left out as the program itself.
QList<RunningApplication> PasteRuleSettingsModel::runningApps() const
{
    if (!m_commands.runningApplications)
        return {};
    const std::optional<QString> own = m_commands.ownBundleID ? m_commands.ownBundleID() : std::nullopt;
    QList<RunningApplication> apps;
    QStringList seen;
    for (const RunningApplication &app : m_commands.runningApplications()) {
        // Only applications a user works in: with a window and a desktop
        // entry shown in menus (no helper processes, no tray utilities).
        if (!app.hasDesktopEntry || !app.bundleID || app.bundleID->isEmpty() || (own && *app.bundleID == *own)
            || seen.contains(*app.bundleID))
            continue;
        // The first entry with an id wins; later ones with the same id are skipped.
        seen.append(*app.bundleID);
        apps.append(app);
    }
    // Normalizing makes an accented letter compare equal whether it is stored as one character or
    // as letter plus accent. The comparison goes by character code, so "Zed" comes before "abc";
    // equal names keep the order in which they were reported.
    std::stable_sort(apps.begin(), apps.end(), [](const RunningApplication &a, const RunningApplication &b) {
        return a.name.normalized(QString::NormalizationForm_C)
            < b.name.normalized(QString::NormalizationForm_C);
    });
    return apps;
}

QString PasteRuleSettingsModel::menuTitle(const RunningApplication &app)
{
    if (!app.name.isEmpty())
        return app.name;
    if (app.bundleID && !app.bundleID->isEmpty())
        return *app.bundleID;
    return QStringLiteral("App");
}

// Keeps at most one rule per application: if one exists, it stays as it is, mode included. A new
// rule goes to the end with the mode held in m_newMode.
void PasteRuleSettingsModel::addRule(const QString &bundleID, const QString &name)
{
    if (bundleID.isEmpty())
        return;
    QList<PasteRule> rules = m_settings.pasteRules();
    for (const PasteRule &rule : rules) {
        if (rule.bundleID == bundleID)
            return;
    }
    // The fresh id is what setMode() and removeRule() later use to find this rule.
    rules.append(PasteRule {
        QUuid::createUuid(), bundleID, name.isEmpty() ? QStringLiteral("App") : name, m_newMode });
    m_settings.setPasteRules(rules);
}

void PasteRuleSettingsModel::setMode(const QUuid &id, PasteMode mode)
{
    QList<PasteRule> rules = m_settings.pasteRules();
    // The loop changes a local copy of the list, so the edit counts only once it is stored again
    // below. An unknown id leaves the rules as they were.
    for (PasteRule &rule : rules) {
        if (rule.id == id)
            rule.mode = mode;
    }
    m_settings.setPasteRules(rules);
}

void PasteRuleSettingsModel::removeRule(const QUuid &id)
{
    QList<PasteRule> rules = m_settings.pasteRules();
    rules.removeIf([&](const PasteRule &rule) { return rule.id == id; });
    m_settings.setPasteRules(rules);
}

// Replaces the whole list, so rules the user added are gone too.
void PasteRuleSettingsModel::restoreDefaults()
{
    m_settings.setPasteRules(PasteRuleDefaults::rules());
}

// --- Secret guard and sharing texts ----------------------------------------

namespace settingstext {

QString secretGuardCaption(bool kept)
{
    // Begins with a space because it is appended to either of the two sentences below.
    const QString boards = QStringLiteral(" Secrets are never sent to shared boards; use a one-time send instead.");
    if (kept)
        return QStringLiteral("Pin a secret to keep it.") + boards;
    return QStringLiteral("Pin a secret to keep it until Mirvane quits: no keyring is available to keep it longer.")
        + boards;
}

QString expiryTitle(int minutes)
{
    return QStringLiteral("Delete secrets after ") + QString::number(minutes) + QStringLiteral(" min");
}

// Pairs of label and value, in display order. The other rows are filled in even when the guard is
// off.
QList<std::pair<QString, QString>> policyRows(const TeamSecretPolicy &policy)
{
    const auto yesNo = [](bool b) { return b ? QStringLiteral("Yes") : QStringLiteral("No"); };
    return {
        { QStringLiteral("Guard"), policy.enabled ? QStringLiteral("On") : QStringLiteral("Off") },
        { QStringLiteral("Mask previews"), yesNo(policy.maskPreviews) },
        { QStringLiteral("Expire after"), QString::number(policy.expireMinutes) + QStringLiteral(" min") },
        { QStringLiteral("Block sharing secrets"), yesNo(policy.blockShare) },
    };
}

QString intervalTitle(int seconds)
{
    return QStringLiteral("Every ") + text::counted(seconds, QStringLiteral("second"), QStringLiteral("seconds"));
}

// Only a definite false means no team; otherwise the name is shown, or "Loading…" while none is
// known.
QString teamName(const TeamState &team)
{
    if (team.inTeam == false)
        return QStringLiteral("Not in a team");
    return team.teamName.value_or(QStringLiteral("Loading…"));
}

QString joinText()
{
    return QStringLiteral("This computer is not in a team. To join, give your team's administrator this "
                          "computer's id and public key below; then paste the team token you receive and "
                          "choose Join Team.");
}

// Membership is checked before the key, so a key still held outside a team is not shown as ready.
// With version 3 the text is "Ready (v3)".
QString keyState(const TeamState &team)
{
    if (team.inTeam == false)
        return QStringLiteral("None");
    if (team.hasKey)
        return QStringLiteral("Ready (v") + QString::number(team.keyVersion) + QStringLiteral(")");
    return QStringLiteral("Waiting for a member device");
}

// Counts in steps of 1000: 1,200,000 bytes give "1.2 MB", and 5,000,000,000 give "5.0 GB",
// shortened to "5 GB". The fixed English locale ensures a decimal point; with a comma the
// replacement would find nothing.
QString byteCount(qint64 bytes)
{
    // One decimal where it says something: "1.2 MB", but "5 GB".
    QString text = QLocale(QLocale::English).formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
    return text.replace(QStringLiteral(".0 "), QStringLiteral(" "));
}

// Needs the team's name and both sizes, and gives nothing until all three are known. A usage of
// zero counts as known, because the test is for presence, not for the number.
std::optional<QString> storage(const TeamState &team)
{
    if (!team.teamName || !team.usedBytes || !team.quotaBytes)
        return std::nullopt;
    return byteCount(*team.usedBytes) + QStringLiteral(" of ") + byteCount(*team.quotaBytes);
}

} // namespace settingstext

} // namespace mirvane
