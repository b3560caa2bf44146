#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// Rewrites JSON text without turning it into Qt's value tree: every number is
// written back exactly as it was written (QJsonDocument reads numbers as
// doubles, so integers past 2^53 lose digits and 1e400 becomes infinity).
// Strings are written with "/" unescaped, characters outside ASCII as UTF-8,
// and only the characters JSON requires escaped.
namespace mirvane::jsonreformatter {

enum class Style {
    // No white space between tokens; object members keep their order.
    compact,
    // One member or element per line, two spaces per level, ": " after keys;
    // object members sorted by key (by code point; members with the same key
    // keep their order).
    pretty,
};

// Containers nested deeper than this are refused rather than recursed into.
inline constexpr int kMaxDepth = 512;

// The reformatted text, or nothing when the input is not one JSON value
// (white space around it allowed; any value allowed at the top level), is
// nested deeper than kMaxDepth, or is larger than 2 GiB.
std::optional<QByteArray> reformat(QByteArrayView json, Style style);

// Whether the input is one JSON value, by the same reader.
bool isValid(QByteArrayView json);

} // namespace mirvane::jsonreformatter
