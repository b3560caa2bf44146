#pragma once

#include <QByteArrayView>
#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The records of the account web service's replies. Replies travel with
// snake_case keys; the reader converts every key to the field's name before
// matching (see apirecords::fieldName), so "team_id" and "teamId" both fill
// `teamId`. Reading is strict: a required field that is missing, null or of
// another JSON type, or one bad list element or nested record, fails the
// whole reply; keys a record does not name are ignored. Int fields are 64-bit;
// dates stay the server's text.
namespace mirvane {

struct SecretPolicyDTO {
    bool enabled = false;
    bool maskPreviews = false;
    qint64 expireMinutes = 0;
    bool blockShare = false;

    friend bool operator==(const SecretPolicyDTO &, const SecretPolicyDTO &) = default;
};

struct PolicyDTO {
    SecretPolicyDTO secretGuard;
    bool allowBurn = false;
    qint64 syncIntervalSeconds = 0;

    friend bool operator==(const PolicyDTO &, const PolicyDTO &) = default;
};

struct StorageDTO {
    qint64 usedBytes = 0;
    qint64 quotaBytes = 0;

    friend bool operator==(const StorageDTO &, const StorageDTO &) = default;
};

struct TeamMeDTO {
    qint64 userId = 0;
    bool isOwner = false;
    QList<qint64> roleIds;

    friend bool operator==(const TeamMeDTO &, const TeamMeDTO &) = default;
};

struct TeamMemberDTO {
    qint64 userId = 0;
    QString name;
    QString email;
    QList<qint64> roleIds;

    qint64 id() const { return userId; }
    friend bool operator==(const TeamMemberDTO &, const TeamMemberDTO &) = default;
};

struct RoleDTO {
    qint64 id = 0;
    QString name;
    std::optional<QString> color;

    friend bool operator==(const RoleDTO &, const RoleDTO &) = default;
};

size_t qHash(const TeamMemberDTO &member, size_t seed = 0);
size_t qHash(const RoleDTO &role, size_t seed = 0);

// The team snapshot (GET /team).
struct TeamDTO {
    qint64 teamId = 0;
    QString name;
    TeamMeDTO me;
    QList<TeamMemberDTO> members;
    QList<RoleDTO> roles;
    PolicyDTO policy;
    std::optional<StorageDTO> storage;

    friend bool operator==(const TeamDTO &, const TeamDTO &) = default;
};

struct PendingDeviceDTO {
    QString deviceId;
    QString publicKey;
    std::optional<QString> memberName;

    friend bool operator==(const PendingDeviceDTO &, const PendingDeviceDTO &) = default;
};

// The state of the team key (GET /team/keys); key version 0: no key yet.
struct TeamKeysDTO {
    qint64 keyVersion = 0;
    std::optional<QString> wrappedKey;
    QList<PendingDeviceDTO> pendingDevices;
    std::optional<bool> rotate;

    friend bool operator==(const TeamKeysDTO &, const TeamKeysDTO &) = default;
};

// One shared clip as the server holds it.
struct RemoteClipDTO {
    qint64 id = 0;
    qint64 senderUserId = 0;
    QString senderName;
    QList<qint64> roleIds;
    std::optional<QList<qint64>> recipientUserIds;
    qint64 keyVersion = 0;
    QString nonce;
    QString ciphertext;
    QString kind;
    bool burn = false;
    QString createdAt;
    std::optional<QString> expiresAt;

    friend bool operator==(const RemoteClipDTO &, const RemoteClipDTO &) = default;
};

// One page of clips (GET /clips).
struct ClipsDTO {
    QList<RemoteClipDTO> clips;
    std::optional<QString> cursor;
    std::optional<QList<qint64>> deletedIds;

    friend bool operator==(const ClipsDTO &, const ClipsDTO &) = default;
};

// The reply of POST /clips.
struct ClipCreatedDTO {
    qint64 clipId = 0;
    std::optional<QString> createdAt;

    friend bool operator==(const ClipCreatedDTO &, const ClipCreatedDTO &) = default;
};

struct BoardSnippetDTO {
    qint64 id = 0;
    QString title;
    QString body;

    friend bool operator==(const BoardSnippetDTO &, const BoardSnippetDTO &) = default;
};

struct BoardDTO {
    qint64 id = 0;
    QString name;
    std::optional<qint64> roleId;
    std::optional<QString> icon;
    QList<BoardSnippetDTO> snippets;

    friend bool operator==(const BoardDTO &, const BoardDTO &) = default;
};

// The team boards (GET /boards).
struct BoardsDTO {
    QList<BoardDTO> boards;

    friend bool operator==(const BoardsDTO &, const BoardsDTO &) = default;
};

// The reply of writes that return no data; `ok` is not examined.
struct OKDTO {
    std::optional<bool> ok;

    friend bool operator==(const OKDTO &, const OKDTO &) = default;
};

// The update manifest (GET /updates/latest).
struct UpdateDTO {
    QString version;
    std::optional<qint64> build;
    QString url;
    QString sha256;
    std::optional<QString> signature;
    std::optional<qint64> size;
    std::optional<QString> notesHtml;
    std::optional<QString> minSupported;
    std::optional<bool> mandatory;
    std::optional<QString> publishedAt;

    friend bool operator==(const UpdateDTO &, const UpdateDTO &) = default;
};

namespace apirecords {

// The field name a reply key fills: a key holding underscores is split at
// them; the first part is written in lower case, every later part with its
// first letter in upper case and the rest in lower case, and the parts are
// joined ("notes_html" -> "notesHtml", "SYNC_INTERVAL" -> "syncInterval").
// Leading and trailing underscores stay ("_id_" -> "_id_"); a key without
// underscores is unchanged ("sha256", "teamId").
QString fieldName(const QString &key);

// The object with every key, at every depth, converted by fieldName(). When
// two keys of one object convert to the same name, the first in key order
// wins (the reply is ambiguous; the reader picks one consistently).
QJsonObject convertKeys(const QJsonObject &object);

// Reads one record from a reply body (JSON text); nothing when the body is
// not JSON or does not hold the record. Defined for every record above.
template <typename T>
std::optional<T> decode(QByteArrayView json);

} // namespace apirecords

} // namespace mirvane
