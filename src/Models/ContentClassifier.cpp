#include "Models/ContentClassifier.h"

#include "Models/DataDetector.h"
#include "Support/Graphemes.h"
#include "Support/Text.h"

#include <QLocale>
#include <QStringList>
#include <QStringView>

#include <unicode/uchar.h>

#include <bit>

namespace mirvane::contentclassifier {
namespace {

using text::regex;

// Detector runs are bounded by the size of the text, in user-perceived characters.
constexpr qsizetype kMaxFullMatchCharacters = 3999;
constexpr qsizetype kMaxMostlyMatchCharacters = 159;

// True when the text has more than `limit` grapheme clusters. Only the first
// limit + 1 clusters are ever walked, so a huge text costs no more than a short one.
bool hasMoreCharactersThan(const QString &s, qsizetype limit)
{
    if (s.size() <= limit)
        return false; // a cluster is at least one UTF-16 unit
    return graphemes::prefix(s, limit).size() < s.size();
}

// A character is a number when its first code point has a Unicode numeric
// type (decimal digits, other digits such as "²", and numerals such as "Ⅻ" or "½").
bool isNumberCharacter(QStringView cluster)
{
    if (cluster.isEmpty())
        return false;
    const char32_t c = cluster.size() >= 2 && cluster.at(0).isHighSurrogate() && cluster.at(1).isLowSurrogate()
        ? QChar::surrogateToUcs4(cluster.at(0), cluster.at(1))
        : char32_t(cluster.at(0).unicode());
    return u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Number characters in the text, counting no further than `limit` + 1: the
// callers only ask whether the count is within a small range.
qsizetype countNumberCharacters(const QString &s, qsizetype limit)
{
    qsizetype n = 0;
    graphemes::forEach(s, [&](QStringView cluster) {
        if (isNumberCharacter(cluster))
            ++n;
        return n <= limit;
    });
    return n;
}

using Detector = QList<datadetector::Match> (*)(const QString &);

// A detector result covering the whole text.
bool fullMatch(Detector detector, const QString &s)
{
    if (!detector || hasMoreCharactersThan(s, kMaxFullMatchCharacters))
        return false;
    for (const datadetector::Match &m : detector(s)) {
        if (m.start == 0 && m.length == s.size())
            return true;
    }
    return false;
}

// The first detector result covering at least 70 % of the text (UTF-16 units).
bool isMostlyMatch(Detector detector, const QString &s)
{
    if (!detector || hasMoreCharactersThan(s, kMaxMostlyMatchCharacters))
        return false;
    const QList<datadetector::Match> found = detector(s);
    if (found.isEmpty())
        return false;
    return 10 * found.first().length >= 7 * s.size();
}

bool isColor(const QString &s, bool fromDesignApp)
{
    static const QRegularExpression cssColor = regex(QStringLiteral(
        "^(#([0-9a-fA-F]{3}|[0-9a-fA-F]{4}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})|rgba?\\([^)]*\\)|hsla?\\([^)]*\\))$"));
    static const QRegularExpression prefixedHex = regex(QStringLiteral("^0[xX]([0-9a-fA-F]{6}|[0-9a-fA-F]{8})$"));
    static const QRegularExpression bareHex = regex(QStringLiteral("^([0-9a-fA-F]{6}|[0-9a-fA-F]{8})$"));
    static const QRegularExpression modelWords = regex(QStringLiteral(
        "^(?i:rgba?|hsla?)[\\s:]+\\d{1,3}(\\.\\d+)?%?[\\s,]+\\d{1,3}(\\.\\d+)?%?[\\s,]+\\d{1,3}(\\.\\d+)?%?$"));

    if (text::matches(cssColor, s) || text::matches(prefixedHex, s))
        return true;
    if (text::matches(bareHex, s)) {
        if (fromDesignApp)
            return true;
        bool digit = false;
        bool letter = false;
        for (QChar c : s) {
            digit = digit || c.isDigit();
            letter = letter || c.isLetter();
        }
        return digit && letter;
    }
    if (text::matches(modelWords, s))
        return true;
    if (fromDesignApp) {
        if (const auto triple = numberTriple(s)) {
            for (double v : *triple) {
                if (v < 0 || v > 255)
                    return false;
            }
            return true;
        }
    }
    return false;
}

bool isEmail(const QString &s)
{
    static const QRegularExpression email =
        regex(QStringLiteral("^[A-Za-z0-9._%+\\-]+@[A-Za-z0-9.\\-]+\\.[A-Za-z]{2,}$"));
    return text::matches(email, s);
}

bool isPhone(const QString &s)
{
    // The detector never matches longer texts; counting their digits would
    // walk all of them for nothing.
    if (hasMoreCharactersThan(s, kMaxFullMatchCharacters))
        return false;
    const qsizetype numbers = countNumberCharacters(s, 15);
    if (numbers < 7 || numbers > 15)
        return false;
    return fullMatch(&datadetector::phoneNumbers, s);
}

bool looksLikeCode(const QString &s)
{
    static const QStringList tokens = {
        QStringLiteral("{"),        QStringLiteral("}"),       QStringLiteral(";"),
        QStringLiteral("=>"),       QStringLiteral("->"),      QStringLiteral("();"),
        QStringLiteral("</"),       QStringLiteral("/>"),      QStringLiteral("func "),
        QStringLiteral("def "),     QStringLiteral("class "),  QStringLiteral("import "),
        QStringLiteral("const "),   QStringLiteral("let "),    QStringLiteral("var "),
        QStringLiteral("return "),  QStringLiteral("public "), QStringLiteral("#include"),
        QStringLiteral("SELECT "),  QStringLiteral("console.log"), QStringLiteral("print("),
    };
    // How many different tokens occur, found in one pass that stops at two:
    // a search per token would read a long text twenty times.
    static const auto startsOfTokens = [] {
        std::array<quint32, 128> starts{};
        for (qsizetype t = 0; t < tokens.size(); ++t)
            starts[tokens.at(t).at(0).unicode()] |= quint32(1) << t;
        return starts;
    }();
    quint32 seen = 0;
    int found = 0;
    const QStringView text(s);
    for (qsizetype i = 0; i < text.size() && found < 2; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c >= 128)
            continue;
        for (quint32 candidates = startsOfTokens[c] & ~seen; candidates != 0; candidates &= candidates - 1) {
            const int t = std::countr_zero(candidates);
            if (text.sliced(i).startsWith(tokens.at(t))) {
                seen |= quint32(1) << t;
                ++found;
            }
        }
    }
    if (found >= 2)
        return true;
    if (found == 0)
        return false;
    // Two indented lines are enough; the walk stops there.
    int indented = 0;
    for (qsizetype start = 0; start < s.size() && indented < 2;) {
        qsizetype end = s.indexOf(u'\n', start);
        if (end < 0)
            end = s.size();
        const QStringView line = QStringView(s).mid(start, end - start);
        if (line.startsWith(u"  ") || line.startsWith(u'\t'))
            ++indented;
        start = end + 1;
    }
    return indented >= 2;
}

bool isNumeric(const QString &s)
{
    static const QRegularExpression numeric = regex(QStringLiteral("^[+\\-]?[\\d\\s.,()$€£%\\-]+$"));
    if (!text::matches(numeric, s))
        return false;
    bool found = false;
    graphemes::forEach(s, [&](QStringView cluster) {
        found = isNumberCharacter(cluster);
        return !found;
    });
    return found;
}

} // namespace

const QSet<QString> &designAppBundleIDs()
{
    static const QSet<QString> ids = {
        // Design, colour and code applications by their macOS identifiers.
        QStringLiteral("com.figma.Desktop"),
        QStringLiteral("com.bohemiancoding.sketch3"),
        QStringLiteral("com.adobe.Photoshop"),
        QStringLiteral("com.adobe.illustrator"),
        QStringLiteral("com.adobe.xd"),
        QStringLiteral("com.pixelmatorteam.pixelmator.x"),
        QStringLiteral("com.apple.DigitalColorMeter"),
        QStringLiteral("com.apple.dt.Xcode"),
        QStringLiteral("com.microsoft.VSCode"),
        QStringLiteral("com.panic.Nova"),
        QStringLiteral("com.sympli.colorslurp"),
        QStringLiteral("com.charcoaldesign.Pastel"),
        QStringLiteral("design.penpot"),
        QStringLiteral("com.framer.desktop"),
        QStringLiteral("com.linearity.vn"),
        // The same kinds of application by their Linux desktop-entry ids.
        QStringLiteral("org.gimp.GIMP"),
        QStringLiteral("gimp"),
        QStringLiteral("org.inkscape.Inkscape"),
        QStringLiteral("inkscape"),
        QStringLiteral("org.kde.krita"),
        QStringLiteral("krita"),
        QStringLiteral("penpot"),
        QStringLiteral("penpot-desktop"),
        QStringLiteral("figma-linux"),
        QStringLiteral("io.github.Figma_Linux.figma_linux"),
        QStringLiteral("code"),
        QStringLiteral("code-oss"),
        QStringLiteral("com.visualstudio.code"),
        QStringLiteral("codium"),
        QStringLiteral("com.vscodium.codium"),
        QStringLiteral("org.gnome.design.Palette"),
        QStringLiteral("com.github.finefindus.eyedropper"),
        QStringLiteral("nl.hjdskes.gcolor3"),
        QStringLiteral("org.kde.kcolorchooser"),
        QStringLiteral("gpick"),
        QStringLiteral("jetbrains-idea"),
        QStringLiteral("jetbrains-pycharm"),
        QStringLiteral("org.gnome.Builder"),
        QStringLiteral("dev.zed.Zed"),
    };
    return ids;
}

std::optional<std::array<double, 3>> numberTriple(const QString &trimmedText)
{
    static const QRegularExpression shape =
        regex(QStringLiteral("^\\d{1,3}(\\s*,\\s*|\\s+)\\d{1,3}(\\s*,\\s*|\\s+)\\d{1,3}$"));
    static const QRegularExpression separators = regex(QStringLiteral("[,\\s]+"));
    if (!text::matches(shape, trimmedText))
        return std::nullopt;
    std::array<double, 3> out{};
    int n = 0;
    const QLocale c = QLocale::c();
    for (const QString &piece : trimmedText.split(separators, Qt::SkipEmptyParts)) {
        bool ok = false;
        const double value = c.toDouble(piece, &ok); // digits of other scripts do not read
        if (!ok)
            continue;
        if (n == 3)
            return std::nullopt;
        out[size_t(n++)] = value;
    }
    if (n != 3)
        return std::nullopt;
    return out;
}

ClipCategory classify(const QString &text, const std::optional<QString> &sourceBundleID)
{
    const QString s = text::trimmedWhitespaceAndNewlines(text);
    if (s.isEmpty())
        return ClipCategory::text;
    const bool fromDesignApp = sourceBundleID && designAppBundleIDs().contains(*sourceBundleID);

    if (isColor(s, fromDesignApp))
        return ClipCategory::color;
    if (isEmail(s))
        return ClipCategory::email;
    if (fullMatch(&datadetector::links, s))
        return ClipCategory::link;
    if (isPhone(s))
        return ClipCategory::phone;
    if (looksLikeCode(s))
        return ClipCategory::code;
    if (isMostlyMatch(&datadetector::addresses, s))
        return ClipCategory::address;
    if (fullMatch(&datadetector::dates, s))
        return ClipCategory::date;
    if (isNumeric(s))
        return ClipCategory::number;
    return ClipCategory::text;
}

} // namespace mirvane::contentclassifier
