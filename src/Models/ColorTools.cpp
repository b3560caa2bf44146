/*
 * Turns colour text into fractions from 0 to 1 and writes such colours back as hex, rgb or hsl
 * text. parse chooses a reader by the start or shape of the trimmed text. Hex digits go to
 * parseHex, while rgb and hsl texts are given brackets by wrapped if they have none, split by
 * components and scaled by parseRGB or parseHSL. A text that cannot be read comes back as an empty
 * optional, not as a default colour. The only lasting state is a number locale and a pattern, both
 * built on first use.
 */
#include "Models/ColorTools.h"

#include "Models/ContentClassifier.h"
#include "Support/Text.h"

#include <QList>
#include <QRegularExpression>
#include <QStringView>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace mirvane::colortools {
namespace detail {

// NaN fails both comparisons and would pass through unchanged, so the readers keep it out
// beforehand. Infinities end at 0 or 1.
double clamp(double x)
{
    if (x <= 0)
        return 0;
    if (x > 1)
        return 1;
    return x;
}

int byte(double x)
{
    return int(std::round(clamp(x) * 255.0)); // std::round takes halves away from zero
}

std::optional<double> readNumber(QStringView s)
{
    // The program runs in the user's locale, where strtod reads a decimal
    // comma; read through a fixed "C" locale instead. strtod_l is kept over
    // std::from_chars because it is the reader whose forms are wanted here:
    // a leading "+", "inf"/"infinity" and hexadecimal floats.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    // For an empty text strtod_l would leave the end pointer at the start, and the whole-text test
    // below would accept that as 0. A lone "%" arrives here as such an empty piece.
    if (s.isEmpty() || !cLocale)
        return std::nullopt;
    QByteArray ascii;
    ascii.reserve(s.size());
    for (QChar c : s) {
        // Only printable ASCII can be part of a number; strtod would also
        // skip leading blanks and tabs, which must make the piece unreadable.
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F)
            return std::nullopt;
        ascii.append(char(c.unicode()));
    }
    const char *begin = ascii.constData();
    char *end = nullptr;
    const double value = strtod_l(begin, &end, cLocale);
    // The reader stops at the first character it cannot use, so "12px" ends early and is refused.
    // An overflowing "1e999" comes back as infinity and is let through; the colour readers clamp
    // it or, for a hue, refuse it.
    if (end != begin + ascii.size() || std::isnan(value))
        return std::nullopt;
    return value;
}

namespace {
// Gives -1 for anything but a digit, so test the result before adding it to an unsigned value.
int hexDigit(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}
} // namespace

// Expects the digits without "#" or "0x". Short forms double each digit first: "f80" becomes
// "ff8800", which is 255, 136, 0.
std::optional<RGBA> parseHex(const QString &digits)
{
    QString s = digits;
    if (s.size() == 3 || s.size() == 4) {
        QString doubled;
        for (QChar c : s)
            doubled += QString(2, c);
        s = doubled;
    }
    if (s.size() != 6 && s.size() != 8)
        return std::nullopt;
    // An unsigned hexadecimal reader: "+" may lead; "-" only before zeros.
    QStringView body(s);
    bool negative = false;
    if (body.startsWith(u'+') || body.startsWith(u'-')) {
        negative = body.front() == u'-';
        body = body.mid(1);
    }
    if (body.isEmpty())
        return std::nullopt;
    // At most eight digits get here, so the value needs 32 bits and cannot overflow.
    quint64 value = 0;
    for (QChar c : body) {
        const int d = hexDigit(c);
        if (d < 0)
            return std::nullopt;
        value = value * 16 + quint64(d);
    }
    if (negative && value != 0)
        return std::nullopt;
    // For "ff8000" the shifts 16, 8 and 0 pick out 255, 128 and 0.
    auto channel = [value](int shift) { return double((value >> shift) & 0xFF) / 255.0; };
    if (s.size() == 6)
        return RGBA{channel(16), channel(8), channel(0), 1};
    // With eight digits the opacity is the lowest byte, which moves the three colours up by eight
    // bits.
    return RGBA{channel(24), channel(16), channel(8), channel(0)};
}

// Gives a text without brackets the shape components looks for: "rgb: 255, 128, 0" becomes
// "rgb(255, 128, 0)".
QString wrapped(const QString &t)
{
    qsizetype nameEnd = 0;
    while (nameEnd < t.size() && t.at(nameEnd).isLetter())
        ++nameEnd;
    qsizetype restStart = nameEnd;
    while (restStart < t.size()) {
        const char32_t c = t.at(restStart).unicode();
        if (c != U':' && !text::isWhitespaceOrNewline(c))
            break;
        ++restStart;
    }
    return t.left(nameEnd) + u'(' + t.mid(restStart) + u')';
}

