#pragma once

#include "Models/ClipItem.h"
#include "Models/Snippet.h"
#include "Services/Team/APIRecords.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// The plaintext of a team clip and the team's boards as the history and the
// board views hold them. Pure functions: no network, no keyring.
namespace mirvane::teamclip {

// The largest image a team clip carries (10 MiB).
inline constexpr qint64 maxImageBytes = 10'485'760;

// The payload sealed for a clip: a compact JSON object with "v", "kind",
// "text", "image_png", "note", "tags", "source_app", "source_url" and
// "created_at". `imagePNG` is the image clip's PNG (nothing for a text clip).
QByteArray encode(const ClipItem &item, const std::optional<QByteArray> &imagePNG);

// What a receiving device takes from a payload.
struct Received {
    std::optional<QString> text;
    std::optional<QByteArray> imagePNG;
    std::optional<QString> note;
    std::optional<QStringList> tags;
};

// Reads a payload that opened: nothing when it is not a JSON object, or when
// it has neither a text nor an image that decodes (strict Base64, at most
// maxImageBytes). Fields of the wrong type are left out.
std::optional<Received> decode(const QByteArray &plaintext);

// The board of a team board record. The ids are name-based UUIDs of the team,
// the board's server id and each snippet's server id (its position where two
// snippets of one board share a server id), so they stay the same from one
// sync to the next.
Board board(qint64 teamID, const BoardDTO &record);

} // namespace mirvane::teamclip
