#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace mirvane {

// Turns a curl command line into request code: Swift (URLRequest), Python
// (requests) and JavaScript (fetch). Pure functions; nothing is run and
// nothing touches the network.
namespace CurlConverter {

struct Request {
    QString url;
    QString method = QStringLiteral("GET");
    QList<QPair<QString, QString>> headers; // in command order; names may repeat
    std::optional<QString> body;
    std::optional<QString> user; // as given, normally "name:password"

    bool operator==(const Request &) const = default;
};

// The target languages of the string literals the emitters write.
enum class Language { swift, python, javascript };

// Shell-like words: quotes group, a backslash takes the next character
// literally (not inside single quotes), white space separates.
QStringList tokenize(const QString &command);
// Nothing when the first word is not curl or no URL is given.
std::optional<Request> parse(const QString &command);
// A double-quoted string literal of the language: backslash and double quote
// escaped, and control characters and line or paragraph separators written
// as the language's escapes so the literal stays on one line and means the
// same text.
QString quoted(const QString &text, Language language);

// Each writes its lines joined by "\n", without a final line feed; nothing
// when parse gives nothing.
std::optional<QString> swift(const QString &command);
std::optional<QString> python(const QString &command);
std::optional<QString> javascript(const QString &command);

} // namespace CurlConverter
} // namespace mirvane
