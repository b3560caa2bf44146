#pragma once

#include "Support/Timestamp.h"

#include <QString>
#include <QTimeZone>

#include <optional>

// The point in time a date written in words stands for ("March 3, 2024 at
// 5pm", "tomorrow", "next Friday", "03/03/2024 17:30 UTC").
namespace mirvane::naturaldate {

// Only when the date detector finds a date that covers the whole text.
// Relative words are read against now in the zone; a date without a time is
// taken at noon, a time without a date today, a date without a year in the
// current year, and a zone written in the text wins over the given zone.
// D/D/Y reads as month/day when that date exists, else as day/month; D.D.Y
// and D-D-Y as day/month first.
std::optional<Timestamp> wholeTextDate(const QString &text, Timestamp now, const QTimeZone &zone);

} // namespace mirvane::naturaldate
