#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

namespace mirvane::testsupport {

inline QByteArray encodedImage(const QImage &image, const char *format = "PNG")
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A PNG of one colour.
inline QByteArray solidPNG(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return encodedImage(image);
}

// A PNG of random pixels, which do not compress: with alpha a square of
// 2700 px is over 25 MiB.
inline QByteArray noisyPNG(int width, int height, bool alpha = true)
{
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    quint32 seed = 7;
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            line[x] = alpha ? seed : (0xff000000u | (seed >> 8));
        }
    }
    return encodedImage(image);
}

} // namespace mirvane::testsupport
