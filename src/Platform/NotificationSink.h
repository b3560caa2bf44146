#pragma once

#include <QString>

namespace mirvane {

// Shows one desktop notification at once. Titles and bodies are plain text;
// the implementation escapes whatever its notification service would read
// as markup.
class NotificationSink {
public:
    virtual ~NotificationSink() = default;
    virtual void post(const QString &title, const QString &body) = 0;
};

} // namespace mirvane
