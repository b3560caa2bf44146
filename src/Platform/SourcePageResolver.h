#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace mirvane {

// Finds the address of the page a browser copy came from. Browsers on Linux
// put it on the clipboard next to the copy, so the capture reads the
// sourceTypes() together with the copy and hands them over afterwards.
class SourcePageResolver {
public:
    virtual ~SourcePageResolver() = default;
    // Clipboard types that may carry the page address.
    virtual QStringList sourceTypes() const = 0;
    // The page address in the formats read with the copy, or nothing. May be
    // slow; callers run it off the main thread under a time-out.
    virtual std::optional<QString> pageAddress(const QString &bundleID,
                                               const QHash<QString, QByteArray> &formats) const = 0;
};

} // namespace mirvane
