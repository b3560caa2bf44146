#pragma once

#include "Models/ClipCategory.h"

#include <QSet>
#include <QString>

#include <array>
#include <optional>

namespace mirvane::contentclassifier {

// Applications whose copies count as colours more readily.
const QSet<QString> &designAppBundleIDs();

// The category of a copied text. Never image or file.
ClipCategory classify(const QString &text, const std::optional<QString> &sourceBundleID = std::nullopt);

// Exactly three whole numbers of one to three digits separated by a comma
// (optional blanks around it) or by blanks; also used by the colour parser.
std::optional<std::array<double, 3>> numberTriple(const QString &trimmedText);

} // namespace mirvane::contentclassifier
