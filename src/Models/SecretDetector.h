#pragma once

#include "Models/ClipItem.h"

#include <QSet>
#include <QString>

#include <optional>

// Recognises copied secrets (API keys, tokens, private keys, payment card
// numbers, one-time codes) and builds the masked text previews show instead.
// Pure functions over texts; the only state is two constant tables.
namespace mirvane::secretdetector {

// The kind of secret the copied text is, or nothing. `sourceBundleID` is the
// desktop-entry id of the copying application, when known.
std::optional<SecretKind> detect(const QString &text, const std::optional<QString> &sourceBundleID = std::nullopt);

// The text previews show in place of a secret of the given kind.
QString mask(const QString &text, SecretKind kind);

// Applications whose bare digit codes count as one-time codes.
const QSet<QString> &messageApps();

// The rules detect() is built from, exposed for tests.
namespace detail {
bool isCardNumber(const QString &trimmed);
bool luhn(const QList<int> &digits);
bool isOneTimeCode(const QString &trimmed, const std::optional<QString> &sourceBundleID);
// Shannon entropy in bits per user-perceived character.
double entropy(const QString &text);
bool looksLikeRandomSecret(const QString &trimmed);
} // namespace detail

} // namespace mirvane::secretdetector
