#pragma once

#include "Models/ClipCategory.h"
#include "Models/ClipText.h"
#include "Models/ContentHash.h"
#include "Models/LinkKind.h"
#include "Support/RareOptional.h"
#include "Support/Timestamp.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace mirvane {

enum class LinkStatus : quint8 { pending, ready, failed };

enum class SecretKind : quint8 { apiKey, token, privateKey, cardNumber, oneTimeCode };

namespace linkstatus {
QString rawValue(LinkStatus s);
std::optional<LinkStatus> fromRawValue(const QString &value);
} // namespace linkstatus

namespace secretkind {
const QList<SecretKind> &allCases();
QString rawValue(SecretKind k);
std::optional<SecretKind> fromRawValue(const QString &value);
// "API key", "Token", "Private key", "Card number", "One-time code".
QString title(SecretKind k);
} // namespace secretkind

// The team-share marker of a clip.
struct SharedInfo {
    qint64 clipID = 0;
    QString senderName;
    QList<qint64> roleIDs;
    bool isBurn = false;
    bool isOutgoing = false;
    // The marker sits on a clip the user already had (the same text arrived
    // through the team): removing the share clears the marker and keeps the
    // clip. Written to the history file only when set.
    bool adopted = false;

    bool operator==(const SharedInfo &) const = default;

    QJsonObject toJson() const;
    static std::optional<SharedInfo> fromJson(const QJsonValue &value);
};

// Where a new clip came from; becomes sourceApp, sourceBundleID and sourceURL.
struct CopySource {
    std::optional<QString> appName;
    std::optional<QString> bundleID;
    std::optional<QString> url;

    bool operator==(const CopySource &) const = default;
};

// One clip of the history. A plain value: HistoryStore is the only place that
// creates or changes one; everyone else holds copies. Thousands are held at
// once: fields most clips leave empty are kept out of line (RareOptional),
// and the small ones sit together at the end.
struct ClipItem {
    enum class Kind : quint8 { text, image, file };

    QUuid id;
    Timestamp createdAt = 0;
    ContentHash contentHash;
    ClipText text;
    std::optional<QString> sourceApp;
    std::optional<QString> sourceBundleID;
    RareOptional<QString> imageFileName;
    RareOptional<QString> sourceURL;
    RareOptional<QString> linkTitle;
    RareOptional<QString> linkImageFileName;
    RareOptional<QString> resolvedURL;
    RareOptional<QString> note;
    RareOptional<QStringList> tags;
    RareOptional<Timestamp> expiresAt;
    RareOptional<QString> richFileName;
    RareOptional<SharedInfo> shared;
    RareOptional<Timestamp> editedAt;
    RareOptional<QStringList> filePaths;
    Kind kind = Kind::text;
    bool isPinned = false;
    std::optional<ClipCategory> category;
    std::optional<LinkStatus> linkStatus;
    std::optional<SecretKind> secretKind;

    bool operator==(const ClipItem &) const = default;

    // --- derived, computed on every read ---
    ClipCategory effectiveCategory() const;
    std::optional<QUrl> linkURL() const;
    std::optional<LinkKind> linkKind() const;
    std::optional<QString> linkDomain() const;
    std::optional<QString> sourceDomain() const;
    QList<QUrl> fileURLs() const;
    QStringList tagList() const;
    bool isSecret() const { return secretKind.has_value(); }

    // --- JSON form of one clip ---
    QJsonObject toJson() const;
    // Nothing when the element is invalid (missing required key, wrong type,
    // unknown enumeration value, malformed id).
    static std::optional<ClipItem> fromJson(const QJsonValue &value);
};

namespace clipkind {
QString rawValue(ClipItem::Kind k);
std::optional<ClipItem::Kind> fromRawValue(const QString &value);
} // namespace clipkind

} // namespace mirvane
