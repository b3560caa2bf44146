/*
 * Reads a curl command line and writes the request it describes as Swift, Python or JavaScript
 * source. The three writers each call parse, which has tokenize split the command much as a shell
 * would and then gathers the options it knows into a Request. From that they build the source line
 * by line, passing the command's texts through quoted so that they stay inside their string
 * literals. If the command does not start with curl or holds no address, the writers return
 * nothing. No state is kept between calls.
 */
#include "Models/CurlConverter.h"

#include "Support/Graphemes.h"
#include "Support/Text.h"

#include <unicode/uchar.h>

namespace mirvane::CurlConverter {
namespace {

// The character must not be empty. A surrogate pair is joined into one code point, since half of
// it would have no useful properties.
char32_t firstCodePoint(const QString &character)
{
    if (character.size() > 1 && character.at(0).isHighSurrogate() && character.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(character.at(0), character.at(1));
    return character.at(0).unicode();
}

// Covers control characters and the two Unicode line separators. Backslash and double quote are
// not included, because quoted handles them before asking here.
bool needsEscape(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

QString escapeFor(char32_t c, Language language)
{
    switch (c) {
    case U'\n':
        return QStringLiteral("\\n");
    case U'\r':
        return QStringLiteral("\\r");
    case U'\t':
        return QStringLiteral("\\t");
    default:
        break;
    }
    switch (language) {
    case Language::swift:
        return c == 0 ? QStringLiteral("\\0") : QStringLiteral("\\u{") + QString::number(uint(c), 16).toUpper() + u'}';
    case Language::python:
    case Language::javascript:
        if (c < 0x100)
            return QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        return QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
    }
    return QString();
}

// The user part and the password part of credentials: split at the first
// colon, the password empty without one.
QPair<QString, QString> credentials(const QString &user)
{
    // Only the first colon splits: "me:a:b" gives "me" and "a:b", so a password may contain
    // colons.
    const qsizetype colon = user.indexOf(u':');
    if (colon < 0)
        return {user, QString()};
    return {user.left(colon), user.mid(colon + 1)};
}

} // namespace

// Adjoining quoted and plain parts form one word: a"b c"d gives "ab cd". A quote left open runs to
// the end of the command and still yields its word.
QStringList tokenize(const QString &command)
{
    QStringList tokens;
    QString current;
    QChar quote; // null: none open
    bool escaped = false;
    // Kept apart from whether current has text, so that '' yields an empty word and -d '' still
    // has a value.
    bool begun = false;
    for (const QString &character : graphemes::split(command)) {
        // A quote or backslash with a combining mark attached is longer than one unit and counts
        // as ordinary text.
        const bool single = character.size() == 1;
        const QChar c = character.at(0);
        // Tested before everything else, so that an escaped quote, blank or backslash is kept as
        // text and not acted on.
        if (escaped) {
            current += character;
            escaped = false;
            begun = true;
        } else if (single && c == u'\\' && quote != u'\'') {
            // Not reached inside single quotes, where a backslash stands for itself. Elsewhere the
            // backslash is dropped, and one at the very end adds nothing.
            escaped = true;
        } else if (!quote.isNull()) {
            // Only the same kind of quote closes the part, so "it's" keeps its apostrophe.
            if (single && c == quote)
                quote = QChar();
            else
                current += character;
        } else if (single && (c == u'\'' || c == u'"')) {
            quote = c;
            begun = true;
        } else if (u_hasBinaryProperty(UChar32(firstCodePoint(character)), UCHAR_WHITE_SPACE)) {
            if (begun) {
                tokens.append(current);
                current.clear();
                begun = false;
            }
        } else {
            current += character;
            begun = true;
        }
    }
    if (begun)
        tokens.append(current);
    return tokens;
}

std::optional<Request> parse(const QString &command)
{
    QString joined = command;
    // Has to happen before tokenize, which would take the backslash as escaping the newline and
    // put that newline into a word.
    joined.replace(QStringLiteral("\\\n"), QStringLiteral(" "));
    const QStringList tokens = tokenize(joined);
    if (tokens.isEmpty() || tokens.first().toLower() != u"curl")
        return std::nullopt;

    Request request;
    // Remembers an explicit method, so that a body does not replace it.
    bool methodGiven = false;
    for (qsizetype i = 1; i < tokens.size(); ++i) {
        const QString &token = tokens.at(i);
        // A known option at the very end has no value; it fails its own branch and is dropped with
        // the unread options.
        const bool hasNext = i + 1 < tokens.size();
        const QString next = hasNext ? tokens.at(i + 1) : QString();
        if ((token == u"-X" || token == u"--request") && hasNext) {
            request.method = next.toUpper();
            methodGiven = true;
            // Steps over the value, which would otherwise be read as a word and could be taken for
            // the address.
            ++i;
        } else if ((token == u"-H" || token == u"--header") && hasNext && next.contains(u':')) {
            // Splitting at the first colon keeps later ones in the value: "Host: localhost:8080"
            // gives "Host" and "localhost:8080".
            const qsizetype colon = next.indexOf(u':');
            request.headers.append({text::trimmedWhitespace(next.left(colon)), text::trimmedWhitespace(next.mid(colon + 1))});
            ++i;
        } else if ((token == u"-d" || token == u"--data" || token == u"--data-raw" || token == u"--data-binary"
                    || token == u"--data-ascii" || token == u"--json")
                   && hasNext) {
            request.body = next;
            if (token == u"--json")
                request.headers.append({QStringLiteral("Content-Type"), QStringLiteral("application/json")});
            ++i;
        } else if ((token == u"-u" || token == u"--user") && hasNext) {
            request.user = next;
            ++i;
        } else if ((token == u"-A" || token == u"--user-agent") && hasNext) {
            request.headers.append({QStringLiteral("User-Agent"), next});
            ++i;
        } else if ((token == u"-e" || token == u"--referer") && hasNext) {
            request.headers.append({QStringLiteral("Referer"), next});
            ++i;
        } else if (token.startsWith(u'-')) {
            // An option not read here is dropped alone; its value, if any, is read as a word.
        } else if (request.url.isEmpty()) {
            // The first plain word becomes the address; later ones are ignored.
            request.url = token;
        }
    }
    // Decided after the loop so that the order of options does not matter: -d x -X PUT stays PUT,
    // while -d x alone gives POST.
    if (request.body && !methodGiven)
        request.method = QStringLiteral("POST");
    if (request.url.isEmpty())
        return std::nullopt;
    return request;
}

QString quoted(const QString &text, Language language)
{
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    // Goes by code point so that a surrogate pair is copied whole.
    for (char32_t c : QStringView(text).toUcs4()) {
        // Doubling the backslash keeps it literal and also stops Swift from reading "\(" as the
        // start of an interpolation.
        if (c == U'\\')
            out += QStringLiteral("\\\\");
        else if (c == U'"')
            out += QStringLiteral("\\\"");
        else if (needsEscape(c))
            out += escapeFor(c, language);
        else
            out += QString::fromUcs4(&c, 1);
    }
    out += u'"';
    return out;
}

std::optional<QString> swift(const QString &command)
{
    const auto request = parse(command);
    if (!request)
        return std::nullopt;
    const auto q = [](const QString &s) { return quoted(s, Language::swift); };
    QStringList lines;
    lines << QStringLiteral("var request = URLRequest(url: URL(string: ") + q(request->url) + QStringLiteral(")!)");
    lines << QStringLiteral("request.httpMethod = ") + q(request->method);
    for (const auto &[name, value] : request->headers)
        lines << QStringLiteral("request.setValue(") + q(value) + QStringLiteral(", forHTTPHeaderField: ") + q(name)
                + u')';
    // The generated code does the Base64 step when it runs. The credentials go in whole, since the
    // Basic scheme encodes name and password joined by a colon.
    if (request->user)
        lines << QStringLiteral("request.setValue(") + q(QStringLiteral("Basic ")) + QStringLiteral(" + Data(")
                + q(*request->user) + QStringLiteral(".utf8).base64EncodedString(), forHTTPHeaderField: ")
                + q(QStringLiteral("Authorization")) + u')';
    if (request->body)
        lines << QStringLiteral("request.httpBody = Data(") + q(*request->body) + QStringLiteral(".utf8)");
    lines << QStringLiteral("let (data, response) = try await URLSession.shared.data(for: request)");
    return lines.join(u'\n');
}

std::optional<QString> python(const QString &command)
{
    const auto request = parse(command);
    if (!request)
        return std::nullopt;
    const auto q = [](const QString &s) { return quoted(s, Language::python); };
    // The empty string becomes a blank line after the import.
    QStringList lines{QStringLiteral("import requests"), QString()};
    if (!request->headers.isEmpty()) {
        lines << QStringLiteral("headers = {");
        for (const auto &[name, value] : request->headers)
            lines << QStringLiteral("    ") + q(name) + QStringLiteral(": ") + q(value) + u',';
        lines << QStringLiteral("}");
    }
    // The address must stay first: requests.request takes the method and address by position here,
    // and Python allows no positional argument after the named ones that follow.
    QStringList arguments{q(request->url)};
    if (!request->headers.isEmpty())
        arguments << QStringLiteral("headers=headers");
    if (request->body)
        arguments << QStringLiteral("data=") + q(*request->body);
    if (request->user) {
        // The requests library builds the Basic header from a pair, so the credentials are split
        // here, while the other two writers pass them whole.
        const auto [name, password] = credentials(*request->user);
        arguments << QStringLiteral("auth=(") + q(name) + QStringLiteral(", ") + q(password) + u')';
    }
    lines << QStringLiteral("response = requests.request(") + q(request->method) + QStringLiteral(", ")
            + arguments.join(QStringLiteral(", ")) + u')';
    lines << QStringLiteral("print(response.status_code, response.text)");
    return lines.join(u'\n');
}

std::optional<QString> javascript(const QString &command)
{
    const auto request = parse(command);
    if (!request)
        return std::nullopt;
    const auto q = [](const QString &s) { return quoted(s, Language::javascript); };
    QStringList lines;
    // Declared ahead of the fetch call because the header block refers to auth by name.
    if (request->user)
        lines << QStringLiteral("const auth = ") + q(QStringLiteral("Basic ")) + QStringLiteral(" + btoa(")
                + q(*request->user) + QStringLiteral(");");
    lines << QStringLiteral("const response = await fetch(") + q(request->url) + QStringLiteral(", {");
    lines << QStringLiteral("  method: ") + q(request->method) + u',';
    // Credentials need the header block even when the command gave no headers of its own.
    const bool headerBlock = !request->headers.isEmpty() || request->user;
    if (headerBlock) {
        lines << QStringLiteral("  headers: {");
        for (const auto &[name, value] : request->headers)
            lines << QStringLiteral("    ") + q(name) + QStringLiteral(": ") + q(value) + u',';
        if (request->user)
            lines << QStringLiteral("    ") + q(QStringLiteral("Authorization")) + QStringLiteral(": auth,");
        lines << QStringLiteral("  },");
    }
    if (request->body)
        lines << QStringLiteral("  body: ") + q(*request->body) + u',';
    lines << QStringLiteral("});");
    lines << QStringLiteral("const data = await response.text();");
    return lines.join(u'\n');
}

} // namespace mirvane::CurlConverter
