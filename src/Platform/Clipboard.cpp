#include "Platform/Clipboard.h"

#include <QStringDecoder>

namespace mirvane {

QString decodeBrowserText(const QByteArray &bytes)
{
    QString text;
    if (bytes.startsWith("\xff\xfe") || bytes.startsWith("\xfe\xff"))
        text = QStringDecoder(QStringDecoder::Utf16).decode(bytes); // reads and drops the mark
    else if (bytes.contains('\0'))
        text = QStringDecoder(QStringDecoder::Utf16LE).decode(bytes);
    else
        text = QString::fromUtf8(bytes);
    text.remove(QChar(u'\0'));
    return text;
}

std::optional<QString> ClipboardReader::text()
{
    const QStringList offered = types();
    for (const char *utf8 : {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain"}) {
        const QString type = QString::fromLatin1(utf8);
        if (offered.contains(type)) {
            if (auto bytes = data(type))
                return QString::fromUtf8(*bytes);
        }
    }
    const QString latin1 = QStringLiteral("STRING");
    if (offered.contains(latin1)) {
        if (auto bytes = data(latin1))
            return QString::fromLatin1(*bytes);
    }
    return std::nullopt;
}

} // namespace mirvane
