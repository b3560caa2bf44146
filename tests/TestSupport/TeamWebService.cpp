/*
 * Answers the team API from memory, so that clients can exchange keys and clips without a real
 * server. Each request passes through answer, which first looks for a planned fault, then checks
 * the bearer token, then picks the route. The token selects the device on whose behalf the request
 * runs. Clients fetch and post wrapped team keys, post clips encrypted by themselves, and page
 * through them with a cursor; ciphertext is stored and returned as received. Consumed clips are
 * marked and not removed, which both the ids and the deletion reports depend on.
 */
#include "TestSupport/TeamWebService.h"

#include <QJsonDocument>
#include <QUrlQuery>

namespace {

LoopbackHttpServer::Response json(int status, const QJsonObject &body)
{
    return LoopbackHttpServer::Response{status, {{"Content-Type", "application/json"}}, false,
                                        QJsonDocument(body).toJson(QJsonDocument::Compact)};
}

// Failures share one shape, {"error": {"code": ..., "message": ...}}, next to the HTTP status.
LoopbackHttpServer::Response error(int status, const QString &code, const QString &message)
{
    return json(status, QJsonObject{{QStringLiteral("error"),
                                     QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}}}});
}

} // namespace

TeamWebService::TeamWebService()
{
    policy = QJsonObject{
        {QStringLiteral("secret_guard"), QJsonObject{{QStringLiteral("enabled"), false},
                                                     {QStringLiteral("mask_previews"), false},
                                                     {QStringLiteral("expire_minutes"), 30},
                                                     {QStringLiteral("block_share"), false}}},
        {QStringLiteral("allow_burn"), true},
        {QStringLiteral("sync_interval_seconds"), 60},
    };
    // Id 3 is the role that teamRecord gives to each member and that visible looks for; the three
    // places have to agree.
    roles = QJsonArray{QJsonObject{{QStringLiteral("id"), 3}, {QStringLiteral("name"), QStringLiteral("Design")},
                                   {QStringLiteral("color"), QStringLiteral("#ff8800")}}};
    // The handler captures this, so the service must outlive the server's use of it.
    m_server.setHandler([this](const LoopbackHttpServer::Request &request) { return answer(request); });
}

QJsonObject TeamWebService::teamRecord(const Device &device) const
{
    QJsonArray members;
    QSet<qint64> seen;
    for (const Device &d : devices) {
        // Devices are listed per token, members per user: two devices of user 7 give one member,
        // named after the first one met.
        if (seen.contains(d.userId))
            continue;
        seen.insert(d.userId);
        members.append(QJsonObject{{QStringLiteral("user_id"), d.userId},
                                   {QStringLiteral("name"), d.userName},
                                   {QStringLiteral("email"), QString(d.userName + QStringLiteral("@example.com"))},
                                   {QStringLiteral("role_ids"), QJsonArray{QJsonValue(3)}}});
    }
    return QJsonObject{
        {QStringLiteral("team_id"), teamId},
        {QStringLiteral("name"), teamName},
        {QStringLiteral("me"), QJsonObject{{QStringLiteral("user_id"), device.userId},
                                           {QStringLiteral("is_owner"), false},
                                           {QStringLiteral("role_ids"), QJsonArray{QJsonValue(3)}}}},
        {QStringLiteral("members"), members},
        {QStringLiteral("roles"), roles},
        {QStringLiteral("policy"), policy},
        {QStringLiteral("storage"), QJsonObject{{QStringLiteral("used_bytes"), 1200000},
                                                {QStringLiteral("quota_bytes"), qint64(5000000000)}}},
    };
}

// A clip reaches a device if its user is named or role 3 is. As everyone holds role 3, such a clip
// goes to all devices, the sender's included; one for role 4 alone reaches nobody.
bool TeamWebService::visible(const Clip &clip, const Device &device) const
{
    if (clip.recipientUserIds.contains(QJsonValue(device.userId)))
        return true;
    return clip.roleIds.contains(QJsonValue(3));
}

