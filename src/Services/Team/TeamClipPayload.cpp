/*
 * Converts a clip to and from the JSON plaintext that is shared with a team, and turns a server
 * board record into a Board. encode() writes all its keys each time, with null for what the clip
 * lacks; decode() takes back only the text, image, note and tags and ignores the rest. board()
 * derives its ids from names under one fixed namespace, so no table of ids has to be kept.
 */
#include "Services/Team/TeamClipPayload.h"

#include "Support/Base64.h"
#include "Support/Timestamp.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QUuid>

namespace mirvane::teamclip {

namespace {

QJsonValue textOrNull(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// The namespace of every team board and snippet id.
const QUuid &boardNamespace()
{
    // Every derived id depends on this value: changing it would give all team boards and snippets
    // new ids.
    static const QUuid ns(QStringLiteral("{6f1c2a8e-3b57-4d0a-9c5e-2a7d41b8e903}"));
    return ns;
}

QUuid nameBased(const QString &name)
{
    return QUuid::createUuidV5(boardNamespace(), name);
}

} // namespace

QByteArray encode(const ClipItem &item, const std::optional<QByteArray> &imagePNG)
{
    // The kind decides which content key is filled. An image clip passed without a PNG gets null
    // for both "text" and "image_png", a payload decode() refuses.
    const bool image = item.kind == ClipItem::Kind::image;
    QJsonArray tags;
    for (const QString &tag : item.tagList())
        tags.append(tag);
    // In UTC the ISO text ends in "Z", so it reads the same in any time zone; this format drops
    // milliseconds.
    const QDateTime created = dateTimeFromTimestamp(item.createdAt).toUTC();
    const QJsonObject payload{
        {QStringLiteral("v"), 1},
        {QStringLiteral("kind"), image ? QStringLiteral("image") : QStringLiteral("text")},
        {QStringLiteral("text"), image ? QJsonValue(QJsonValue::Null) : QJsonValue(item.text.value_or(QString()))},
        {QStringLiteral("image_png"),
         image && imagePNG ? QJsonValue(base64::encodeText(*imagePNG)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("note"), textOrNull(item.note)},
        {QStringLiteral("tags"), tags},
        {QStringLiteral("source_app"), textOrNull(item.sourceApp)},
        {QStringLiteral("source_url"), textOrNull(item.sourceURL)},
        {QStringLiteral("created_at"), created.toString(Qt::ISODate)},
    };
    return QJsonDocument(payload).toJson(QJsonDocument::Compact);
}

std::optional<Received> decode(const QByteArray &plaintext)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(plaintext, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();

    Received received;
    const QJsonValue image = object.value(u"image_png");
    if (image.isString()) {
        // Base64 is 4/3 of the bytes: a longer text cannot hold a PNG we accept.
        const QString encoded = image.toString();
        // Padded Base64 takes four characters for each started group of three bytes: (10485760 +
        // 2) / 3 * 4 = 13981016 characters. Testing the length first avoids decoding an oversized
        // text.
        if (encoded.size() <= (maxImageBytes + 2) / 3 * 4) {
            std::optional<QByteArray> png = base64::decodeStrict(QStringView(encoded));
            if (png && !png->isEmpty())
                received.imagePNG = std::move(*png);
        }
    }
    if (const QJsonValue text = object.value(u"text"); text.isString())
        received.text = text.toString();
    if (const QJsonValue note = object.value(u"note"); note.isString())
        received.note = note.toString();
    if (const QJsonValue tags = object.value(u"tags"); tags.isArray()) {
        QStringList list;
        bool strings = true;
        for (const QJsonValue &tag : tags.toArray()) {
            // One tag that is not a string drops the whole list, not just that tag. An empty array
            // still counts as a list, so tags is then set but empty.
            if (!tag.isString()) {
                strings = false;
                break;
            }
            list.append(tag.toString());
        }
        if (strings)
            received.tags = list;
    }
    // Empty text does not count as content, but beside a usable image it is still handed on as an
    // empty string.
    const bool hasText = received.text && !received.text->isEmpty();
    if (!hasText && !received.imagePNG)
        return std::nullopt;
    return received;
}

Board board(qint64 teamID, const BoardDTO &record)
{
    // For team 7 and board 3 the prefix is "team/7/board/3", and snippet 5 is named
    // "team/7/board/3/snippet/5".
    const QString prefix = QStringLiteral("team/%1/board/%2").arg(teamID).arg(record.id);
    Board board;
    board.id = nameBased(prefix);
    board.name = record.name;
    board.icon = record.icon.value_or(QStringLiteral("rectangle.stack"));
    board.teamBoardID = record.id;
    QSet<qint64> seen;
    for (qsizetype i = 0; i < record.snippets.size(); ++i) {
        const BoardSnippetDTO &snippet = record.snippets.at(i);
        // Only the first snippet with a given server id is named by it. With ids 5 and 5, the
        // second becomes ".../position/1"; the different word keeps it apart from a snippet whose
        // server id is 1.
        const bool unique = !seen.contains(snippet.id);
        seen.insert(snippet.id);
        const QString name = unique ? QStringLiteral("%1/snippet/%2").arg(prefix).arg(snippet.id)
                                    : QStringLiteral("%1/position/%2").arg(prefix).arg(i);
        board.snippets.append(Snippet{nameBased(name), snippet.title, snippet.body});
    }
    return board;
}

} // namespace mirvane::teamclip
