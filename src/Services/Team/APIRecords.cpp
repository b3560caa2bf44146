/*
 * Turns the JSON text of a reply into typed records, or into nothing when any required part fails.
 * decode() parses the text and has convertKeys() rewrite the keys of the whole tree once; record()
 * then opens a Reader on the object and calls the read() overload chosen by a Tag. Nested records
 * and list elements go back through record(), so a failure deep down climbs up level by level. The
 * read() overloads do not test their fields: they fill the record, and record() asks the Reader
 * once at the end whether it is good.
 */
#include "Services/Team/APIRecords.h"

#include "Support/JsonReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace mirvane {

// Hashes the same four fields that operator== compares, so equal members hash alike. A field left
// out of the comparison must be left out here too, or equal values could land in different
// buckets.
size_t qHash(const TeamMemberDTO &member, size_t seed)
{
    return qHashMulti(seed, member.userId, member.name, member.email, member.roleIds);
}

size_t qHash(const RoleDTO &role, size_t seed)
{
    // The presence flag is hashed beside the text because operator== tells an absent color from an
    // empty one, while value_or() makes both an empty string.
    return qHashMulti(seed, role.id, role.name, role.color.has_value(), role.color.value_or(QString()));
}

namespace apirecords {

QString fieldName(const QString &key)
{
    // first and end bound the part between the outer underscores: "_team_id_" gives first = 1 and
    // end = 8, so "team_id" is converted to "teamId" and the result is "_teamId_".
    qsizetype first = 0;
    while (first < key.size() && key[first] == u'_')
        ++first;
    qsizetype end = key.size();
    while (end > first && key[end - 1] == u'_')
        --end;
    // A key without underscores must leave here: as a single part, "teamId" would be lowered to
    // "teamid" below. The second test returns keys made only of underscores, where first and end
    // meet.
    if (!key.contains(u'_') || first == end)
        return key;

    QString out = key.left(first);
    const QList<QStringView> parts = QStringView(key).sliced(first, end - first).split(u'_');
    out += parts.first().toString().toLower();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QStringView part = parts[i];
        // Doubled underscores give empty parts ("a__b" splits into "a", "" and "b"), and first(1)
        // on an empty view is out of range. The extra underscore is dropped: "aB".
        if (part.isEmpty())
            continue;
        out += part.first(1).toString().toUpper() + part.sliced(1).toString().toLower();
    }
    out += key.sliced(end);
    return out;
}

namespace {

// Recurses together with convertKeys() to reach objects inside arrays, and arrays inside arrays.
// Only keys change: a string value that looks like snake_case passes through untouched.
QJsonValue convertValue(const QJsonValue &value)
{
    if (value.isObject())
        return convertKeys(value.toObject());
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue &element : value.toArray())
            out.append(convertValue(element));
        return out;
    }
    return value;
}

} // namespace

QJsonObject convertKeys(const QJsonObject &object)
{
    QJsonObject out;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString name = fieldName(it.key());
        // insert() would replace the earlier value, so the test is what makes the first key win. A
        // QJsonObject iterates in key order, and 'I' sorts before '_', so "teamId" beats "team_id"
        // when a reply holds both.
        if (!out.contains(name))
            out.insert(name, convertValue(it.value()));
    }
    return out;
}

