/*
 * Records each title and body in posting order, repeats included, so a test can compare whole
 * entries with the notifications it expects.
 */
#pragma once

#include "Platform/NotificationSink.h"

#include <QList>
#include <QString>

namespace mirvane::fakes {

// Keeps every notification instead of showing it.
class FakeNotificationSink final : public NotificationSink {
public:
    struct Posted {
        QString title;
        QString body;
        bool operator==(const Posted &) const = default;
    };
    QList<Posted> posted;

    void post(const QString &title, const QString &body) override { posted.append({title, body}); }
};

} // namespace mirvane::fakes
