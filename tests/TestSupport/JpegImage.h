#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

namespace mirvane::testsupport {

// The picture in JPEG bytes; a null image when they are not a JPEG.
inline QImage decodeJpeg(const QByteArray &data)
{
    QBuffer buffer;
    buffer.setData(data);
    QImageReader reader(&buffer, "jpeg");
    return reader.read();
}

} // namespace mirvane::testsupport