std::optional<LoopbackHttpServer::Response> TeamWebService::answer(const LoopbackHttpServer::Request &request)
{
    const qsizetype q = request.path.indexOf('?');
    const QByteArray path = q < 0 ? request.path : request.path.left(q);
    const QUrlQuery query(QString::fromUtf8(q < 0 ? QByteArray() : request.path.mid(q + 1)));
    if (!path.startsWith("/api/v1/"))
        return std::nullopt;
    // The prefix has 8 characters but only 7 are cut, which keeps the slash: "/api/v1/team"
    // becomes "/team".
    const QByteArray route = path.mid(7);
    const QByteArray faultKey = request.method + ' ' + route;
    // Keys look like "GET /team", without the query. take() removes the entry, so a planned fault
    // hits one request, and it does so before the token is checked.
    if (nextFault.contains(faultKey))
        return nextFault.take(faultKey);

    const QByteArray authorization = request.headers.value("authorization");
    if (!authorization.startsWith("Bearer "))
        return error(401, QStringLiteral("unauthorized"), QStringLiteral("Sign in again."));
    const QString token = QString::fromUtf8(authorization.mid(7));
    if (!devices.contains(token))
        return error(401, QStringLiteral("unauthorized"), QStringLiteral("Sign in again."));
    const Device device = devices.value(token);
    // A missing or malformed body becomes an empty object, whose fields read as 0, false or empty
    // below.
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();

    if (request.method == "GET" && route == "/team")
        return json(200, teamRecord(device));

    if (request.method == "GET" && route == "/team/keys") {
        QJsonArray pending;
        for (const Device &d : devices) {
            // Before the first key and during a rotation each device is pending; otherwise only
            // those without a wrapped key for the current version are, such as one added later.
            if (keyVersion == 0 || rotate || !wrapped.contains({keyVersion, d.deviceId}))
                pending.append(QJsonObject{{QStringLiteral("device_id"), d.deviceId},
                                           {QStringLiteral("public_key"), d.publicKey},
                                           {QStringLiteral("member_name"), d.userName}});
        }
        QJsonObject keys{{QStringLiteral("key_version"), keyVersion},
                         {QStringLiteral("pending_devices"), pending},
                         {QStringLiteral("rotate"), rotate}};
        // A device with no wrapped key yet gets no wrapped_key field at all.
        if (wrapped.contains({keyVersion, device.deviceId}))
            keys.insert(QStringLiteral("wrapped_key"), wrapped.value({keyVersion, device.deviceId}));
        return json(200, keys);
    }

    if (request.method == "POST" && route == "/team/keys") {
        // Counts refused posts as well.
        ++keyPosts;
        const qint64 version = body.value(u"key_version").toInteger();
        // Only the next version may replace the current one, and only at the start or when a
        // rotation is due: at version 1 without rotate, posting 2 gives 409. Posting 1 again
        // passes both checks and just adds wrapped keys, which is how a late device gets its own.
        // Keys of older versions stay stored under their version.
        if (version == keyVersion + 1 && (keyVersion == 0 || rotate)) {
            keyVersion = version;
            rotate = false;
        } else if (version != keyVersion) {
            return error(409, QStringLiteral("conflict"), QStringLiteral("That key version is taken."));
        }
        for (const QJsonValue &entry : body.value(u"wrapped").toArray()) {
            const QJsonObject e = entry.toObject();
            wrapped.insert({version, e.value(u"device_id").toString()}, e.value(u"wrapped_key").toString());
        }
        return json(200, QJsonObject{{QStringLiteral("ok"), true}});
    }

    if (request.method == "POST" && route == "/clips") {
        Clip clip;
        // Ids run 100, 101, 102 and so on. They stay unique and rising because clips are not taken
        // out of the list, and the cursor needs that order.
        clip.id = 100 + clips.size();
        // The sender is taken from the token's device, not from the request body.
        clip.senderUserId = device.userId;
        clip.senderName = device.userName;
        clip.roleIds = body.value(u"role_ids").toArray();
        clip.recipientUserIds = body.value(u"recipient_user_ids").toArray();
        clip.keyVersion = body.value(u"key_version").toInteger();
        clip.nonce = body.value(u"nonce").toString();
        clip.ciphertext = body.value(u"ciphertext").toString();
        clip.kind = body.value(u"kind").toString();
        clip.burn = body.value(u"burn").toBool();
        clip.size = body.value(u"size").toInteger();
        clip.expiresIn = body.value(u"expires_in_seconds");
        clips.append(clip);
        return json(201, QJsonObject{{QStringLiteral("clip_id"), clip.id},
                                     {QStringLiteral("created_at"), QStringLiteral("2026-12-17T10:00:00Z")}});
    }

    if (request.method == "GET" && route == "/clips") {
        // The cursor is "c" and the id of the last clip handed out.
        const QString since = query.queryItemValue(QStringLiteral("since"), QUrl::FullyDecoded);
        // "c104" means after clip 104; a missing or different cursor starts from the beginning.
        const qint64 after = since.startsWith(u'c') ? since.mid(1).toLongLong() : 0;
        // The client has to send a limit: without one it reads as 0 and the page stays empty.
        const int limit = query.queryItemValue(QStringLiteral("limit")).toInt();
        QJsonArray page;
        QJsonArray deleted;
        qint64 last = after;
        for (const Clip &clip : clips) {
            // Consumed clips are reported in each listing, whatever the cursor, limit or
            // recipient.
            if (clip.consumed) {
                deleted.append(clip.id);
                continue;
            }
            // With clips 100 to 102 visible, cursor c100 and limit 1 give clip 101 and cursor
            // c101, and the next request gets 102. last moves only on clips handed out, so those
            // cut off by the limit come later, and an empty page returns the same position.
            if (clip.id <= after || page.size() >= limit || !visible(clip, device))
                continue;
            page.append(QJsonObject{{QStringLiteral("id"), clip.id},
                                    {QStringLiteral("sender_user_id"), clip.senderUserId},
                                    {QStringLiteral("sender_name"), clip.senderName},
                                    {QStringLiteral("role_ids"), clip.roleIds},
                                    {QStringLiteral("recipient_user_ids"), clip.recipientUserIds},
                                    {QStringLiteral("key_version"), clip.keyVersion},
                                    {QStringLiteral("nonce"), clip.nonce},
                                    {QStringLiteral("ciphertext"), clip.ciphertext},
                                    {QStringLiteral("kind"), clip.kind},
                                    {QStringLiteral("burn"), clip.burn},
                                    {QStringLiteral("created_at"), QStringLiteral("2026-12-17T10:00:00Z")}});
            last = clip.id;
        }
        return json(200, QJsonObject{{QStringLiteral("clips"), page},
                                     {QStringLiteral("cursor"), QStringLiteral("c%1").arg(last)},
                                     {QStringLiteral("deleted_ids"), deleted}});
    }

    if (request.method == "POST" && route.startsWith("/clips/") && route.endsWith("/consume")) {
        // Cuts 7 characters of "/clips/" and 8 of "/consume": "/clips/100/consume" leaves "100".
        // Text that is no number gives 0, which matches no id and ends in the 404.
        const qint64 id = route.mid(7, route.size() - 7 - 8).toLongLong();
        // Iterates by reference so that the mark below reaches the stored clip.
        for (Clip &clip : clips) {
            if (clip.id != id || !clip.burn)
                continue;
            // The first consume gets 200, a later one 410. A clip not marked as burn is passed
            // over and ends in the 404.
            if (clip.consumed)
                return error(410, QStringLiteral("gone"), QStringLiteral("Gone."));
            clip.consumed = true;
            return json(200, QJsonObject{{QStringLiteral("ok"), true}});
        }
        return error(404, QStringLiteral("not_found"), QStringLiteral("No such clip."));
    }

    if (request.method == "GET" && route == "/boards")
        return json(200, QJsonObject{{QStringLiteral("boards"), boards}});

    // A known route called with another method ends here too.
    return error(404, QStringLiteral("not_found"), QStringLiteral("Not found."));
}
