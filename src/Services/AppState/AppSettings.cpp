/*
 * Holds the program's preferences in memory, loaded from a QSettings store by the constructor and
 * written back on each change. Loading accepts values of several stored types and falls back to
 * defaults, because an INI file does not keep the original type. A setter ignores an equal value,
 * otherwise it changes the field, stores and syncs it, and then emits its signal, so a slot finds
 * the new value in both places. guardFile() may move the settings file away, so it belongs before
 * a QSettings is opened on that path.
 */
#include "Services/AppState/AppSettings.h"

#include "Support/PrivateFiles.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace mirvane {

namespace {

namespace key {
// These texts are the names in the stored file. Changing one makes an existing setting read as
// absent, and its default comes back.
const QString historyLimit = QStringLiteral("historyLimit");
const QString activeCount = QStringLiteral("activeCount");
const QString ignoredBundleIDs = QStringLiteral("ignoredBundleIDs");
const QString respectTransientMarkers = QStringLiteral("respectTransientMarkers");
const QString autoPaste = QStringLiteral("autoPaste");
const QString replaceCommandV = QStringLiteral("replaceCommandV");
const QString keepPanelOnTop = QStringLiteral("keepPanelOnTop");
const QString panelShortcut = QStringLiteral("panelShortcut");
const QString captureShortcut = QStringLiteral("captureShortcut");
const QString showSplash = QStringLiteral("showSplash");
const QString reduceMotion = QStringLiteral("reduceMotion");
const QString captureLinkPreviews = QStringLiteral("captureLinkPreviews");
const QString extractEmbeddedLinks = QStringLiteral("extractEmbeddedLinks");
const QString expandShortLinks = QStringLiteral("expandShortLinks");
const QString cleanLinksOnPaste = QStringLiteral("cleanLinksOnPaste");
const QString secretGuardEnabled = QStringLiteral("secretGuardEnabled");
const QString maskSecrets = QStringLiteral("maskSecrets");
const QString secretExpiryMinutes = QStringLiteral("secretExpiryMinutes");
const QString pasteRulesEnabled = QStringLiteral("pasteRulesEnabled");
const QString pasteRules = QStringLiteral("pasteRules");
const QString autoSync = QStringLiteral("autoSync");
const QString syncIntervalSeconds = QStringLiteral("syncIntervalSeconds");
const QString checkUpdatesAutomatically = QStringLiteral("checkUpdatesAutomatically");
const QString skippedVersion = QStringLiteral("skippedVersion");
} // namespace key

constexpr qint64 int64Max = std::numeric_limits<qint64>::max();
constexpr qint64 int64Min = std::numeric_limits<qint64>::min();

// The leading integer of a text: blanks skipped, an optional sign, then
// digits up to the first other character; too large a value saturates.
qint64 leadingInteger(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    qint64 value = 0;
    bool saturated = false;
    // "30 min" gives 30 and " -12x" gives -12, while a text without a digit at this point, such as
    // "abc" or "+ 5", gives 0.
    for (; i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9'; ++i) {
        const int digit = text.at(i).unicode() - u'0';
        // Tested before multiplying, so the product cannot overflow. 9223372036854775807 still
        // passes: its last step compares 922337203685477580 with (int64Max - 7) / 10, which is the
        // same number. With 8 as the last digit the bound is one lower and the value saturates.
        // After that the loop only skips the remaining digits.
        if (!saturated && value > (int64Max - digit) / 10)
            saturated = true;
        if (!saturated)
            value = value * 10 + digit;
    }
    if (saturated)
        return negative ? int64Min : int64Max;
    return negative ? -value : value;
}

qint64 fromDouble(double d)
{
    // NaN must be caught first: it fails both comparisons below and would reach the cast.
    if (std::isnan(d))
        return 0;
    // The bounds lie just inside the qint64 range, which ends near 9.223e18, because casting a
    // double beyond that range is undefined behaviour.
    if (d >= 9.2e18)
        return int64Max;
    if (d <= -9.2e18)
        return int64Min;
    return static_cast<qint64>(d); // truncates toward zero
}

// Clamps instead of dropping the high bits: 4294967297 becomes 2147483647, where a plain narrowing
// would leave 1.
int toInt(qint64 value)
{
    return static_cast<int>(std::clamp<qint64>(value, std::numeric_limits<int>::min(),
                                               std::numeric_limits<int>::max()));
}

// A stored 0, which is also what an absent key or a non-number reads as,
// gives the default.
int withDefault(int stored, int defaultValue)
{
    return stored == 0 ? defaultValue : stored;
}

} // namespace

