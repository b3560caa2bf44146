#pragma once

#include "Models/ClipItem.h"
#include "Support/Timestamp.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <optional>

namespace mirvane {

// One smart action: a one-click transform of a text clip.
struct SmartAction {
    QString id;     // "json.pretty", unique within one list
    QString title;  // the button label
    QString symbol; // the icon's symbol name
    // The clip's whole text in, the output or nothing out. Some transforms
    // carry values taken when the list was built and ignore their input.
    std::function<std::optional<QString>(const QString &)> transform;
    // The output is program code laid out in lines (pretty JSON, a cURL
    // command as Python): shown with its lines kept, never wrapped.
    bool isCode = false;
};

// The catalogue of smart actions and the text routines behind it. Pure
// functions; the date routines also read the user's locale and time zone.
namespace SmartActions {

enum class IdentifierStyle { camel, snake, kebab };

// Size limits, in user-perceived characters.
inline constexpr qsizetype kMaxText = 2'000'000;
inline constexpr qsizetype kMaxEncode = 100'000;
inline constexpr qsizetype kMaxCase = 5'000;
inline constexpr qsizetype kMaxIdentifier = 200;
inline constexpr qsizetype kMaxDate = 64;

// The actions that make sense for the clip, in display order; empty for an
// image or file clip and for a text that is empty or too long.
QList<SmartAction> available(const ClipItem &item);

// A JSON value whose first character is "{" or "[".
bool isJSON(const QString &text);
// Sorted keys, one member or element per line; every number as written.
std::optional<QString> prettyJSON(const QString &text);
// No white space between tokens, members in their order.
std::optional<QString> minifyJSON(const QString &text);

// A Unix time of 9 to 13 digits (13 and 12 above 1e11: milliseconds) from
// 2001-01-01 to 2100-01-01 UTC, fraction kept.
std::optional<Timestamp> epochDate(const QString &text);
// "2024-03-15T12:00:00Z" and, on a second line, the full date and medium
// time in the user's locale and time zone.
std::optional<QString> epochToDate(const QString &text);
std::optional<QString> epochToDate(const QString &text, const QLocale &locale, const QTimeZone &zone);
// A strict ISO 8601 internet date-time, or a whole-text natural-language
// date (relative words read against now, in the user's time zone).
std::optional<Timestamp> dateValue(const QString &text);
std::optional<Timestamp> dateValue(const QString &text, Timestamp now, const QTimeZone &zone);
// Whole Unix seconds, the fraction dropped toward zero.
std::optional<QString> dateToEpoch(const QString &text);
std::optional<QString> dateToEpoch(const QString &text, Timestamp now, const QTimeZone &zone);

// Strict standard Base64 (at least 8 characters, padded) of UTF-8 text
// without control characters other than line feed, tab and carriage return.
std::optional<QString> base64Decoded(const QString &text);
QString base64Encoded(const QString &text);
// Everything but ASCII letters, digits and -._~!$'()*,;:@ as %XX of UTF-8.
QString percentEncoded(const QString &text);
// Nothing for a "%" without two hexadecimal digits or bytes that are not UTF-8.
std::optional<QString> percentDecoded(const QString &text);

QString uppercased(const QString &text);
QString lowercased(const QString &text);
// The first character of every word (between white space and line breaks)
// in title case, the rest in lower case.
QString titleCased(const QString &text);
QString identifier(const QString &text, IdentifierStyle style);
// Lines trimmed of blanks, empty ones dropped, joined with one space.
QString joinedLines(const QString &text);

} // namespace SmartActions
} // namespace mirvane
