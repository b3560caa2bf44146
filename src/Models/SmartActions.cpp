/*
 * Converts text between formats and lists the conversions that fit a copied item. available() runs
 * the detectors and parsers over the trimmed text and appends an action for each match, so the
 * order of its checks is the order of the list. Most actions hold a function that converts
 * whatever text it is given when it runs, while the colour and link actions capture what they
 * found and ignore their input. Conversions that can fail return nothing instead of a partial
 * result. The functions share no state; the short overloads fill in the current time, locale or
 * time zone.
 */
#include "Models/SmartActions.h"

#include "Models/ColorTools.h"
#include "Models/CurlConverter.h"
#include "Models/JsonReformatter.h"
#include "Models/LinkCleaner.h"
#include "Models/LinkTools.h"
#include "Models/NaturalDate.h"
#include "Support/Graphemes.h"
#include "Support/Text.h"

#include <QStringDecoder>

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/udat.h>

#include <cmath>
#include <memory>

namespace mirvane::SmartActions {
namespace {

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Strict UTF-8: nothing for any invalid sequence, a sequence cut off at the
// end included (a byte-order mark is kept).
std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    // A lone decoder keeps an unfinished last sequence for a next chunk and
    // reports no error: the check of the whole is what refuses it.
    if (!bytes.isValidUtf8())
        return std::nullopt;
    // By default the decoder drops a leading byte-order mark; this flag keeps it as U+FEFF. That
    // character is a format character, so base64Decoded() then refuses the text through
    // hasForbiddenControl().
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Cc and Cf, but line feed, tab and carriage return.
bool hasForbiddenControl(const QString &text)
{
    // Goes by code points, since half of a surrogate pair would be given the category of a
    // surrogate and not that of its character. The zero-width joiner U+200D is a format character,
    // so emoji joined with it are refused too.
    for (char32_t c : QStringView(text).toUcs4()) {
        if (c == U'\n' || c == U'\t' || c == U'\r')
            continue;
        const auto category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            return true;
    }
    return false;
}

int hexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

std::optional<QString> reserialize(const QString &text, jsonreformatter::Style style)
{
    const auto out = jsonreformatter::reformat(text.toUtf8(), style);
    if (!out)
        return std::nullopt;
    return QString::fromUtf8(*out);
}

// ICU names for Qt's locale; the C locale is ICU's POSIX English.
QByteArray icuLocale(const QLocale &locale)
{
    if (locale.language() == QLocale::C)
        return QByteArrayLiteral("en_US_POSIX");
    return locale.name().toUtf8();
}

std::optional<QString> fullDateMediumTime(double unixSeconds, const QLocale &locale, const QTimeZone &zone)
{
    // Kept in a variable because udat_open() reads the buffer through a raw pointer. An invalid
    // zone falls back to UTC.
    const QString zoneId = QString::fromUtf8(zone.isValid() ? zone.id() : QByteArrayLiteral("UTC"));
    UErrorCode status = U_ZERO_ERROR;
    // udat_open() takes the time style first and the date style second, so this asks for a medium
    // time and a full date.
    std::unique_ptr<UDateFormat, void (*)(UDateFormat *)> format(
        udat_open(UDAT_MEDIUM, UDAT_FULL, icuLocale(locale).constData(),
                  reinterpret_cast<const UChar *>(zoneId.utf16()), int32_t(zoneId.size()), nullptr, -1, &status),
        udat_close);
    if (U_FAILURE(status))
        return std::nullopt;
    QString out(128, Qt::Uninitialized);
    const UDate when = unixSeconds * 1000.0;
    int32_t n = udat_format(format.get(), when, reinterpret_cast<UChar *>(out.data()), int32_t(out.size()), nullptr,
                            &status);
    // On overflow ICU returns the length it needs, so the second call fits. The status has to be
    // cleared before it, because ICU functions return at once when given a failed status.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        out.resize(n);
        n = udat_format(format.get(), when, reinterpret_cast<UChar *>(out.data()), int32_t(out.size()), nullptr,
                        &status);
    }
    if (U_FAILURE(status))
        return std::nullopt;
    out.truncate(n);
    return out;
}

// "YYYY-MM-DDTHH:MM:SS" then "Z" or "+HH:MM"/"-HH:MM", nothing else.
std::optional<Timestamp> internetDateTime(const QString &text)
{
    // 20 characters is the form with Z and 25 the form with an offset. Every index used below
    // relies on this check.
    const qsizetype n = text.size();
    if (n != 20 && n != 25)
        return std::nullopt;
    const auto digits = [&](qsizetype at, qsizetype count) -> int {
        int v = 0;
        for (qsizetype i = at; i < at + count; ++i) {
            if (!isAsciiDigit(text.at(i)))
                return -1;
            v = v * 10 + (text.at(i).unicode() - u'0');
        }
        return v;
    };
    if (text.at(4) != u'-' || text.at(7) != u'-' || text.at(10) != u'T' || text.at(13) != u':'
        || text.at(16) != u':')
        return std::nullopt;
    const int year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
    const int hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    // QDate refuses days that do not exist, such as 30 February. A leap second, written as 60, is
    // refused as well.
    const QDate date(year, month, day);
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    int offsetSeconds = 0;
    if (n == 20) {
        if (text.at(19) != u'Z')
            return std::nullopt;
    } else {
        const QChar sign = text.at(19);
        const int oh = digits(20, 2), om = digits(23, 2);
        if ((sign != u'+' && sign != u'-') || text.at(22) != u':' || oh < 0 || om < 0 || oh > 23 || om > 59)
            return std::nullopt;
        // The offset is how far local time is ahead of UTC, so it is subtracted below:
        // 02:00:00+02:00 gives 7200 seconds and becomes 00:00:00 UTC.
        offsetSeconds = (sign == u'-' ? -1 : 1) * (oh * 3600 + om * 60);
    }
    const QDateTime utc(date, QTime(hour, minute, second), QTimeZone::utc());
    return timestampFromUnixSeconds(double(utc.toSecsSinceEpoch() - offsetSeconds));
}

} // namespace