AppSettings::AppSettings(QSettings &defaults, QObject *parent) : QObject(parent), m_defaults(&defaults)
{
    // The default goes in before the clamp, so a stored 0 gives 500 and not the lower limit. A
    // stored 3 becomes 20, and 9000 becomes 5000.
    m_historyLimit = std::clamp(withDefault(integer(key::historyLimit), 500), 20, 5000);
    m_activeCount = std::clamp(withDefault(integer(key::activeCount), 20), 5, 60);

    // The default list stays only when the key is absent or its value has a form not handled
    // below. contains() is needed to tell an absent key from a list the user has emptied, since
    // both read as an invalid value.
    m_ignoredBundleIDs = defaultIgnoredBundleIDs();
    if (m_defaults->contains(key::ignoredBundleIDs)) {
        const QVariant stored = m_defaults->value(key::ignoredBundleIDs);
        switch (stored.typeId()) {
        case QMetaType::UnknownType:
            // An empty list is written to an INI file as an invalid value.
            m_ignoredBundleIDs = QStringList();
            break;
        case QMetaType::QStringList:
            m_ignoredBundleIDs = stored.toStringList();
            break;
        case QMetaType::QString:
            // A list of one entry is read back from an INI file as a text.
            m_ignoredBundleIDs = QStringList{stored.toString()};
            break;
        case QMetaType::QVariantList: {
            const QVariantList items = stored.toList();
            // One entry that is not a text rejects the whole list and leaves the defaults. An
            // empty list passes the test and is taken as empty.
            if (std::all_of(items.begin(), items.end(),
                            [](const QVariant &v) { return v.typeId() == QMetaType::QString; }))
                m_ignoredBundleIDs = stored.toStringList();
            break;
        }
        default:
            break;
        }
    }

    m_respectTransientMarkers = readBool(key::respectTransientMarkers, false);
    m_autoPaste = readBool(key::autoPaste, true);
    m_replaceCommandV = readBool(key::replaceCommandV, true);
    m_keepPanelOnTop = readBool(key::keepPanelOnTop, true);
    // The default shortcut stands in whenever decode() yields nothing, so a damaged entry does not
    // leave the panel without one.
    m_panelShortcut = decode<KeyShortcut>(key::panelShortcut, KeyShortcut::fromJsonData)
                          .value_or(KeyShortcut::defaultPanel());
    m_captureShortcut = decode<KeyShortcut>(key::captureShortcut, KeyShortcut::fromJsonData)
                            .value_or(KeyShortcut::defaultCapture());
    m_showSplash = readBool(key::showSplash, true);
    m_reduceMotion = readBool(key::reduceMotion, false);
    m_captureLinkPreviews = readBool(key::captureLinkPreviews, true);
    m_extractEmbeddedLinks = readBool(key::extractEmbeddedLinks, true);
    m_expandShortLinks = readBool(key::expandShortLinks, true);
    m_cleanLinksOnPaste = readBool(key::cleanLinksOnPaste, true);
    m_secretGuardEnabled = readBool(key::secretGuardEnabled, true);
    m_maskSecrets = readBool(key::maskSecrets, true);
    m_secretExpiryMinutes = withDefault(integer(key::secretExpiryMinutes), 10);
    m_pasteRulesEnabled = readBool(key::pasteRulesEnabled, true);
    // The built-in rules are used only when decode() yields no list at all. A list that decodes
    // replaces them completely; the two are not merged.
    m_pasteRules = decode<QList<PasteRule>>(key::pasteRules, PasteRule::listFromJsonData)
                       .value_or(PasteRuleDefaults::rules());
    m_autoSync = readBool(key::autoSync, true);
    m_syncIntervalSeconds = withDefault(integer(key::syncIntervalSeconds), 30);
    m_checkUpdatesAutomatically = readBool(key::checkUpdatesAutomatically, true);

    // The version is kept as text, but a store may hand back a number or a truth value for
    // something like 2 or 1. Those are turned into text, and an absent key or another type sets
    // nothing.
    const QVariant version = m_defaults->value(key::skippedVersion);
    switch (version.typeId()) {
    case QMetaType::QString:
        m_skippedVersion = version.toString();
        break;
    // QVariant would turn a truth value into "true" or "false", so the digit is chosen by hand.
    case QMetaType::Bool:
        m_skippedVersion = version.toBool() ? QStringLiteral("1") : QStringLiteral("0");
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        m_skippedVersion = version.toString();
        break;
    default:
        break;
    }
}

