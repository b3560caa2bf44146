#pragma once

#include "Models/ClipItem.h"

#include <QByteArray>
#include <QList>

#include <optional>

// Decoding the history file's bytes into clips. A plain function of the
// bytes, usable from any thread. Clips that name the same application or
// page share one copy of that text.
namespace mirvane::historydecoder {

// The clip records of the file, read straight from its bytes in one pass:
// the common case, the file as this program writes it. Nothing when the
// bytes hold anything it does not take on (a null, a key it does not know,
// a repeated key, an escaped surrogate, a negative number, bytes that are no
// JSON or no valid UTF-8 …); decodeDocument() then decides. Whatever it
// returns is what decodeDocument() returns for the same bytes.
std::optional<QList<ClipItem>> decodeFast(const QByteArray &bytes);

// The clip records through QJsonDocument and ClipItem::fromJson: every
// valid file; nothing when the bytes are not an array of valid records.
std::optional<QList<ClipItem>> decodeDocument(const QByteArray &bytes);

// decodeFast(), else decodeDocument().
std::optional<QList<ClipItem>> decode(const QByteArray &bytes);

} // namespace mirvane::historydecoder