// Reads what lies between the first "(" and the last ")". One unreadable piece refuses the whole
// list, but the number of pieces is left to the caller: "rgb()" gives an empty list.
std::optional<QList<Component>> components(const QString &t)
{
    const qsizetype open = t.indexOf(u'(');
    const qsizetype close = t.lastIndexOf(u')');
    if (open < 0 || close < 0 || open >= close)
        return std::nullopt;
    QList<Component> out;
    const QStringView inner = QStringView(t).mid(open + 1, close - open - 1);
    qsizetype start = 0;
    // The index runs one past the end so that the last piece is closed like the others.
    for (qsizetype i = 0; i <= inner.size(); ++i) {
        if (i < inner.size() && inner.at(i) != u',' && inner.at(i) != u' ' && inner.at(i) != u'/')
            continue;
        QStringView piece = inner.mid(start, i - start);
        start = i + 1;
        // Neighbouring separators leave empty pieces between them. Skipping these lets "255, 128,
        // 0 / 50%" read as four components.
        if (piece.isEmpty())
            continue;
        Component component;
        // The sign is only noted here: "50%" is stored as 50, because the scaling depends on which
        // component it is.
        if (piece.endsWith(u'%')) {
            component.isPercent = true;
            piece.chop(1);
        }
        // Matches lower case only; parse lower-cases the text beforehand.
        if (piece.endsWith(u"deg"))
            piece.chop(3);
        const std::optional<double> value = readNumber(piece);
        if (!value)
            return std::nullopt;
        component.value = *value;
        out.append(component);
    }
    return out;
}

} // namespace detail

namespace {

using detail::clamp;

// Fewer than four components means opaque. "50%" and "0.5" both give 0.5.
double opacity(const QList<Component> &c)
{
    if (c.size() < 4)
        return 1;
    return c.at(3).isPercent ? clamp(c.at(3).value / 100.0) : clamp(c.at(3).value);
}

std::optional<RGBA> parseRGB(const QString &t)
{
    const auto c = detail::components(t);
    if (!c || c->size() < 3)
        return std::nullopt;
    // Each channel is scaled by its own form, so percentages and plain numbers may be mixed: "50%"
    // gives 0.5 and "51" gives 0.2.
    auto channel = [](const Component &x) { return clamp(x.value / (x.isPercent ? 100.0 : 255.0)); };
    return RGBA{channel(c->at(0)), channel(c->at(1)), channel(c->at(2)), opacity(*c)};
}

std::optional<RGBA> parseHSL(const QString &t)
{
    const auto c = detail::components(t);
    if (!c || c->size() < 3)
        return std::nullopt;
    // An infinite hue has no angle; reading on would give a colour of NaNs.
    if (!std::isfinite(c->at(0).value))
        return std::nullopt;
    // fmod keeps the sign, so 390 becomes 30 but -30 stays negative and needs the full turn added
    // to reach 330.
    double h = std::fmod(c->at(0).value, 360.0);
    if (h < 0)
        h += 360.0;
    // Saturation and lightness are read as percentages with or without the sign.
    const double s = clamp(c->at(1).value / 100.0);
    const double l = clamp(c->at(2).value / 100.0);
    // For hsl(30, 100%, 50%) chroma is 1, hp 0.5, x 0.5 and m 0, so the first sector gives red 1,
    // green 0.5 and blue 0.
    const double chroma = (1.0 - std::fabs(2.0 * l - 1.0)) * s;
    const double hp = h / 60.0;
    const double x = chroma * (1.0 - std::fabs(std::fmod(hp, 2.0) - 1.0));
    const double m = l - chroma / 2.0;
    double r, g, b;
    if (hp >= 0 && hp < 1) {
        r = chroma, g = x, b = 0;
    } else if (hp >= 1 && hp < 2) {
        r = x, g = chroma, b = 0;
    } else if (hp >= 2 && hp < 3) {
        r = 0, g = chroma, b = x;
    } else if (hp >= 3 && hp < 4) {
        r = 0, g = x, b = chroma;
    } else if (hp >= 4 && hp < 5) {
        r = x, g = 0, b = chroma;
    } else {
        // This branch also takes hp of exactly 6, which a tiny negative hue reaches when adding
        // 360 rounds to 360. There x is 0, so the colour is the same as for hue 0.
        r = chroma, g = 0, b = x;
    }
    // Clamped so rounding in the sums never leaves the 0 to 1 range.
    return RGBA{clamp(r + m), clamp(g + m), clamp(b + m), opacity(*c)};
}

QString twoHexDigits(int v)
{
    return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper();
}

// A whole number for display: nearest integer, halves away from zero.
QString rounded(double v)
{
    return QString::number(qint64(std::round(v)));
}

} // namespace