QStringList AppSettings::defaultIgnoredBundleIDs()
{
    // Password managers, by their desktop-entry and Flatpak ids.
    return {
        QStringLiteral("org.keepassxc.KeePassXC"),
        QStringLiteral("keepassxc"),
        QStringLiteral("keepass2"),
        QStringLiteral("bitwarden"),
        QStringLiteral("com.bitwarden.desktop"),
        QStringLiteral("1password"),
        QStringLiteral("org.gnome.World.Secrets"),
        QStringLiteral("org.gnome.seahorse.Application"),
        QStringLiteral("org.kde.kwalletmanager5"),
        QStringLiteral("org.kde.kwalletmanager"),
    };
}

// Chooses the conversion by the type actually stored. QVariant's own conversion of text is
// stricter: it gives 0 for "30 min", where leadingInteger() gives 30. An invalid value and the
// types not listed give 0, which withDefault() then treats as not set.
qint64 AppSettings::integerReading(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar: {
        const qulonglong u = value.toULongLong();
        // Capped because a plain cast of a value above int64Max would come out negative.
        return u > qulonglong(int64Max) ? int64Max : qint64(u);
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return fromDouble(value.toDouble());
    case QMetaType::QString:
        return leadingInteger(value.toString());
    default:
        return 0;
    }
}

// An INI file returns a stored truth value as the text "true" or "false", so the text branch is an
// ordinary path, not an exception. Text other than the four words counts by its leading number:
// "2" is true, "0" and "on" are false.
bool AppSettings::booleanReading(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Double:
    case QMetaType::Float:
        // Compared as a double: integerReading() would cut 0.5 to 0 and make it false.
        return value.toDouble() != 0;
    case QMetaType::QString: {
        const QString text = value.toString();
        if (text.compare(u"true", Qt::CaseInsensitive) == 0 || text.compare(u"yes", Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare(u"false", Qt::CaseInsensitive) == 0 || text.compare(u"no", Qt::CaseInsensitive) == 0)
            return false;
        return leadingInteger(text) != 0;
    }
    default:
        return integerReading(value) != 0;
    }
}

// An absent key reads as 0 here, so a caller with a default has to pass the result through
// withDefault().
int AppSettings::integer(const QString &key) const
{
    return toInt(integerReading(m_defaults->value(key)));
}

bool AppSettings::readBool(const QString &key, bool defaultValue) const
{
    const QVariant value = m_defaults->value(key);
    // Only an absent or invalid value gives the default. A value of a type that cannot be read
    // counts as false, even where the default is true.
    if (!value.isValid())
        return defaultValue;
    return booleanReading(value);
}

// Fetches a setting kept as a block of bytes. An absent key is an invalid variant and ends in the
// default branch, so it yields nothing, while an empty block is still a value.
std::optional<QByteArray> AppSettings::data(const QString &key) const
{
    const QVariant value = m_defaults->value(key);
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        return value.toByteArray();
    case QMetaType::QString:
        // A value edited by hand in the INI file, without its @ByteArray tag.
        return value.toString().toUtf8();
    default:
        return std::nullopt;
    }
}

void AppSettings::store(const QString &key, const QVariant &value)
{
    m_defaults->setValue(key, value);
    // Writes at once instead of waiting for QSettings to do so from the event loop, so a crash
    // soon afterwards does not lose the change. It also rereads what other processes wrote to the
    // file, but the fields here keep their values.
    m_defaults->sync();
}

void AppSettings::remove(const QString &key)
{
    m_defaults->remove(key);
    m_defaults->sync();
}

