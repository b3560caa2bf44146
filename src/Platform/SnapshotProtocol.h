#pragma once

#include <QByteArray>
#include <QJsonObject>

#include <optional>

// The messages between the program and its page snapshot helper, on the
// helper's standard input and output. A frame is a 4-byte big-endian length
// followed by that many bytes: a 4-byte big-endian length of a JSON object,
// the object, and the rest of the frame as binary data (the pixels of a
// snapshot; empty otherwise).
//
// Program to helper, "page" is a number the program chooses:
//   {"op":"load","page":1,"url":"https://…","width":1280,"height":800,"timeout":20000}
//   {"op":"snapshot","page":1,"width":960}
//   {"op":"close","page":1}
// Helper to program:
//   {"op":"title","page":1,"title":"…"}
//   {"op":"loaded","page":1,"ok":true,"title":"…"}
//   {"op":"snapshot","page":1,"width":960,"height":600} + width × height × 4
//     bytes of 32-bit 0xffRRGGBB pixels, row by row (none when it failed)
namespace mirvane::snapshotprotocol {

struct Message {
    QJsonObject header;
    QByteArray data;
};

// Larger frames are a broken peer: a snapshot of the page size is 4 MB.
constexpr qsizetype kMaxFrameSize = 64 * 1024 * 1024;

QByteArray encode(const Message &message);

// Cuts frames out of a byte stream.
class FrameReader {
public:
    void append(const QByteArray &bytes) { m_buffer.append(bytes); }
    // The next whole message; nothing when more bytes are needed or the stream
    // is broken (see failed()).
    std::optional<Message> next();
    // A frame was too large, or not a JSON object: nothing more can be read.
    bool failed() const { return m_failed; }

private:
    QByteArray m_buffer;
    qsizetype m_offset = 0;
    bool m_failed = false;
};

} // namespace mirvane::snapshotprotocol
