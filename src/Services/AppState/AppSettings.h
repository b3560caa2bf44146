#pragma once

#include "Models/KeyShortcut.h"
#include "Models/PasteMode.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

class QSettings;

namespace mirvane {

// The user's settings. Created once by the app controller over the program's
// QSettings (organization and application "Mirvane") and handed to whoever
// needs a setting; main thread only.
//
// Every setting is read once, here, with its default and read-time limits;
// afterwards the in-memory value is the truth. A change made through a setter
// is stored at once under the setting's key (its property name) and announced
// by the setting's change signal; setters apply no limits. Values read are
// never written back, and changes others make to the store later are not seen.
//
// The store is an INI file, which keeps no value types across processes: the
// readers coerce what they find ("250" reads as the integer 250, "true" as a
// Boolean), the way the settings were always read.
class AppSettings : public QObject {
    Q_OBJECT

public:
    explicit AppSettings(QSettings &defaults, QObject *parent = nullptr);

    // The largest settings file that is read (the settings hold a few
    // kilobytes; pairings and paste rules stay far below this).
    static constexpr qint64 maxFileBytes = 4 * 1024 * 1024;
    // The settings file of this user ($XDG_CONFIG_HOME/Mirvane/Mirvane.conf).
    static QString filePath();
    // Makes the file at `path` safe for QSettings to open, before it does: a
    // link, FIFO, device, folder or a file over the size cap is moved aside
    // (with a log line) so the defaults are used. QSettings reads the file
    // with a blocking open and replaces the target of a link when it writes.
    // False when something unusable stays there (it could not be moved).
    static bool guardFile(const QString &path);

    QSettings &defaults() const { return *m_defaults; }

    int historyLimit() const { return m_historyLimit; }
    // False while the limit is the default because nothing usable is stored.
    bool isHistoryLimitChosen() const;
    int activeCount() const { return m_activeCount; }
    QStringList ignoredBundleIDs() const { return m_ignoredBundleIDs; }
    bool respectTransientMarkers() const { return m_respectTransientMarkers; }
    bool autoPaste() const { return m_autoPaste; }
    bool replaceCommandV() const { return m_replaceCommandV; }
    bool keepPanelOnTop() const { return m_keepPanelOnTop; }
    KeyShortcut panelShortcut() const { return m_panelShortcut; }
    KeyShortcut captureShortcut() const { return m_captureShortcut; }
    bool showSplash() const { return m_showSplash; }
    bool reduceMotion() const { return m_reduceMotion; }
    bool captureLinkPreviews() const { return m_captureLinkPreviews; }
    bool extractEmbeddedLinks() const { return m_extractEmbeddedLinks; }
    bool expandShortLinks() const { return m_expandShortLinks; }
    bool cleanLinksOnPaste() const { return m_cleanLinksOnPaste; }
    bool secretGuardEnabled() const { return m_secretGuardEnabled; }
    bool maskSecrets() const { return m_maskSecrets; }
    int secretExpiryMinutes() const { return m_secretExpiryMinutes; }
    bool pasteRulesEnabled() const { return m_pasteRulesEnabled; }
    QList<PasteRule> pasteRules() const { return m_pasteRules; }
    bool autoSync() const { return m_autoSync; }
    int syncIntervalSeconds() const { return m_syncIntervalSeconds; }
    bool checkUpdatesAutomatically() const { return m_checkUpdatesAutomatically; }
    std::optional<QString> skippedVersion() const { return m_skippedVersion; }

    void setHistoryLimit(int value);
    void setActiveCount(int value);
    void setIgnoredBundleIDs(const QStringList &value);
    void setRespectTransientMarkers(bool value);
    void setAutoPaste(bool value);
    void setReplaceCommandV(bool value);
    void setKeepPanelOnTop(bool value);
    void setPanelShortcut(const KeyShortcut &value);
    void setCaptureShortcut(const KeyShortcut &value);
    void setShowSplash(bool value);
    void setReduceMotion(bool value);
    void setCaptureLinkPreviews(bool value);
    void setExtractEmbeddedLinks(bool value);
    void setExpandShortLinks(bool value);
    void setCleanLinksOnPaste(bool value);
    void setSecretGuardEnabled(bool value);
    void setMaskSecrets(bool value);
    void setSecretExpiryMinutes(int value);
    void setPasteRulesEnabled(bool value);
    void setPasteRules(const QList<PasteRule> &value);
    void setAutoSync(bool value);
    void setSyncIntervalSeconds(int value);
    void setCheckUpdatesAutomatically(bool value);
    // Absent removes the key.
    void setSkippedVersion(const std::optional<QString> &value);

