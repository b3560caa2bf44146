#include "Models/SecretDetector.h"

#include "Support/Graphemes.h"
#include "Support/Text.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringView>

#include <cmath>

namespace mirvane::secretdetector {
namespace {

// Every length limit below counts user-perceived characters.
constexpr qsizetype kMaxSecretLength = 8000;
constexpr qsizetype kMaxCodeMessageLength = 199;
constexpr qsizetype kMinRandomLength = 32;
constexpr qsizetype kMaxRandomLength = 512;
constexpr double kMinRandomEntropy = 4.2;

const QChar kBullet(0x2022);

// A pattern that must cover the whole text.
QRegularExpression whole(const QString &pattern)
{
    return text::regex(QRegularExpression::anchoredPattern(pattern));
}

bool fullMatch(const QRegularExpression &re, const QString &s)
{
    return re.match(s).hasMatch();
}

// The published formats of vendor API keys and tokens, in the order they
// are tried.
const QStringList &keyFormats()
{
    static const QStringList formats{
        QStringLiteral("sk-ant-[A-Za-z0-9_-]{20,}"),                   // AI model provider
        QStringLiteral("sk-(?:proj-)?[A-Za-z0-9_-]{20,}"),             // second AI model provider
        QStringLiteral("AKIA[A-Z0-9]{16}"),                            // cloud access key id
        QStringLiteral("ASIA[A-Z0-9]{16}"),                            // cloud temporary key id
        QStringLiteral("AIza[A-Za-z0-9_-]{35}"),                       // web services API key
        QStringLiteral("gh[pousr]_[A-Za-z0-9]{36,}"),                  // code hosting tokens
        QStringLiteral("github_pat_[A-Za-z0-9_]{50,}"),                // fine-grained token
        QStringLiteral("glpat-[A-Za-z0-9_-]{20,}"),                    // second code host
        QStringLiteral("xox[baprs]-[A-Za-z0-9-]{10,}"),                // team chat tokens
        QStringLiteral("(?:sk|pk|rk)_(?:live|test)_[A-Za-z0-9]{20,}"), // payments
        QStringLiteral("SG\\.[A-Za-z0-9_-]{20,}\\.[A-Za-z0-9_-]{20,}"), // e-mail delivery
        QStringLiteral("npm_[A-Za-z0-9]{36}"),                         // package registry
        QStringLiteral("hf_[A-Za-z0-9]{30,}"),                         // model hub
        QStringLiteral("AC[a-f0-9]{32}"),                              // telephony account id
        QStringLiteral("shpat_[a-fA-F0-9]{32}"),                       // shop admin token
    };
    return formats;
}

const QList<QRegularExpression> &keyPatterns()
{
    static const QList<QRegularExpression> patterns = [] {
        QList<QRegularExpression> list;
        for (const QString &format : keyFormats())
            list.append(whole(format));
        return list;
    }();
    return patterns;
}

// Every base64url-encoded token header begins with "eyJ" (the encoding of `{"`).
const QString kJsonWebTokenFormat =
    QStringLiteral("eyJ[A-Za-z0-9_-]{5,}\\.[A-Za-z0-9_-]{8,}\\.[A-Za-z0-9_-]{8,}");

const QRegularExpression &jsonWebToken()
{
    static const QRegularExpression re = whole(kJsonWebTokenFormat);
    return re;
}

// One of the formats as a whole word inside a longer text: neither side
// touches a letter, digit, "_" or "-", which every format's body is made of.
QRegularExpression asWord(const QString &format)
{
    return text::regex(QStringLiteral("(?<![A-Za-z0-9_-])(?:%1)(?![A-Za-z0-9_-])").arg(format));
}

// Only this much of a text is searched for a key inside it, so a copy of
// tens of megabytes costs one bounded, linear scan.
constexpr qsizetype kMaxScannedLength = 1024 * 1024;

std::optional<SecretKind> containedKey(const QString &text)
{
    static const QRegularExpression anyKey = asWord(keyFormats().join(u'|'));
    static const QRegularExpression token = asWord(kJsonWebTokenFormat);
    const QString scanned = text.size() > kMaxScannedLength ? text.left(kMaxScannedLength) : text;
    if (anyKey.match(scanned).hasMatch())
        return SecretKind::apiKey;
    if (token.match(scanned).hasMatch())
        return SecretKind::token;
    return std::nullopt;
}

// PEM boundaries (RFC 7468): any block opening, and a closing label that ends
// in PRIVATE KEY (plain, RSA, EC, ENCRYPTED, OPENSSH …).
const QString kPemBegin = QStringLiteral("-----BEGIN");
const QString kPemPrivateKeyEnd = QStringLiteral("PRIVATE KEY-----");
const QString kPrivateKeyMask = QStringLiteral("-----BEGIN PRIVATE KEY----- ") + QString(8, kBullet);

bool isPrivateKey(const QString &s)
{
    return s.contains(kPemBegin) && s.contains(kPemPrivateKeyEnd);
}

// True when the text has at most n user-perceived characters. Stops counting
// after n + 1, so a huge text costs no more than a short one.
bool atMostCharacters(const QString &s, qsizetype n)
{
    if (s.size() <= n) // never more characters than UTF-16 units
        return true;
    return graphemes::prefix(s, n).size() == s.size();
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

const QSet<QString> &messageApps()
{
    static const QSet<QString> apps{
        // The messaging and mail applications of the original table.
        QStringLiteral("com.apple.MobileSMS"),
        QStringLiteral("com.apple.mail"),
        QStringLiteral("com.apple.iChat"),
        QStringLiteral("net.whatsapp.WhatsApp"),
        QStringLiteral("ru.keepcoder.Telegram"),
        QStringLiteral("com.tinyspeck.slackmacgap"),
        // Their Linux desktop-entry ids: Telegram, Slack, WhatsApp clients,
        // mail clients, and the SMS bridges of KDE Connect and Chatty.
        QStringLiteral("org.telegram.desktop"),
        QStringLiteral("telegramdesktop"),
        QStringLiteral("slack"),
        QStringLiteral("com.slack.Slack"),
        QStringLiteral("whatsapp-for-linux"),
        QStringLiteral("com.github.eneshecan.WhatsAppForLinux"),
        QStringLiteral("org.mozilla.Thunderbird"),
        QStringLiteral("thunderbird"),
        QStringLiteral("org.gnome.Evolution"),
        QStringLiteral("org.gnome.Geary"),
        QStringLiteral("org.kde.kmail2"),
        QStringLiteral("org.kde.kdeconnect.sms"),
        QStringLiteral("sm.puri.Chatty"),
        // Other messengers that deliver sign-in codes on Linux.
        QStringLiteral("signal-desktop"),
        QStringLiteral("org.signal.Signal"),
        QStringLiteral("element-desktop"),
        QStringLiteral("im.riot.Riot"),
        QStringLiteral("org.gnome.Fractal"),
        QStringLiteral("discord"),
        QStringLiteral("com.discordapp.Discord"),
    };
    return apps;
}

namespace detail {

bool luhn(const QList<int> &digits)
{
    int sum = 0;
    bool doubled = false;
    for (auto it = digits.crbegin(); it != digits.crend(); ++it) {
        int d = *it;
        if (doubled) {
            d *= 2;
            if (d > 9)
                d -= 9;
        }
        sum += d;
        doubled = !doubled;
    }
    return sum % 10 == 0;
}

bool isCardNumber(const QString &trimmed)
{
    static const QRegularExpression shape = whole(QStringLiteral("[0-9][0-9 \\-]{11,22}[0-9]"));
    if (!fullMatch(shape, trimmed))
        return false;
    QList<int> digits;
    for (QChar c : trimmed) {
        if (isAsciiDigit(c))
            digits.append(c.unicode() - u'0');
    }
    return digits.size() >= 13 && digits.size() <= 19 && luhn(digits);
}

bool isOneTimeCode(const QString &trimmed, const std::optional<QString> &sourceBundleID)
{
    static const QRegularExpression bareCode = whole(QStringLiteral("\\d{4,8}"));
    // The keyword must start a word: "pin" in "shipping" or "code" in
    // "zipcode" is no keyword.
    static const QRegularExpression codeMessage = text::regex(
        QStringLiteral("\\b(code|otp|passcode|verification|security code|pin)\\D{0,24}\\b\\d{4,8}\\b"),
        QRegularExpression::CaseInsensitiveOption);
    if (fullMatch(bareCode, trimmed))
        return sourceBundleID && messageApps().contains(*sourceBundleID);
    if (!atMostCharacters(trimmed, kMaxCodeMessageLength))
        return false;
    return text::matches(codeMessage, trimmed);
}

double entropy(const QString &text)
{
    const QStringList characters = graphemes::split(text);
    if (characters.isEmpty())
        return 0;
    QHash<QString, int> counts;
    for (const QString &c : characters)
        ++counts[c];
    const double n = double(characters.size());
    double bits = 0;
    for (int c : std::as_const(counts)) {
        const double p = c / n;
        bits -= p * std::log2(p);
    }
    return bits;
}

bool looksLikeRandomSecret(const QString &trimmed)
{
    // Never fewer characters than UTF-16 units, so short texts end here.
    if (trimmed.size() < kMinRandomLength || !atMostCharacters(trimmed, kMaxRandomLength)
        || graphemes::count(trimmed) < kMinRandomLength)
        return false;
    if (trimmed.contains(QStringLiteral("://")) || trimmed.startsWith(u'/') || trimmed.contains(u'@'))
        return false;
    bool upper = false, lower = false, number = false;
    for (char32_t c : QStringView(trimmed).toUcs4()) {
        upper = upper || QChar::isUpper(c);
        lower = lower || QChar::isLower(c);
        number = number || QChar::isNumber(c);
    }
    return upper && lower && number && entropy(trimmed) >= kMinRandomEntropy;
}

} // namespace detail

std::optional<SecretKind> detect(const QString &text, const std::optional<QString> &sourceBundleID)
{
    const QString t = text::trimmedWhitespaceAndNewlines(text);
    if (t.isEmpty())
        return std::nullopt;
    // A text too long to be a secret as a whole may still carry a key.
    if (!atMostCharacters(t, kMaxSecretLength))
        return containedKey(t);
    if (isPrivateKey(t))
        return SecretKind::privateKey;
    const bool hasWhitespace = text::containsWhitespaceOrNewline(t);
    if (!hasWhitespace) {
        for (const QRegularExpression &re : keyPatterns()) {
            if (fullMatch(re, t))
                return SecretKind::apiKey;
        }
        if (fullMatch(jsonWebToken(), t))
            return SecretKind::token;
    }
    if (detail::isCardNumber(t))
        return SecretKind::cardNumber;
    if (detail::isOneTimeCode(t, sourceBundleID))
        return SecretKind::oneTimeCode;
    if (!hasWhitespace && detail::looksLikeRandomSecret(t))
        return SecretKind::token;
    // A key or token inside a longer text ("export KEY=…", "…?token=…").
    return containedKey(t);
}

QString mask(const QString &text, SecretKind kind)
{
    const QString t = text::trimmedWhitespaceAndNewlines(text);
    switch (kind) {
    case SecretKind::privateKey:
        return kPrivateKeyMask;
    case SecretKind::cardNumber: {
        QString digits;
        for (QChar c : t) {
            if (isAsciiDigit(c))
                digits.append(c);
        }
        QString out;
        for (int group = 0; group < 3; ++group)
            out += QString(4, kBullet) + u' ';
        return out + digits.right(4);
    }
    case SecretKind::oneTimeCode:
        return QString(6, kBullet);
    case SecretKind::apiKey:
    case SecretKind::token:
        if (atMostCharacters(t, 12))
            return QString(10, kBullet);
        return graphemes::prefix(t, 4) + QString(12, kBullet) + graphemes::suffix(t, 4);
    }
    return QString(10, kBullet);
}

} // namespace mirvane::secretdetector
