#pragma once

#include <QString>

namespace mirvane {

class NotificationSink;

// Posts the local notifications for clips received from a nearby device or
// a team.
class Notifier {
public:
    explicit Notifier(NotificationSink &sink);

    void post(const QString &title, const QString &body);

    // Whether a notification was posted in this run. Desktop notification
    // services need no permission, so the first post asks nothing; the flag
    // is kept for the observers that read it.
    bool requested() const { return m_requested; }

    // The first `limit` user-perceived characters of a text, as notification
    // bodies show clip texts.
    static QString bodyPrefix(const QString &text, int limit = 120);

private:
    NotificationSink &m_sink;
    bool m_requested = false;
};

} // namespace mirvane
