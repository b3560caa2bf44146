/*
 * Packs a message into a length-prefixed frame and cuts such frames back out of a growing buffer.
 * Bytes go in through append(), and next() is called until it gives nothing; an offset marks how
 * far the buffer has been read. A malformed frame sets a lasting failure flag, since the next
 * frame's start can no longer be trusted.
 */
#include "Platform/SnapshotProtocol.h"

#include <QJsonDocument>
#include <QtEndian>

namespace mirvane::snapshotprotocol {

namespace {

void appendLength(QByteArray &out, quint32 length)
{
    char bytes[4];
    qToBigEndian(length, bytes);
    out.append(bytes, 4);
}

quint32 lengthAt(const QByteArray &bytes, qsizetype offset)
{
    return qFromBigEndian<quint32>(bytes.constData() + offset);
}

} // namespace

QByteArray encode(const Message &message)
{
    const QByteArray json = QJsonDocument(message.header).toJson(QJsonDocument::Compact);
    QByteArray out;
    out.reserve(8 + json.size() + message.data.size());
    // The outer length leaves out its own 4 bytes: 20 bytes of JSON without data give 24 here, 20
    // below and 28 bytes in all.
    appendLength(out, quint32(4 + json.size() + message.data.size()));
    appendLength(out, quint32(json.size()));
    out.append(json);
    out.append(message.data);
    return out;
}

std::optional<Message> FrameReader::next()
{
    if (m_failed || m_buffer.size() - m_offset < 4)
        return std::nullopt;
    const quint32 frameSize = lengthAt(m_buffer, m_offset);
    // The lower bound also keeps frameSize - 4 below from wrapping around.
    if (frameSize < 4 || frameSize > quint32(kMaxFrameSize)) {
        m_failed = true;
        return std::nullopt;
    }
    // The offset has not moved, so a later call reads the same length again.
    if (m_buffer.size() - m_offset - 4 < qsizetype(frameSize))
        return std::nullopt;

    const qsizetype start = m_offset + 4;
    const quint32 jsonSize = lengthAt(m_buffer, start);
    if (jsonSize > frameSize - 4) {
        m_failed = true;
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(m_buffer.mid(start + 4, jsonSize), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        m_failed = true;
        return std::nullopt;
    }
    Message message{document.object(), m_buffer.mid(start + 4 + jsonSize, frameSize - 4 - jsonSize)};
    m_offset = start + frameSize;
    // Drop what was read once it is a good part of the buffer.
    if (m_offset > 65536 && m_offset * 2 > m_buffer.size()) {
        // With 100000 bytes buffered and 70000 read, the remaining 30000 move to the front.
        // Waiting for this point saves a move per frame.
        m_buffer.remove(0, m_offset);
        m_offset = 0;
    }
    return message;
}

} // namespace mirvane::snapshotprotocol