    // The paste mode for pastes into an application: the first rule for
    // exactly that id while paste rules are enabled, otherwise original.
    PasteMode pasteMode(const std::optional<QString> &bundleID) const;

    // The ids of applications whose copies are never recorded, by default:
    // password managers and the system's password and keyring applications.
    static QStringList defaultIgnoredBundleIDs();

    // How a stored value reads as an integer: numbers truncated, Booleans 1
    // or 0, texts by their leading integer ("250" → 250, "12px" → 12),
    // anything else 0.
    static qint64 integerReading(const QVariant &value);
    // How a stored value reads as a Boolean: numbers when not zero, texts
    // "true"/"yes" (any case) or a non-zero leading integer, anything else false.
    static bool booleanReading(const QVariant &value);

Q_SIGNALS:
    void historyLimitChanged();
    void activeCountChanged();
    void ignoredBundleIDsChanged();
    void respectTransientMarkersChanged();
    void autoPasteChanged();
    void replaceCommandVChanged();
    void keepPanelOnTopChanged();
    void panelShortcutChanged();
    void captureShortcutChanged();
    void showSplashChanged();
    void reduceMotionChanged();
    void captureLinkPreviewsChanged();
    void extractEmbeddedLinksChanged();
    void expandShortLinksChanged();
    void cleanLinksOnPasteChanged();
    void secretGuardEnabledChanged();
    void maskSecretsChanged();
    void secretExpiryMinutesChanged();
    void pasteRulesEnabledChanged();
    void pasteRulesChanged();
    void autoSyncChanged();
    void syncIntervalSecondsChanged();
    void checkUpdatesAutomaticallyChanged();
    void skippedVersionChanged();

private:
    // Readers of the store.
    int integer(const QString &key) const;
    bool readBool(const QString &key, bool defaultValue) const;
    std::optional<QByteArray> data(const QString &key) const;
    template <typename T, typename Decode>
    std::optional<T> decode(const QString &key, Decode decoder) const
    {
        if (const auto bytes = data(key))
            return decoder(*bytes);
        return std::nullopt;
    }
    // Writers: each stores at once.
    void store(const QString &key, const QVariant &value);
    void remove(const QString &key);

    // Sets a setting: when the value differs, keeps it, stores its stored
    // form under the key and announces the change.
    template <typename T, typename StoredForm>
    void update(T &field, const T &value, const QString &key, void (AppSettings::*changed)(), StoredForm storedForm);
    template <typename T>
    void update(T &field, const T &value, const QString &key, void (AppSettings::*changed)())
    {
        update(field, value, key, changed, [](const T &v) { return QVariant::fromValue(v); });
    }

    QSettings *m_defaults;
    int m_historyLimit;
    int m_activeCount;
    QStringList m_ignoredBundleIDs;
    bool m_respectTransientMarkers;
    bool m_autoPaste;
    bool m_replaceCommandV;
    bool m_keepPanelOnTop;
    KeyShortcut m_panelShortcut;
    KeyShortcut m_captureShortcut;
    bool m_showSplash;
    bool m_reduceMotion;
    bool m_captureLinkPreviews;
    bool m_extractEmbeddedLinks;
    bool m_expandShortLinks;
    bool m_cleanLinksOnPaste;
    bool m_secretGuardEnabled;
    bool m_maskSecrets;
    int m_secretExpiryMinutes;
    bool m_pasteRulesEnabled;
    QList<PasteRule> m_pasteRules;
    bool m_autoSync;
    int m_syncIntervalSeconds;
    bool m_checkUpdatesAutomatically;
    std::optional<QString> m_skippedVersion;
};

} // namespace mirvane