namespace {

using namespace jsonreader;

// Carries a record type as an argument, since overloads cannot differ by return type alone. It
// must share a namespace with the read() overloads: the call in record() finds them through this
// argument when the template is instantiated, which lets them stand below it.
template <typename T>
struct Tag {};

// Each record's reader takes a JSON value whose keys are already converted.
template <typename T>
std::optional<T> record(const QJsonValue &v)
{
    if (!v.isObject())
        return std::nullopt;
    const QJsonObject object = v.toObject();
    Reader r(object);
    T out = read(r, Tag<T>{});
    // Checked after all the fields were read; one failure discards the whole record, including the
    // fields that were filled.
    if (!r.ok())
        return std::nullopt;
    return out;
}

// Gives a decoder for a list of T that runs each element through record<T>. It is called where it
// is passed, listOf<T>(), because it returns the decoder, while record<T> is a decoder itself and
// is passed by name.
template <typename T>
auto listOf()
{
    return [](const QJsonValue &v) { return decodeList<T>(v, record<T>); };
}

SecretPolicyDTO read(Reader &r, Tag<SecretPolicyDTO>)
{
    SecretPolicyDTO d;
    d.enabled = r.required<bool>(u"enabled", decodeBool);
    d.maskPreviews = r.required<bool>(u"maskPreviews", decodeBool);
    d.expireMinutes = r.required<qint64>(u"expireMinutes", decodeInteger);
    d.blockShare = r.required<bool>(u"blockShare", decodeBool);
    return d;
}

PolicyDTO read(Reader &r, Tag<PolicyDTO>)
{
    PolicyDTO d;
    d.secretGuard = r.required<SecretPolicyDTO>(u"secretGuard", record<SecretPolicyDTO>);
    d.allowBurn = r.required<bool>(u"allowBurn", decodeBool);
    d.syncIntervalSeconds = r.required<qint64>(u"syncIntervalSeconds", decodeInteger);
    return d;
}

StorageDTO read(Reader &r, Tag<StorageDTO>)
{
    StorageDTO d;
    d.usedBytes = r.required<qint64>(u"usedBytes", decodeInteger);
    d.quotaBytes = r.required<qint64>(u"quotaBytes", decodeInteger);
    return d;
}

TeamMeDTO read(Reader &r, Tag<TeamMeDTO>)
{
    TeamMeDTO d;
    d.userId = r.required<qint64>(u"userId", decodeInteger);
    d.isOwner = r.required<bool>(u"isOwner", decodeBool);
    d.roleIds = r.required<QList<qint64>>(u"roleIds", decodeIntegers);
    return d;
}

TeamMemberDTO read(Reader &r, Tag<TeamMemberDTO>)
{
    TeamMemberDTO d;
    d.userId = r.required<qint64>(u"userId", decodeInteger);
    d.name = r.required<QString>(u"name", decodeString);
    d.email = r.required<QString>(u"email", decodeString);
    d.roleIds = r.required<QList<qint64>>(u"roleIds", decodeIntegers);
    return d;
}

RoleDTO read(Reader &r, Tag<RoleDTO>)
{
    RoleDTO d;
    d.id = r.required<qint64>(u"id", decodeInteger);
    d.name = r.required<QString>(u"name", decodeString);
    d.color = r.optional<QString>(u"color", decodeString);
    return d;
}

// The deepest record, and a failure anywhere in its required parts costs the whole snapshot:
// without "expire_minutes" the secret policy is nothing, so "secretGuard" fails, then "policy",
// then the team.
TeamDTO read(Reader &r, Tag<TeamDTO>)
{
    TeamDTO d;
    d.teamId = r.required<qint64>(u"teamId", decodeInteger);
    d.name = r.required<QString>(u"name", decodeString);
    d.me = r.required<TeamMeDTO>(u"me", record<TeamMeDTO>);
    d.members = r.required<QList<TeamMemberDTO>>(u"members", listOf<TeamMemberDTO>());
    d.roles = r.required<QList<RoleDTO>>(u"roles", listOf<RoleDTO>());
    d.policy = r.required<PolicyDTO>(u"policy", record<PolicyDTO>);
    d.storage = r.optional<StorageDTO>(u"storage", record<StorageDTO>);
    return d;
}

PendingDeviceDTO read(Reader &r, Tag<PendingDeviceDTO>)
{
    PendingDeviceDTO d;
    d.deviceId = r.required<QString>(u"deviceId", decodeString);
    d.publicKey = r.required<QString>(u"publicKey", decodeString);
    d.memberName = r.optional<QString>(u"memberName", decodeString);
    return d;
}

// pendingDevices is required, so the server must send the list even when no device is waiting.
TeamKeysDTO read(Reader &r, Tag<TeamKeysDTO>)
{
    TeamKeysDTO d;
    d.keyVersion = r.required<qint64>(u"keyVersion", decodeInteger);
    d.wrappedKey = r.optional<QString>(u"wrappedKey", decodeString);
    d.pendingDevices = r.required<QList<PendingDeviceDTO>>(u"pendingDevices", listOf<PendingDeviceDTO>());
    d.rotate = r.optional<bool>(u"rotate", decodeBool);
    return d;
}

// nonce, ciphertext, kind and the dates are taken as plain strings: their encoding, length and
// format are not checked here.
RemoteClipDTO read(Reader &r, Tag<RemoteClipDTO>)
{
    RemoteClipDTO d;
    d.id = r.required<qint64>(u"id", decodeInteger);
    d.senderUserId = r.required<qint64>(u"senderUserId", decodeInteger);
    d.senderName = r.required<QString>(u"senderName", decodeString);
    d.roleIds = r.required<QList<qint64>>(u"roleIds", decodeIntegers);
    d.recipientUserIds = r.optional<QList<qint64>>(u"recipientUserIds", decodeIntegers);
    d.keyVersion = r.required<qint64>(u"keyVersion", decodeInteger);
    d.nonce = r.required<QString>(u"nonce", decodeString);
    d.ciphertext = r.required<QString>(u"ciphertext", decodeString);
    d.kind = r.required<QString>(u"kind", decodeString);
    d.burn = r.required<bool>(u"burn", decodeBool);
    d.createdAt = r.required<QString>(u"createdAt", decodeString);
    d.expiresAt = r.optional<QString>(u"expiresAt", decodeString);
    return d;
}

// deletedIds stays optional so that a page without the list can be told from one with an empty
// list.
ClipsDTO read(Reader &r, Tag<ClipsDTO>)
{
    ClipsDTO d;
    d.clips = r.required<QList<RemoteClipDTO>>(u"clips", listOf<RemoteClipDTO>());
    d.cursor = r.optional<QString>(u"cursor", decodeString);
    d.deletedIds = r.optional<QList<qint64>>(u"deletedIds", decodeIntegers);
    return d;
}

ClipCreatedDTO read(Reader &r, Tag<ClipCreatedDTO>)
{
    ClipCreatedDTO d;
    d.clipId = r.required<qint64>(u"clipId", decodeInteger);
    d.createdAt = r.optional<QString>(u"createdAt", decodeString);
    return d;
}

BoardSnippetDTO read(Reader &r, Tag<BoardSnippetDTO>)
{
    BoardSnippetDTO d;
    d.id = r.required<qint64>(u"id", decodeInteger);
    d.title = r.required<QString>(u"title", decodeString);
    d.body = r.required<QString>(u"body", decodeString);
    return d;
}

// An absent icon stays absent in the record; teamclip::board() puts in the default.
BoardDTO read(Reader &r, Tag<BoardDTO>)
{
    BoardDTO d;
    d.id = r.required<qint64>(u"id", decodeInteger);
    d.name = r.required<QString>(u"name", decodeString);
    d.roleId = r.optional<qint64>(u"roleId", decodeInteger);
    d.icon = r.optional<QString>(u"icon", decodeString);
    d.snippets = r.required<QList<BoardSnippetDTO>>(u"snippets", listOf<BoardSnippetDTO>());
    return d;
}

BoardsDTO read(Reader &r, Tag<BoardsDTO>)
{
    BoardsDTO d;
    d.boards = r.required<QList<BoardDTO>>(u"boards", listOf<BoardDTO>());
    return d;
}

OKDTO read(Reader &r, Tag<OKDTO>)
{
    OKDTO d;
    d.ok = r.optional<bool>(u"ok", decodeBool);
    return d;
}

// Only version, url and sha256 must be present; callers have to handle the other seven fields
// being absent.
UpdateDTO read(Reader &r, Tag<UpdateDTO>)
{
    UpdateDTO d;
    d.version = r.required<QString>(u"version", decodeString);
    d.build = r.optional<qint64>(u"build", decodeInteger);
    d.url = r.required<QString>(u"url", decodeString);
    d.sha256 = r.required<QString>(u"sha256", decodeString);
    d.signature = r.optional<QString>(u"signature", decodeString);
    d.size = r.optional<qint64>(u"size", decodeInteger);
    d.notesHtml = r.optional<QString>(u"notesHtml", decodeString);
    d.minSupported = r.optional<QString>(u"minSupported", decodeString);
    d.mandatory = r.optional<bool>(u"mandatory", decodeBool);
    d.publishedAt = r.optional<QString>(u"publishedAt", decodeString);
    return d;
}

} // namespace

