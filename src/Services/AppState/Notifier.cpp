/*
 * Hands notifications to the sink and remembers that one was requested; the flag is set before the
 * sink runs and never cleared.
 */
#include "Services/AppState/Notifier.h"

#include "Platform/NotificationSink.h"
#include "Support/Graphemes.h"

namespace mirvane {

Notifier::Notifier(NotificationSink &sink)
    : m_sink(sink)
{
}

void Notifier::post(const QString &title, const QString &body)
{
    m_requested = true;
    m_sink.post(title, body);
}

QString Notifier::bodyPrefix(const QString &text, int limit)
{
    return graphemes::prefix(text, limit);
}

} // namespace mirvane
