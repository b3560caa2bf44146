#pragma once

#include "Support/Timestamp.h"

#include <QString>

namespace mirvane {

// The distance from now to date in the user's language, in the largest
// whole unit that fits ("in 5 minutes", "3 hours ago", "in 2 days"), through
// ICU. Distances under a second read "now".
QString relativeDateText(Timestamp date, Timestamp now);

} // namespace mirvane