bool isJSON(const QString &text)
{
    // Only objects and arrays count, so a bare number or string is not JSON here. Leading white
    // space also fails, which is why the caller trims first. This test spares most texts the full
    // parse.
    if (text.isEmpty() || (text.front() != u'{' && text.front() != u'['))
        return false;
    // The first character compared whole: a bracket with a combining mark is none.
    if (graphemes::prefix(text.left(8), 1).size() != 1)
        return false;
    return jsonreformatter::isValid(text.toUtf8());
}

std::optional<QString> prettyJSON(const QString &text)
{
    return reserialize(text, jsonreformatter::Style::pretty);
}

std::optional<QString> minifyJSON(const QString &text)
{
    return reserialize(text, jsonreformatter::Style::compact);
}

std::optional<Timestamp> epochDate(const QString &text)
{
    // ^\d{9,13}(\.\d+)?$ with ASCII digits.
    qsizetype i = 0;
    while (i < text.size() && isAsciiDigit(text.at(i)))
        ++i;
    if (i < 9 || i > 13)
        return std::nullopt;
    if (i < text.size()) {
        if (text.at(i) != u'.' || i + 1 == text.size())
            return std::nullopt;
        for (qsizetype j = i + 1; j < text.size(); ++j) {
            if (!isAsciiDigit(text.at(j)))
                return std::nullopt;
        }
    }
    bool ok = false;
    double v = text.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    // Larger values are read as milliseconds: 1700000000000 becomes 1700000000. No valid number of
    // seconds is lost, since 1e11 lies far above the upper limit below.
    if (v > 1e11)
        v /= 1000.0;
    // The limits are the starts of 2001 and 2100 in UTC, both included. In seconds the lower one
    // has 9 digits and in milliseconds the upper one has 13, which matches the digit count allowed
    // above. 123456789 passes that count but falls in 1973 and is refused.
    if (v < 978'307'200.0 || v > 4'102'444'800.0)
        return std::nullopt;
    return timestampFromUnixSeconds(v);
}

std::optional<QString> epochToDate(const QString &text)
{
    return epochToDate(text, QLocale(), QTimeZone::systemTimeZone());
}

std::optional<QString> epochToDate(const QString &text, const QLocale &locale, const QTimeZone &zone)
{
    // Before :: the compiler ignores variables, so text:: means the namespace although the
    // parameter has the same name.
    const auto when = epochDate(text::trimmedWhitespaceAndNewlines(text));
    if (!when)
        return std::nullopt;
    const double unix = unixSecondsFromTimestamp(*when);
    // Rounds down, so a fraction never moves the first line to a later second. 1700000000.9 gives
    // 2023-11-14T22:13:20Z.
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(qint64(std::floor(unix)), QTimeZone::utc());
    const QString first = utc.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
    const auto second = fullDateMediumTime(unix, locale, zone);
    if (!second)
        return std::nullopt;
    return first + u'\n' + *second;
}

std::optional<Timestamp> dateValue(const QString &text)
{
    return dateValue(text, SystemClock::instance().now(), QTimeZone::systemTimeZone());
}

std::optional<Timestamp> dateValue(const QString &text, Timestamp now, const QTimeZone &zone)
{
    // The length is checked first, so long text never reaches the natural-language parser. The
    // exact format is tried before it and needs neither now nor zone.
    if (!graphemes::atMost(text, kMaxDate))
        return std::nullopt;
    if (const auto iso = internetDateTime(text))
        return iso;
    return naturaldate::wholeTextDate(text, now, zone);
}

std::optional<QString> dateToEpoch(const QString &text)
{
    return dateToEpoch(text, SystemClock::instance().now(), QTimeZone::systemTimeZone());
}

std::optional<QString> dateToEpoch(const QString &text, Timestamp now, const QTimeZone &zone)
{
    const auto when = dateValue(text::trimmedWhitespaceAndNewlines(text), now, zone);
    if (!when)
        return std::nullopt;
    // Cuts the fraction off towards zero, so -1.5 gives -1.
    return QString::number(qint64(std::trunc(unixSecondsFromTimestamp(*when))));
}

std::optional<QString> base64Decoded(const QString &text)
{
    // ^[A-Za-z0-9+/]+={0,2}$, checked first: on such text characters are code units.
    qsizetype body = 0;
    // Counts the leading characters of the Base64 alphabet; the loop after it accepts nothing but
    // padding. aGVsbG8= has a body of 7 and one padding sign, and decodes to hello.
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool alphabet = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')
            || u == u'+' || u == u'/';
        if (!alphabet)
            break;
        ++body;
    }
    if (body == 0)
        return std::nullopt;
    for (qsizetype i = body; i < text.size(); ++i) {
        if (text.at(i) != u'=')
            return std::nullopt;
    }
    // Besides the padding rule this asks for at least 8 characters, so a short word such as code,
    // which is well-formed Base64, is not taken for it.
    if (text.size() - body > 2 || text.size() < 8 || text.size() % 4 != 0)
        return std::nullopt;
    // With the length and padding checked above Qt's decoder is strict.
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    // Many ordinary words pass the pattern, and this check sorts them out: password has 8 valid
    // characters, but its first decoded byte is 0xA5, which cannot start a UTF-8 sequence.
    const auto utf8 = strictUtf8(*decoded);
    if (!utf8 || hasForbiddenControl(*utf8))
        return std::nullopt;
    return utf8;
}

