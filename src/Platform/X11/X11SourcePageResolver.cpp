#include "Platform/X11/X11SourcePageResolver.h"

#include <QStringDecoder>
#include <QUrl>

namespace mirvane::x11 {

QString X11SourcePageResolver::decode(const QByteArray &bytes)
{
    QString text;
    if (bytes.startsWith("\xff\xfe") || bytes.startsWith("\xfe\xff")) {
        QStringDecoder decoder(QStringDecoder::Utf16); // reads and drops the byte-order mark
        text = decoder.decode(bytes);
    } else if (bytes.contains('\0')) {
        QStringDecoder decoder(QStringDecoder::Utf16LE);
        text = decoder.decode(bytes);
    } else {
        text = QString::fromUtf8(bytes);
    }
    text.remove(QChar(u'\0'));
    return text.section(u'\n', 0, 0).trimmed();
}

std::optional<QString> X11SourcePageResolver::pageAddress(const QString &,
                                                          const QHash<QString, QByteArray> &formats) const
{
    for (const QString &type : sourceTypes()) {
        const auto it = formats.constFind(type);
        if (it == formats.constEnd())
            continue;
        const QString address = decode(*it);
        // Only a real page address counts; anything else in the target is noise.
        const QUrl url(address, QUrl::StrictMode);
        if (!address.isEmpty() && url.isValid() && !url.scheme().isEmpty())
            return address;
    }
    return std::nullopt;
}

} // namespace mirvane::x11
