/*
 * Gives each paste mode its stored name and its title, and carries per-application rules to and
 * from JSON. The stored names link the two halves: toJson writes them through rawValue and
 * fromJson finds the mode again through fromRawValue, which searches allCases. Decoding is strict,
 * so one bad field makes a rule, and with it the whole list, fail. The built-in starting rules are
 * made on first use and then shared for the rest of the run.
 */
#include "Models/PasteMode.h"

#include "Support/Uuid.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

namespace mirvane {

namespace pastemode {

const QList<PasteMode> &allCases()
{
    // Kept by hand next to the enum. A mode missing here can still be written by rawValue, but
    // fromRawValue would not find it, and a saved list using it would no longer decode.
    static const QList<PasteMode> cases = {PasteMode::original, PasteMode::plainText, PasteMode::markdown,
                                           PasteMode::cleanLink};
    return cases;
}

// These strings end up in saved rules. Renaming one makes listFromJsonData turn down every list
// that holds the old name.
QString rawValue(PasteMode mode)
{
    switch (mode) {
    case PasteMode::original:
        return QStringLiteral("original");
    case PasteMode::plainText:
        return QStringLiteral("plainText");
    case PasteMode::markdown:
        return QStringLiteral("markdown");
    case PasteMode::cleanLink:
        return QStringLiteral("cleanLink");
    }
    // Reached only by a value outside the enum. Without a default case, a compiler can warn when a
    // new mode is not handled above.
    return {};
}

// Searches with rawValue itself, so the names are spelled in one place. The comparison is exact,
// case included: "plaintext" gives nothing.
std::optional<PasteMode> fromRawValue(const QString &value)
{
    for (PasteMode mode : allCases()) {
        if (rawValue(mode) == value)
            return mode;
    }
    return std::nullopt;
}

// Display text, kept apart from the stored name: toJson and fromJson do not use it, so rewording a
// title leaves saved rules readable.
QString title(PasteMode mode)
{
    switch (mode) {
    case PasteMode::original:
        return QStringLiteral("Original (rich text)");
    case PasteMode::plainText:
        return QStringLiteral("Plain text");
    case PasteMode::markdown:
        return QStringLiteral("Markdown");
    case PasteMode::cleanLink:
        return QStringLiteral("Clean link only");
    }
    return {};
}

} // namespace pastemode

QJsonObject PasteRule::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), uuid::toText(id)},
        {QStringLiteral("bundleID"), bundleID},
        {QStringLiteral("appName"), appName},
        {QStringLiteral("mode"), pastemode::rawValue(mode)},
    };
}

// Keys other than the four are ignored, and empty strings are accepted for bundleID and appName.
std::optional<PasteRule> PasteRule::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue idValue = object.value(QLatin1StringView("id"));
    const QJsonValue bundleValue = object.value(QLatin1StringView("bundleID"));
    const QJsonValue nameValue = object.value(QLatin1StringView("appName"));
    const QJsonValue modeValue = object.value(QLatin1StringView("mode"));
    // An absent key reads as an undefined value, which is not a string, so this one test covers
    // both missing and wrongly typed fields.
    if (!idValue.isString() || !bundleValue.isString() || !nameValue.isString() || !modeValue.isString())
        return std::nullopt;
    const auto id = uuid::fromText(idValue.toString());
    const auto mode = pastemode::fromRawValue(modeValue.toString());
    if (!id || !mode)
        return std::nullopt;
    return PasteRule{*id, bundleValue.toString(), nameValue.toString(), *mode};
}