QString base64Encoded(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

// Works on UTF-8 bytes, so one character can become several escapes: é gives %C3%A9. Separators
// such as / ? & = and the percent sign itself are escaped, and a&b gives a%26b.
QString percentEncoded(const QString &text)
{
    // Letters, digits and "-._~" always stay; these stay as well.
    return QString::fromLatin1(text.toUtf8().toPercentEncoding(QByteArrayLiteral("!$'()*,;:@")));
}

std::optional<QString> percentDecoded(const QString &text)
{
    // Escapes are joined as bytes and decoded together at the end, because a character can span
    // several of them. A plus sign stays a plus sign.
    const QByteArray bytes = text.toUtf8();
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes.at(i) != '%') {
            out += bytes.at(i);
            continue;
        }
        // Both digits must exist and be hexadecimal, or the whole text is refused; 100% therefore
        // gives nothing. The lookup of the second digit relies on the bounds check made for the
        // first.
        const int hi = i + 2 < bytes.size() ? hexDigit(char16_t(bytes.at(i + 1))) : -1;
        const int lo = hi >= 0 ? hexDigit(char16_t(bytes.at(i + 2))) : -1;
        if (lo < 0)
            return std::nullopt;
        out += char(hi * 16 + lo);
        i += 2;
    }
    return strictUtf8(out);
}

