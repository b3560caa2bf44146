/*
 * Finds the web address a copy came from by trying the clipboard formats in the order
 * sourceTypes() gives them and returning the first one that decodes to a strict, valid URL.
 */
#include "Platform/X11/X11SourcePageResolver.h"

#include "Platform/Clipboard.h"

#include <QUrl>

namespace mirvane::x11 {

QString X11SourcePageResolver::decode(const QByteArray &bytes)
{
    return decodeBrowserText(bytes).section(u'\n', 0, 0).trimmed();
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
        // A bare word such as "example" parses as a valid relative URL, so it is the scheme test
        // that rejects it.
        if (!address.isEmpty() && url.isValid() && !url.scheme().isEmpty())
            return address;
    }
    return std::nullopt;
}

} // namespace mirvane::x11
