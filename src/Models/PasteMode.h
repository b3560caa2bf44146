#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace mirvane {

// How a clip is written when pasted. Declaration order is the order of allCases.
enum class PasteMode { original, plainText, markdown, cleanLink };

namespace pastemode {

const QList<PasteMode> &allCases();
// The stored string value (the case name); also the identity.
QString rawValue(PasteMode mode);
std::optional<PasteMode> fromRawValue(const QString &value);
inline QString id(PasteMode mode) { return rawValue(mode); }
// "Original (rich text)", "Plain text", "Markdown", "Clean link only".
QString title(PasteMode mode);

} // namespace pastemode

// The paste mode for one receiving application.
struct PasteRule {
    QUuid id;
    QString bundleID; // application id, compared exactly
    QString appName;
    PasteMode mode = PasteMode::original;

    bool operator==(const PasteRule &) const = default;

    // {"id": "…upper-case UUID…", "bundleID": …, "appName": …, "mode": "plainText"};
    // all four keys required.
    QJsonObject toJson() const;
    static std::optional<PasteRule> fromJson(const QJsonValue &value);

    // A list as the JSON array the settings store, in UTF-8 bytes. A list with
    // any invalid element does not decode at all.
    static QByteArray listToJsonData(const QList<PasteRule> &rules);
    static std::optional<QList<PasteRule>> listFromJsonData(const QByteArray &data);
};

size_t qHash(const PasteRule &rule, size_t seed = 0);

namespace PasteRuleDefaults {

// The rules a new installation starts with: terminals and code editors paste
// plain text, chat and notes applications Markdown, mail the original form.
// Each rule gets a random id once per run.
const QList<PasteRule> &rules();

} // namespace PasteRuleDefaults

} // namespace mirvane