template <typename T>
std::optional<T> decode(QByteArrayView json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toByteArray(), &error);
    // A body that is valid JSON but not an object, such as a top-level array, is refused like a
    // parse error. An empty body is a parse error too.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return record<T>(convertKeys(document.object()));
}

// The template's body is visible only in this file, so each type callers decode needs an
// instantiation here, or the program does not link. A new record therefore takes a struct, a
// read() overload and a line in this list.
template std::optional<TeamDTO> decode<TeamDTO>(QByteArrayView);
template std::optional<TeamMeDTO> decode<TeamMeDTO>(QByteArrayView);
template std::optional<TeamMemberDTO> decode<TeamMemberDTO>(QByteArrayView);
template std::optional<RoleDTO> decode<RoleDTO>(QByteArrayView);
template std::optional<PolicyDTO> decode<PolicyDTO>(QByteArrayView);
template std::optional<SecretPolicyDTO> decode<SecretPolicyDTO>(QByteArrayView);
template std::optional<StorageDTO> decode<StorageDTO>(QByteArrayView);
template std::optional<TeamKeysDTO> decode<TeamKeysDTO>(QByteArrayView);
template std::optional<PendingDeviceDTO> decode<PendingDeviceDTO>(QByteArrayView);
template std::optional<RemoteClipDTO> decode<RemoteClipDTO>(QByteArrayView);
template std::optional<ClipsDTO> decode<ClipsDTO>(QByteArrayView);
template std::optional<ClipCreatedDTO> decode<ClipCreatedDTO>(QByteArrayView);
template std::optional<BoardsDTO> decode<BoardsDTO>(QByteArrayView);
template std::optional<BoardDTO> decode<BoardDTO>(QByteArrayView);
template std::optional<BoardSnippetDTO> decode<BoardSnippetDTO>(QByteArrayView);
template std::optional<OKDTO> decode<OKDTO>(QByteArrayView);
template std::optional<UpdateDTO> decode<UpdateDTO>(QByteArrayView);

} // namespace apirecords

} // namespace mirvane