std::optional<RGBA> parse(const QString &text)
{
    // The forms are told apart by their start before the whole text is
    // lower-cased, so a long text costs little.
    const QString trimmed = text::trimmedWhitespaceAndNewlines(text);
    const auto startsWith = [&](QStringView prefix) { return trimmed.left(prefix.size()).toLower() == prefix; };
    if (trimmed.startsWith(u'#'))
        return detail::parseHex(trimmed.mid(1).toLower());
    if (startsWith(u"0x"))
        return detail::parseHex(trimmed.mid(2).toLower());
    // This prefix covers "rgba" too; the opacity depends on a fourth component being there, not on
    // the name.
    if (startsWith(u"rgb")) {
        const QString t = trimmed.toLower();
        return parseRGB(t.contains(u'(') ? t : detail::wrapped(t));
    }
    if (startsWith(u"hsl")) {
        const QString t = trimmed.toLower();
        return parseHSL(t.contains(u'(') ? t : detail::wrapped(t));
    }
    static const QRegularExpression bareHex =
        text::regex(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{6}|[0-9a-f]{8}")));
    // Digits alone are enough, so "123456" is read as hex. The size test comes first and spares
    // long texts the lower-casing and the match.
    if ((trimmed.size() == 6 || trimmed.size() == 8) && bareHex.match(trimmed.toLower()).hasMatch())
        return detail::parseHex(trimmed.toLower());
    // Three numbers start with a digit; digits, blanks and commas have no case.
    if (trimmed.isEmpty() || !trimmed.front().isDigit())
        return std::nullopt;
    if (const auto triple = contentclassifier::numberTriple(trimmed)) {
        for (double v : *triple) {
            // The pattern in numberTriple admits no sign, so only the upper bound needs a test:
            // "300 0 0" is refused.
            if (v > 255)
                return std::nullopt;
        }
        return RGBA{(*triple)[0] / 255.0, (*triple)[1] / 255.0, (*triple)[2] / 255.0, 1};
    }
    return std::nullopt;
}

QString hex(const RGBA &color)
{
    QString out = u'#' + twoHexDigits(detail::byte(color.r)) + twoHexDigits(detail::byte(color.g))
        + twoHexDigits(detail::byte(color.b));
    // The opacity is tested before rounding, so 0.999 still adds a fourth pair, "FF".
    if (color.a < 1)
        out += twoHexDigits(detail::byte(color.a));
    return out;
}

QString rgbString(const RGBA &color)
{
    const QString channels = QStringLiteral("%1, %2, %3")
                                 .arg(detail::byte(color.r))
                                 .arg(detail::byte(color.g))
                                 .arg(detail::byte(color.b));
    if (color.a < 1) {
        // Two decimals the way printf writes them in the C locale.
        char buffer[64];
        // to_chars writes no terminating null, so the length has to come from result.ptr.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, color.a, std::chars_format::fixed, 2);
        const QString alpha = result.ec == std::errc() ? QString::fromLatin1(buffer, result.ptr - buffer)
                                                       : QStringLiteral("0.00");
        return QStringLiteral("rgba(") + channels + QStringLiteral(", ") + alpha + u')';
    }
    return QStringLiteral("rgb(") + channels + u')';
}

QString hslString(const RGBA &color)
{
    const double max = std::max({color.r, color.g, color.b});
    const double min = std::min({color.r, color.g, color.b});
    const double l = (max + min) / 2.0;
    const double d = max - min;
    double h = 0, s = 0;
    // A grey has no spread: hue and saturation stay 0 and the divisions by d are avoided. With a
    // spread, l lies strictly between 0 and 1, so the divisor for s is above 0.
    if (d > 0) {
        s = d / (1.0 - std::fabs(2.0 * l - 1.0));
        // The largest channel picks the third of the circle, and the other two give the offset in
        // it. For 1, 0.5, 0 that is 0.5, or 30 degrees; only the red case can turn negative and
        // need the full turn below.
        if (max == color.r)
            h = std::fmod((color.g - color.b) / d, 6.0);
        else if (max == color.g)
            h = (color.b - color.r) / d + 2.0;
        else
            h = (color.r - color.g) / d + 4.0;
        h *= 60.0;
        if (h < 0)
            h += 360.0;
    }
    return QStringLiteral("hsl(") + rounded(h) + QStringLiteral(", ") + rounded(s * 100.0) + QStringLiteral("%, ")
        + rounded(l * 100.0) + QStringLiteral("%)");
}

} // namespace mirvane::colortools
