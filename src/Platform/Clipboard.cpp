#include "Platform/Clipboard.h"

namespace mirvane {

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