// The common body of the setters. The early return stops a slot that sets the same value again
// from looping, and it also means that setting a default that was never stored leaves its key
// absent. storedForm turns the value into what is written; the field itself keeps the value as
// given. The signal comes last, so slots that read the setting see the new one.
template <typename T, typename StoredForm>
void AppSettings::update(T &field, const T &value, const QString &key, void (AppSettings::*changed)(),
                         StoredForm storedForm)
{
    if (field == value)
        return;
    field = value;
    store(key, storedForm(value));
    Q_EMIT(this->*changed)();
}

// Asks the store, because the field holds 500 both when nothing is stored and when 500 is stored.
// A stored 0 does not count as a choice, since the constructor replaces it with the default.
bool AppSettings::isHistoryLimitChosen() const
{
    return m_defaults->contains(key::historyLimit) && integer(key::historyLimit) != 0;
}

void AppSettings::setHistoryLimit(int value)
{
    update(m_historyLimit, value, key::historyLimit, &AppSettings::historyLimitChanged);
}

void AppSettings::setActiveCount(int value)
{
    update(m_activeCount, value, key::activeCount, &AppSettings::activeCountChanged);
}

void AppSettings::setIgnoredBundleIDs(const QStringList &value)
{
    update(m_ignoredBundleIDs, value, key::ignoredBundleIDs, &AppSettings::ignoredBundleIDsChanged);
}

void AppSettings::setRespectTransientMarkers(bool value)
{
    update(m_respectTransientMarkers, value, key::respectTransientMarkers,
            &AppSettings::respectTransientMarkersChanged);
}

void AppSettings::setAutoPaste(bool value)
{
    update(m_autoPaste, value, key::autoPaste, &AppSettings::autoPasteChanged);
}

void AppSettings::setReplaceCommandV(bool value)
{
    update(m_replaceCommandV, value, key::replaceCommandV, &AppSettings::replaceCommandVChanged);
}

void AppSettings::setKeepPanelOnTop(bool value)
{
    update(m_keepPanelOnTop, value, key::keepPanelOnTop, &AppSettings::keepPanelOnTopChanged);
}

void AppSettings::setPanelShortcut(const KeyShortcut &value)
{
    // Stored in the form KeyShortcut::fromJsonData() reads back at the next start; the two must
    // change together.
    update(m_panelShortcut, value, key::panelShortcut, &AppSettings::panelShortcutChanged,
           [](const KeyShortcut &v) { return QVariant(v.toJsonData()); });
}

void AppSettings::setCaptureShortcut(const KeyShortcut &value)
{
    update(m_captureShortcut, value, key::captureShortcut, &AppSettings::captureShortcutChanged,
           [](const KeyShortcut &v) { return QVariant(v.toJsonData()); });
}

void AppSettings::setShowSplash(bool value)
{
    update(m_showSplash, value, key::showSplash, &AppSettings::showSplashChanged);
}

void AppSettings::setReduceMotion(bool value)
{
    update(m_reduceMotion, value, key::reduceMotion, &AppSettings::reduceMotionChanged);
}

void AppSettings::setCaptureLinkPreviews(bool value)
{
    update(m_captureLinkPreviews, value, key::captureLinkPreviews, &AppSettings::captureLinkPreviewsChanged);
}

void AppSettings::setExtractEmbeddedLinks(bool value)
{
    update(m_extractEmbeddedLinks, value, key::extractEmbeddedLinks, &AppSettings::extractEmbeddedLinksChanged);
}

void AppSettings::setExpandShortLinks(bool value)
{
    update(m_expandShortLinks, value, key::expandShortLinks, &AppSettings::expandShortLinksChanged);
}

void AppSettings::setCleanLinksOnPaste(bool value)
{
    update(m_cleanLinksOnPaste, value, key::cleanLinksOnPaste, &AppSettings::cleanLinksOnPasteChanged);
}

void AppSettings::setSecretGuardEnabled(bool value)
{
    update(m_secretGuardEnabled, value, key::secretGuardEnabled, &AppSettings::secretGuardEnabledChanged);
}

void AppSettings::setMaskSecrets(bool value)
{
    update(m_maskSecrets, value, key::maskSecrets, &AppSettings::maskSecretsChanged);
}

void AppSettings::setSecretExpiryMinutes(int value)
{
    update(m_secretExpiryMinutes, value, key::secretExpiryMinutes, &AppSettings::secretExpiryMinutesChanged);
}

void AppSettings::setPasteRulesEnabled(bool value)
{
    update(m_pasteRulesEnabled, value, key::pasteRulesEnabled, &AppSettings::pasteRulesEnabledChanged);
}