QString uppercased(const QString &text)
{
    return text.toUpper();
}

QString lowercased(const QString &text)
{
    return text.toLower();
}

// Gives each word to ICU as one string, which capitalises its first character and lowercases the
// rest: hELLO wORLD becomes Hello World. Without break adjustment ICU does not look for the first
// letter, so (NASA) becomes (nasa). White space is copied as it stands.
QString titleCased(const QString &text)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, void (*)(UCaseMap *)> map(
        ucasemap_open("", U_TITLECASE_WHOLE_STRING | U_TITLECASE_NO_BREAK_ADJUSTMENT, &status), ucasemap_close);
    if (U_FAILURE(status))
        return text;
    // Each word on its own: the words are runs between white space and line breaks.
    const QList<uint> ucs4 = QStringView(text).toUcs4();
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    const qsizetype n = ucs4.size();
    while (i < n) {
        if (text::isWhitespaceOrNewline(ucs4[i])) {
            out += QString::fromUcs4(reinterpret_cast<const char32_t *>(&ucs4[i]), 1);
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < n && !text::isWhitespaceOrNewline(ucs4[j]))
            ++j;
        const QString word = QString::fromUcs4(reinterpret_cast<const char32_t *>(&ucs4[i]), j - i);
        QByteArray utf8 = word.toUtf8();
        // Changing case can lengthen a word, hence the spare room. If the result still does not
        // fit, ICU reports a failure and the word is kept unchanged.
        QByteArray titled(utf8.size() * 3 + 8, Qt::Uninitialized);
        // Cleared for each word, or one failure would make ICU refuse all the words after it.
        status = U_ZERO_ERROR;
        const int32_t written = ucasemap_utf8ToTitle(map.get(), titled.data(), int32_t(titled.size()),
                                                     utf8.constData(), int32_t(utf8.size()), &status);
        out += U_SUCCESS(status) ? QString::fromUtf8(titled.constData(), written) : word;
        i = j;
    }
    return out;
}

