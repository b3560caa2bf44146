// The link finder of the data-detector layer: web addresses with or without a
// scheme, bare host names with a known top-level domain, and e-mail addresses.
//
// Written by hand because no packaged library finds links in running text the
// way users expect (bare "example.com/path", brackets and sentence punctuation
// around a link). The public suffix list (libpsl) decides which top-level
// domains count for addresses written without a scheme.

#include "Models/DataDetector.h"

#include "Support/Text.h"

#include <QRegularExpression>

#include <libpsl.h>

#include <memory>

namespace mirvane::datadetector {

namespace {

// Letters, marks and digits of a host label (internationalised names included).
#define MV_LABEL_CHAR "[\\p{L}\\p{M}\\p{N}]"
// Every run is bounded (labels to 63 characters, schemes to 32, local parts of
// e-mail addresses to 64), so a long word costs one short scan per start.
#define MV_HOST "(?:" MV_LABEL_CHAR "[\\p{L}\\p{M}\\p{N}\\-]{0,62}+\\.)+" MV_LABEL_CHAR "[\\p{L}\\p{M}\\p{N}\\-]{0,62}+"
// What may follow a host inside an address: anything but blanks, quotes,
// angle brackets and control characters.
#define MV_TAIL "[^\\s<>\"`\\p{Pi}\\p{Pf}\\p{Cc}]"

const QRegularExpression &candidatePattern()
{
    static const QRegularExpression re = text::regex(QStringLiteral(
        // Not inside a word, a host, a path or an e-mail address.
        "(?<![\\p{L}\\p{M}\\p{N}_@.\\-/])"
        "(?:"
        "(?<scheme>[A-Za-z][A-Za-z0-9+.\\-]{0,31}+://)" MV_TAIL "+"
        "|(?<mailto>(?i:mailto):)" MV_TAIL "+"
        "|(?<email>[\\p{L}\\p{M}\\p{N}._%+\\-]{1,64}+@" MV_HOST ")(?![\\p{L}\\p{M}\\p{N}_@])"
        "|(?<host>" MV_HOST ")(?::\\d{1,5})?(?:[/?#]" MV_TAIL "*)?(?![\\p{L}\\p{M}\\p{N}_@])"
        ")"));
    return re;
}

#undef MV_LABEL_CHAR
#undef MV_HOST
#undef MV_TAIL

struct PslDeleter {
    void operator()(psl_ctx_t *ctx) const { psl_free(ctx); }
};

const psl_ctx_t *suffixList()
{
    // The newer of the built-in list and the system's copy; loaded once.
    static const std::unique_ptr<psl_ctx_t, PslDeleter> ctx(psl_latest(nullptr));
    return ctx ? ctx.get() : psl_builtin();
}

bool isKnownTopLevelDomain(const QString &label)
{
    const QString lower = label.toLower();
    const bool punycode = lower.startsWith(u"xn--") && lower.size() > 4;
    if (!punycode) {
        if (lower.size() < 2)
            return false;
        for (const QChar c : lower) {
            if (!c.isLetter() && !c.isMark())
                return false;
        }
    }
    const psl_ctx_t *psl = suffixList();
    if (!psl) // No list at all: any alphabetic top-level domain will do.
        return true;
    return psl_is_public_suffix2(psl, lower.toUtf8().constData(), PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE) != 0;
}

// A host name written without a scheme: dot-separated labels that neither
// begin nor end with a hyphen, ending in a known top-level domain.
bool isPlausibleHost(QStringView host)
{
    const QList<QStringView> labels = host.split(u'.');
    if (labels.size() < 2)
        return false;
    for (const QStringView label : labels) {
        if (label.isEmpty() || label.size() > 63 || label.startsWith(u'-') || label.endsWith(u'-'))
            return false;
    }
    return isKnownTopLevelDomain(labels.last().toString());
}

bool isClosingBracket(QChar c, QChar *opening)
{
    switch (c.unicode()) {
    case u')':
        *opening = u'(';
        return true;
    case u']':
        *opening = u'[';
        return true;
    case u'}':
        *opening = u'{';
        return true;
    default:
        return false;
    }
}

// Sentence punctuation after an address is not part of it, nor is a closing
// bracket that does not close one opened inside the address.
qsizetype trimmedEnd(QStringView candidate)
{
    qsizetype end = candidate.size();
    while (end > 0) {
        const QChar last = candidate.at(end - 1);
        QChar opening;
        if (QStringView(u".,;:!?'*。、，").contains(last)) {
            --end;
        } else if (isClosingBracket(last, &opening)) {
            const QStringView body = candidate.first(end);
            if (body.count(last) > body.count(opening))
                --end;
            else
                break;
        } else {
            break;
        }
    }
    return end;
}

// The host part of an address written without a scheme.
QStringView bareHost(QStringView candidate)
{
    qsizetype end = 0;
    while (end < candidate.size() && !QStringView(u":/?#").contains(candidate.at(end)))
        ++end;
    return candidate.first(end);
}

std::optional<QUrl> urlForMatch(const QRegularExpressionMatch &m, QStringView candidate)
{
    if (m.capturedLength(u"scheme") > 0) {
        const QUrl url(candidate.toString(), QUrl::TolerantMode);
        if (!url.isValid() || url.host().isEmpty())
            return std::nullopt;
        return url;
    }
    if (m.capturedLength(u"mailto") > 0) {
        const QStringView address = candidate.sliced(m.capturedLength(u"mailto"));
        const qsizetype at = address.indexOf(u'@');
        if (at <= 0 || !isPlausibleHost(bareHost(address.sliced(at + 1))))
            return std::nullopt;
        const QUrl url(QStringLiteral("mailto:") + address, QUrl::TolerantMode);
        return url.isValid() ? std::optional(url) : std::nullopt;
    }
    if (m.capturedLength(u"email") > 0) {
        const qsizetype at = candidate.lastIndexOf(u'@');
        if (at <= 0 || !isPlausibleHost(candidate.sliced(at + 1)))
            return std::nullopt;
        const QUrl url(QStringLiteral("mailto:") + candidate, QUrl::TolerantMode);
        return url.isValid() ? std::optional(url) : std::nullopt;
    }
    if (!isPlausibleHost(bareHost(candidate)))
        return std::nullopt;
    const QUrl url(QStringLiteral("http://") + candidate, QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace

QList<Match> links(const QString &text)
{
    QList<Match> out;
    forEachLink(text, [&out](const Match &match) {
        out.append(match);
        return true;
    });
    return out;
}

void forEachLink(const QString &text, const std::function<bool(const Match &)> &visit)
{
    QRegularExpressionMatchIterator it = candidatePattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        QStringView candidate = QStringView(text).sliced(m.capturedStart(), m.capturedLength());
        // An e-mail address ends at its host; everything else may carry a path.
        if (m.capturedLength(u"email") == 0)
            candidate = candidate.first(trimmedEnd(candidate));
        if (candidate.isEmpty())
            continue;
        if (const std::optional<QUrl> url = urlForMatch(m, candidate)) {
            if (!visit(Match{m.capturedStart(), candidate.size(), *url}))
                return;
        }
    }
}

} // namespace mirvane::datadetector
