#pragma once

#include "Platform/SourcePageResolver.h"

namespace mirvane::x11 {

// Browsers on X11 name the page of a copy in a clipboard target of their own:
// Firefox in "text/x-moz-url-priv" (UTF-16), Chromium and the browsers built
// on it in "chromium/x-source-url" (UTF-8).
class X11SourcePageResolver final : public SourcePageResolver {
public:
    static inline const QString mozillaSourceType = QStringLiteral("text/x-moz-url-priv");
    static inline const QString chromiumSourceType = QStringLiteral("chromium/x-source-url");

    QStringList sourceTypes() const override { return {mozillaSourceType, chromiumSourceType}; }
    std::optional<QString> pageAddress(const QString &bundleID,
                                       const QHash<QString, QByteArray> &formats) const override;

    // The text of a source target: UTF-16 when it carries a byte-order mark or
    // NUL bytes, else UTF-8; only its first line counts.
    static QString decode(const QByteArray &bytes);
};

} // namespace mirvane::x11