// Splits the text into words, lowercases them and joins them in the given style. A word ends at a
// character that is neither letter nor number, and before a capital that follows a lowercase
// letter or a number. Runs of capitals are not split: parseHTTPResponse v2 gives parse,
// httpresponse and v2, so camel case yields parseHttpresponseV2. Text without letters or numbers
// gives an empty result.
QString identifier(const QString &text, IdentifierStyle style)
{
    QStringList words;
    QString current;
    bool previousLowerOrNumber = false;
    for (const QString &character : graphemes::split(text)) {
        // A user-perceived character is judged by its first code point, so combining marks stay
        // with their letter.
        const char32_t c = character.at(0).isHighSurrogate() && character.size() > 1
            ? QChar::surrogateToUcs4(character.at(0), character.at(1))
            : character.at(0).unicode();
        const bool isNumber = u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
        if (u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC) || isNumber) {
            if (u_hasBinaryProperty(UChar32(c), UCHAR_UPPERCASE) && previousLowerOrNumber && !current.isEmpty()) {
                words.append(current);
                current.clear();
            }
            current += character;
            previousLowerOrNumber = u_hasBinaryProperty(UChar32(c), UCHAR_LOWERCASE) || isNumber;
        } else {
            if (!current.isEmpty())
                words.append(current);
            current.clear();
            previousLowerOrNumber = false;
        }
    }
    if (!current.isEmpty())
        words.append(current);
    for (QString &w : words)
        w = w.toLower();
    switch (style) {
    case IdentifierStyle::camel: {
        QString out;
        for (qsizetype i = 0; i < words.size(); ++i) {
            if (i == 0) {
                out += words.at(i);
            } else {
                // Takes a whole user-perceived character, so a surrogate pair or a letter with its
                // combining mark is not torn apart.
                const QString first = graphemes::prefix(words.at(i), 1);
                out += first.toUpper() + words.at(i).mid(first.size());
            }
        }
        return out;
    }
    case IdentifierStyle::snake:
        return words.join(u'_');
    case IdentifierStyle::kebab:
        return words.join(u'-');
    }
    return QString();
}

QString joinedLines(const QString &text)
{
    QStringList pieces;
    QString piece;
    // Ends the current line. Blank lines leave nothing after trimming and are dropped, so they add
    // no extra spaces: a, an empty line and b give "a b".
    const auto flush = [&] {
        const QString t = text::trimmedWhitespace(piece);
        if (!t.isEmpty())
            pieces.append(t);
        piece.clear();
    };
    for (char32_t c : QStringView(text).toUcs4()) {
        if (text::isNewline(c))
            flush();
        else
            piece += QString::fromUcs4(&c, 1);
    }
    // The last line may have no line break after it and is still waiting here.
    flush();
    return pieces.join(u' ');
}