void AppSettings::setPasteRules(const QList<PasteRule> &value)
{
    // The list is stored as one value in its given order, which matters because pasteMode() takes
    // the first match.
    update(m_pasteRules, value, key::pasteRules, &AppSettings::pasteRulesChanged,
           [](const QList<PasteRule> &v) { return QVariant(PasteRule::listToJsonData(v)); });
}

void AppSettings::setAutoSync(bool value)
{
    update(m_autoSync, value, key::autoSync, &AppSettings::autoSyncChanged);
}

void AppSettings::setSyncIntervalSeconds(int value)
{
    update(m_syncIntervalSeconds, value, key::syncIntervalSeconds, &AppSettings::syncIntervalSecondsChanged);
}

void AppSettings::setCheckUpdatesAutomatically(bool value)
{
    update(m_checkUpdatesAutomatically, value, key::checkUpdatesAutomatically,
            &AppSettings::checkUpdatesAutomaticallyChanged);
}

void AppSettings::setSkippedVersion(const std::optional<QString> &value)
{
    // Compares optionals: two unset values are equal, but an unset value and an empty text are
    // not.
    if (m_skippedVersion == value)
        return;
    m_skippedVersion = value;
    // Being unset is stored as the absence of the key, which update() cannot express. This is why
    // the setter repeats its steps: compare, assign, store, signal.
    if (value)
        store(key::skippedVersion, *value);
    else
        remove(key::skippedVersion);
    Q_EMIT skippedVersionChanged();
}

// Gives the mode of the first rule whose id equals bundleID exactly, letter case included, so a
// later rule for the same id has no effect. With rules switched off, an unknown program or no
// match, the paste stays in its original form.
PasteMode AppSettings::pasteMode(const std::optional<QString> &bundleID) const
{
    if (!m_pasteRulesEnabled || !bundleID)
        return PasteMode::original;
    for (const PasteRule &rule : m_pasteRules) {
        if (rule.bundleID == *bundleID)
            return rule.mode;
    }
    return PasteMode::original;
}

// On Linux the generic location is $XDG_CONFIG_HOME, or ~/.config when that is not set.
QString AppSettings::filePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Mirvane/Mirvane.conf");
}

// Checks what lies at the path before it is used for settings. True means that a regular file of
// acceptable size is there, that lstat found nothing to examine, or that an unusable item was
// moved aside. False means an unusable item is still in place.
bool AppSettings::guardFile(const QString &path)
{
    struct stat st {};
    // lstat describes a symbolic link itself; stat would follow it, and the link test below could
    // never succeed.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return true; // nothing there yet: QSettings makes a regular file
    QString problem;
    if (S_ISLNK(st.st_mode))
        problem = QStringLiteral("is a symbolic link");
    else if (!S_ISREG(st.st_mode))
        problem = S_ISDIR(st.st_mode) ? QStringLiteral("is a folder") : QStringLiteral("is not a regular file");
    else if (st.st_size > maxFileBytes)
        problem = QStringLiteral("is larger than %1 bytes").arg(maxFileBytes);
    // An empty problem means a regular file of at most maxFileBytes; a file of exactly that size
    // is still accepted.
    if (problem.isEmpty()) {
        privatefiles::restrictFile(path);
        return true;
    }
    const QString name = QFileInfo(path).fileName();
    // The %1 is not filled in here but handed to moveAside() as part of the name. An empty result
    // means the move failed.
    const QString moved = privatefiles::moveAside(path, name + QStringLiteral(".unusable-%1"));
    if (moved.isEmpty()) {
        // The form of arg() that takes several texts replaces them in one pass, so a "%1" or "%2"
        // inside the path is not mistaken for a placeholder.
        qWarning().noquote() << QStringLiteral("Mirvane: the settings file %1 %2 and could not be moved aside.")
                                    .arg(path, problem);
    } else {
        qWarning().noquote() << QStringLiteral("Mirvane: the settings file %1 %2; it was moved to %3 and the "
                                               "default settings are used.")
                                    .arg(path, problem, moved);
    }
    // After a successful move the path is free, so QSettings starts with a new file and the
    // defaults apply.
    return !moved.isEmpty();
}

} // namespace mirvane