// Keeps the order of the rules; an empty list becomes "[]".
QByteArray PasteRule::listToJsonData(const QList<PasteRule> &rules)
{
    QJsonArray array;
    for (const PasteRule &rule : rules)
        array.append(rule.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<PasteRule>> PasteRule::listFromJsonData(const QByteArray &data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    // Valid JSON with an object at the top is turned down too. "[]" passes and yields an empty
    // list, which callers can tell apart from the nothing returned on failure.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<PasteRule> rules;
    const QJsonArray array = document.array();
    rules.reserve(array.size());
    for (const QJsonValue &element : array) {
        auto rule = PasteRule::fromJson(element);
        // Stops at the first bad element, so a caller does not get a shortened list that it might
        // save over the full one.
        if (!rule)
            return std::nullopt;
        rules.append(std::move(*rule));
    }
    return rules;
}

// Mixes in the same four fields that operator== compares. Equal rules must hash alike, so a field
// left out of the comparison must be left out here as well.
size_t qHash(const PasteRule &rule, size_t seed)
{
    return qHashMulti(seed, rule.id, rule.bundleID, rule.appName, static_cast<int>(rule.mode));
}

namespace PasteRuleDefaults {

const QList<PasteRule> &rules()
{
    // Ids are matched exactly, so an application known under several ids, such as "slack" and
    // "com.slack.Slack", needs an entry for each.
    struct Entry {
        const char *bundleID;
        const char *appName;
        PasteMode mode;
    };
    // The lambda runs once, on the first call, so the ids stay the same within a run but differ in
    // the next. Comparing a saved rule with a default by == then fails on the id even if the rest
    // agrees.
    static const QList<PasteRule> list = [] {
        // Applications by their desktop-entry ids: terminals and code
        // editors take plain text, chat and notes applications Markdown,
        // mail clients the original formats.
        const Entry entries[] = {
            {"org.gnome.Terminal", "GNOME Terminal", PasteMode::plainText},
            {"org.gnome.Console", "Console", PasteMode::plainText},
            {"org.gnome.Ptyxis", "Ptyxis", PasteMode::plainText},
            {"org.kde.konsole", "Konsole", PasteMode::plainText},
            {"xfce4-terminal", "Xfce Terminal", PasteMode::plainText},
            {"xterm", "XTerm", PasteMode::plainText},
            {"debian-xterm", "XTerm", PasteMode::plainText},
            {"Alacritty", "Alacritty", PasteMode::plainText},
            {"kitty", "kitty", PasteMode::plainText},
            {"org.wezfurlong.wezterm", "WezTerm", PasteMode::plainText},
            {"com.gexperts.Tilix", "Tilix", PasteMode::plainText},
            {"terminator", "Terminator", PasteMode::plainText},
            {"foot", "foot", PasteMode::plainText},
            {"dev.warp.Warp", "Warp", PasteMode::plainText},
            {"code", "Visual Studio Code", PasteMode::plainText},
            {"com.visualstudio.code", "Visual Studio Code", PasteMode::plainText},
            {"codium", "VSCodium", PasteMode::plainText},
            {"com.vscodium.codium", "VSCodium", PasteMode::plainText},
            {"jetbrains-idea", "IntelliJ IDEA", PasteMode::plainText},
            {"jetbrains-pycharm", "PyCharm", PasteMode::plainText},
            {"org.gnome.Builder", "Builder", PasteMode::plainText},
            {"dev.zed.Zed", "Zed", PasteMode::plainText},
            {"slack", "Slack", PasteMode::markdown},
            {"com.slack.Slack", "Slack", PasteMode::markdown},
            {"discord", "Discord", PasteMode::markdown},
            {"com.discordapp.Discord", "Discord", PasteMode::markdown},
            {"element-desktop", "Element", PasteMode::markdown},
            {"im.riot.Riot", "Element", PasteMode::markdown},
            {"obsidian", "Obsidian", PasteMode::markdown},
            {"md.obsidian.Obsidian", "Obsidian", PasteMode::markdown},
            {"thunderbird", "Thunderbird", PasteMode::original},
            {"org.mozilla.Thunderbird", "Thunderbird", PasteMode::original},
            {"org.gnome.Evolution", "Evolution", PasteMode::original},
            {"org.gnome.Geary", "Geary", PasteMode::original},
            {"org.kde.kmail2", "KMail", PasteMode::original},
        };
        QList<PasteRule> made;
        // fromLatin1 reads one character per byte, so names in the table need to stay plain ASCII.
        for (const Entry &e : entries)
            made.append(PasteRule{uuid::create(), QString::fromLatin1(e.bundleID), QString::fromLatin1(e.appName), e.mode});
        return made;
    }();
    return list;
}

} // namespace PasteRuleDefaults

} // namespace mirvane
