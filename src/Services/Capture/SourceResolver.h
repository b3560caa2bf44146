#pragma once

#include "Platform/SourcePageResolver.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace mirvane {

// The page a browser copy came from. Only copies made in a browser of the
// table are resolved; the platform resolver reads the page address from the
// source formats the capture took with the copy, off the main thread, and an
// answer later than the time-out counts as none.
class SourceResolver {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{2500};

    explicit SourceResolver(const SourcePageResolver &platform,
                            std::chrono::milliseconds timeout = defaultTimeout);

    // The browsers whose copies are resolved, by application id: the macOS
    // bundle identifiers of the history file and their Linux desktop-entry ids.
    static const QStringList &browserIDs();
    // True when the id is present and one of browserIDs().
    static bool isBrowser(const std::optional<QString> &bundleID);

    // Clipboard types to read along with a browser copy.
    QStringList sourceTypes() const { return m_platform.sourceTypes(); }

    // Calls done on the main thread with the page address, or nothing, unless
    // context is gone by then. Without a browser id done is called at once.
    void resolveURL(const std::optional<QString> &bundleID, const QHash<QString, QByteArray> &sourceFormats,
                    QObject *context, std::function<void(std::optional<QString>)> done) const;

private:
    const SourcePageResolver &m_platform;
    std::chrono::milliseconds m_timeout;
};

} // namespace mirvane
