#include "Models/LinkTools.h"

#include "Models/DataDetector.h"
#include "Support/Text.h"

#include <QSet>
#include <QStringView>

namespace mirvane {

QString strippingWWW(const QString &text)
{
    if (text.startsWith(u"www."))
        return text.sliced(4);
    return text;
}

namespace linktools {

namespace {
// Names that only ever mean this computer or the local network.
constexpr QStringView kLoopbackName = u"localhost";
constexpr QStringView kLocalSuffixes[] = {u".local", u".lan", u".internal"};
} // namespace

std::optional<QUrl> webURL(const QString &text)
{
    const QString trimmed = text::trimmedWhitespaceAndNewlines(text);
    if (trimmed.isEmpty() || text::containsWhitespaceOrNewline(trimmed))
        return std::nullopt;

    const QString lower = trimmed.toLower();
    QString candidate;
    if (lower.startsWith(u"http://") || lower.startsWith(u"https://")) {
        candidate = trimmed;
    } else {
        if (trimmed.contains(u"://") || lower.startsWith(u"mailto:"))
            return std::nullopt;
        candidate = QStringLiteral("https://") + trimmed;
    }

    const QUrl url(candidate, QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty() || !url.host().contains(u'.'))
        return std::nullopt;
    return url;
}

std::optional<QUrl> parsedURL(const QString &text)
{
    if (text.isEmpty() || text::containsWhitespaceOrNewline(text))
        return std::nullopt;
    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<QString> hostPreservingCase(const QString &urlText)
{
    const std::optional<QUrl> url = parsedURL(urlText);
    if (!url || url->host().isEmpty())
        return std::nullopt;
    const QString host = url->host();

    // The authority as written: after "scheme://", up to the path, query or
    // fragment; without user information and port.
    const qsizetype schemeEnd = urlText.indexOf(u"://");
    if (schemeEnd < 0)
        return host;
    QStringView authority = QStringView(urlText).sliced(schemeEnd + 3);
    for (qsizetype i = 0; i < authority.size(); ++i) {
        if (QStringView(u"/?#").contains(authority.at(i))) {
            authority = authority.first(i);
            break;
        }
    }
    if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0)
        authority = authority.sliced(at + 1);
    QStringView written = authority;
    if (written.startsWith(u'[')) {
        const qsizetype close = written.indexOf(u']');
        written = close > 0 ? written.sliced(1, close - 1) : written;
    } else if (const qsizetype colon = written.lastIndexOf(u':'); colon >= 0) {
        written = written.first(colon);
    }
    // Only the letter case may differ; anything the parser rewrote (an
    // internationalised or numeric host, escapes) is taken from the parser.
    if (written.compare(host, Qt::CaseInsensitive) == 0)
        return written.toString();
    return host;
}

bool isPublicHost(const QString &host)
{
    const QString h = host.toLower();
    if (!h.contains(u'.') || h == kLoopbackName)
        return false;
    for (const QStringView suffix : kLocalSuffixes) {
        if (h.endsWith(suffix))
            return false;
    }

    QList<qlonglong> numbers;
    for (const QStringView piece : QStringView(h).split(u'.', Qt::SkipEmptyParts)) {
        bool ok = false;
        const qlonglong n = piece.toLongLong(&ok, 10);
        if (ok)
            numbers.append(n);
    }
    if (numbers.size() == 4) {
        const qlonglong a = numbers.at(0);
        const qlonglong b = numbers.at(1);
        if (a == 0 || a == 10 || a == 127)
            return false;
        if (a == 169 && b == 254)
            return false;
        if (a == 172 && b >= 16 && b <= 31)
            return false;
        if (a == 192 && b == 168)
            return false;
    }
    return true;
}

QStringList urls(const QString &text, int limit)
{
    QStringList result;
    QSet<QString> seen;
    if (limit <= 0)
        return result;
    // Stops at the limit: a long text is not searched past its fifth link.
    datadetector::forEachLink(text, [&](const datadetector::Match &match) {
        if (!match.url.isValid())
            return true;
        const QString scheme = match.url.scheme().toLower();
        if (scheme != u"http" && scheme != u"https")
            return true;
        // The address as written, so its spelling survives; one written
        // without a scheme gets the one the finder gave it.
        QString address = text.sliced(match.start, match.length);
        if (!address.toLower().startsWith(scheme + u':'))
            address = match.url.scheme() + QStringLiteral("://") + address;
        if (!seen.contains(address)) {
            seen.insert(address);
            result.append(address);
        }
        return result.size() < limit;
    });
    return result;
}

} // namespace linktools
} // namespace mirvane