QList<SmartAction> available(const ClipItem &item)
{
    QList<SmartAction> out;
    if (item.kind != ClipItem::Kind::text || !item.text.hasContent())
        return out;
    const QString &text = *item.text;
    if (!graphemes::atMost(text, kMaxText))
        return out;
    // Detection works on the trimmed text, but a transform sees whatever it is called with. That
    // is why the Base64 action trims again and the two epoch conversions trim inside.
    const QString trimmed = text::trimmedWhitespaceAndNewlines(text);

    const auto add = [&](const char *id, const char *title, const char *symbol,
                         std::function<std::optional<QString>(const QString &)> transform, bool isCode = false) {
        out.append(SmartAction{QString::fromUtf8(id), QString::fromUtf8(title), QString::fromUtf8(symbol),
                               std::move(transform), isCode});
    };
    // Adapts conversions that cannot fail, and so return a plain string, to the optional result an
    // action expects.
    const auto always = [](QString (*f)(const QString &)) {
        return [f](const QString &input) -> std::optional<QString> { return f(input); };
    };

    if (isJSON(trimmed)) {
        add("json.pretty", "Prettify JSON", "curlybraces", &prettyJSON, true);
        add("json.minify", "Minify JSON", "arrow.down.right.and.arrow.up.left", &minifyJSON);
    }
    if (trimmed.left(5).toLower() == u"curl ") {
        add("curl.swift", "cURL \u2192 Swift", "swift", &CurlConverter::swift, true);
        add("curl.python", "cURL \u2192 Python", "chevron.left.forwardslash.chevron.right", &CurlConverter::python,
            true);
        add("curl.js", "cURL \u2192 fetch()", "chevron.left.forwardslash.chevron.right", &CurlConverter::javascript,
            true);
    }
    // The two directions exclude each other: text that reads as an epoch value is not offered as a
    // date to convert back.
    const bool isEpoch = epochDate(trimmed).has_value();
    if (isEpoch)
        add("epoch.date", "Epoch \u2192 Date", "calendar.badge.clock", [](const QString &s) { return epochToDate(s); });
    if (!isEpoch && dateValue(trimmed))
        add("date.epoch", "Date \u2192 Epoch", "number", [](const QString &s) { return dateToEpoch(s); });

    if (const auto color = colortools::parse(trimmed)) {
        // Copied, and captured by value below, because the actions outlive this call.
        const RGBA c = *color;
        add("color.hex", "As HEX", "number", [c](const QString &) { return colortools::hex(c); });
        add("color.rgb", "As RGB", "paintpalette", [c](const QString &) { return colortools::rgbString(c); });
        add("color.hsl", "As HSL", "slider.horizontal.3", [c](const QString &) { return colortools::hslString(c); });
        add("color.swiftui", "As SwiftUI Color", "swift", [c](const QString &) {
            return QString::asprintf("Color(red: %.3f, green: %.3f, blue: %.3f)", c.r, c.g, c.b);
        });
    }

    // A web address never holds white space; skip the parser on text that does.
    const auto url = text::containsWhitespaceOrNewline(trimmed) ? std::nullopt : linktools::webURL(trimmed);
    if (url) {
        // The cleaned address is worked out once, here, and captured by the actions. Removing
        // tracking is offered only if it changes the address, while the Markdown link uses the
        // cleaned form either way.
        const QUrl cleaned = linkcleaner::clean(*url);
        const QString cleanedText = cleaned.toString(QUrl::FullyEncoded);
        if (cleaned != *url)
            add("link.clean", "Remove tracking", "wand.and.stars", [cleanedText](const QString &) { return cleanedText; });
        if (item.linkTitle) {
            const QString markdown = u'[' + *item.linkTitle + QStringLiteral("](") + cleanedText + u')';
            add("link.markdown", "Markdown link", "text.badge.plus", [markdown](const QString &) { return markdown; });
        }
    }

    if (base64Decoded(trimmed))
        add("b64.decode", "Base64 decode", "lock.open",
            [](const QString &s) { return base64Decoded(text::trimmedWhitespaceAndNewlines(s)); });
    // Offered only when each percent sign starts a valid escape, so 50% off gets no action. The
    // search for the sign spares other texts the decoding.
    if (trimmed.contains(u'%')) {
        const auto decoded = percentDecoded(trimmed);
        if (decoded && *decoded != trimmed)
            add("url.decode", "URL decode", "percent", &percentDecoded);
    }
    if (graphemes::atMost(text, kMaxEncode)) {
        add("b64.encode", "Base64 encode", "lock", always(&base64Encoded));
        add("url.encode", "URL encode", "link.badge.plus", always(&percentEncoded));
    }
    if (graphemes::atMost(text, kMaxCase)) {
        add("case.upper", "UPPERCASE", "textformat.size.larger", always(&uppercased));
        add("case.lower", "lowercase", "textformat.size.smaller", always(&lowercased));
        add("case.title", "Title Case", "textformat", always(&titleCased));
        // The identifier styles need a single line, judged on the trimmed text, so a line feed at
        // the end of a copied name does not matter.
        if (!trimmed.contains(u'\n') && graphemes::atMost(trimmed, kMaxIdentifier)) {
            const auto style = [](IdentifierStyle s) {
                return [s](const QString &input) -> std::optional<QString> { return identifier(input, s); };
            };
            add("case.camel", "camelCase", "textformat.alt", style(IdentifierStyle::camel));
            add("case.snake", "snake_case", "textformat.alt", style(IdentifierStyle::snake));
            add("case.kebab", "kebab-case", "textformat.alt", style(IdentifierStyle::kebab));
        }
    }
    // Looks at the untrimmed text, so a single line with a line feed at its end is offered this
    // too.
    if (text.contains(u'\n'))
        add("text.oneline", "Join lines", "text.append", always(&joinedLines));
    if (text.size() != trimmed.size()) // the trimmed text is a slice of the text
        add("text.trim", "Trim whitespace", "scissors", always(&text::trimmedWhitespaceAndNewlines));
    return out;
}

} // namespace mirvane::SmartActions
