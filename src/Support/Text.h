#pragma once

#include <QRegularExpression>
#include <QString>

// Character classes and trimming with the exact sets the program's rules use.
namespace mirvane::text {

// Blanks: Unicode category Zs and the tab (U+0009).
bool isWhitespace(char32_t c);
// Line breaks: U+000A to U+000D, U+0085, U+2028, U+2029.
bool isNewline(char32_t c);
// Blanks and line breaks: category Z* (Zs, Zl, Zp), U+0009 to U+000D and U+0085.
bool isWhitespaceOrNewline(char32_t c);

// The text without blanks at both ends.
QString trimmedWhitespace(const QString &s);
// The text without blanks and line breaks at both ends.
QString trimmedWhitespaceAndNewlines(const QString &s);
// The text without the given characters (by code point) at both ends.
QString trimmedOf(const QString &s, bool (*isTrimmed)(char32_t));

// True when any code point of the text is a blank or a line break.
bool containsWhitespaceOrNewline(const QString &s);

// The text for a menu item or a button label, shown as written: a "&" there
// marks the next letter as the keyboard mnemonic, so each one is doubled.
QString labelText(const QString &s);

// A count with its noun in agreement: "1 field", "0 fields", "12 fields".
// Every count the program shows beside a noun goes through here.
QString counted(qint64 count, const QString &singular, const QString &plural);

// A regular expression with Unicode semantics for \d, \s, \w and \b, the way
// the program's patterns are written. Patterns are program constants, never
// outside input.
QRegularExpression regex(const QString &pattern,
                         QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption);

// True when the pattern matches anywhere in the text.
bool matches(const QRegularExpression &re, const QString &s);

} // namespace mirvane::text
