/*
 * Sorts a web address into a kind of site by its host and, for a few cases, its path, and supplies
 * the texts that go with each kind. The texts come from one table with a row per kind. classify()
 * normalises the host, tries the host lists in a fixed order, and falls back to general hints for
 * reading pages before settling on other. The first match decides, so the order of the tests is
 * part of the result.
 */
#include "Models/LinkKind.h"

#include "Models/LinkTools.h"
#include "Support/EnumTable.h"

#include <QStringView>

namespace mirvane::linkkind {

namespace {
struct Row {
    LinkKind value;
    const char16_t *raw;
    const char16_t *title;
    const char16_t *symbol;
};

// Rows follow the declaration order of LinkKind, because allCases() is built from this table and
// promises that order. A new kind needs a row here, as the title, symbol and raw value are all
// read from it.
constexpr Row kRows[] = {
    {LinkKind::video, u"video", u"Video", u"play.rectangle.fill"},
    {LinkKind::social, u"social", u"Social", u"bubble.left.and.bubble.right.fill"},
    {LinkKind::code, u"code", u"Code", u"chevron.left.forwardslash.chevron.right"},
    {LinkKind::reading, u"reading", u"Reading", u"book.fill"},
    {LinkKind::shopping, u"shopping", u"Shopping", u"bag.fill"},
    {LinkKind::maps, u"maps", u"Maps", u"map.fill"},
    {LinkKind::other, u"other", u"Other", u"globe"},
};

const Row &row(LinkKind k)
{
    return enumtable::row(kRows, k);
}

// Registrable domains (or one section's full host) per kind; any subdomain of
// an entry matches as well.
constexpr const char16_t *kMapsHosts[] = {
    u"maps.google.com", u"maps.apple.com", u"openstreetmap.org", u"waze.com",
};

constexpr const char16_t *kVideoHosts[] = {
    u"youtube.com", u"youtu.be", u"vimeo.com", u"twitch.tv",
    u"dailymotion.com", u"netflix.com", u"loom.com", u"bilibili.com",
};

constexpr const char16_t *kSocialHosts[] = {
    u"twitter.com", u"x.com", u"facebook.com", u"instagram.com", u"linkedin.com", u"reddit.com",
    u"tiktok.com", u"threads.net", u"pinterest.com", u"tumblr.com", u"quora.com", u"discord.com",
    u"discord.gg", u"t.me", u"whatsapp.com", u"mastodon.social", u"bsky.app",
};

constexpr const char16_t *kCodeHosts[] = {
    u"github.com", u"gitlab.com", u"bitbucket.org", u"stackoverflow.com", u"stackexchange.com",
    u"npmjs.com", u"pypi.org", u"crates.io", u"developer.mozilla.org", u"developer.apple.com",
    u"codepen.io", u"jsfiddle.net", u"codesandbox.io", u"huggingface.co", u"vercel.app",
    u"netlify.app", u"github.io", u"readthedocs.io",
};

constexpr const char16_t *kShoppingHosts[] = {
    u"amazon.com", u"amazon.co.uk", u"amazon.de", u"amazon.fr", u"amazon.co.jp",
    u"ebay.com", u"etsy.com", u"aliexpress.com", u"walmart.com", u"target.com",
    u"bestbuy.com", u"ikea.com", u"shopify.com", u"gumroad.com", u"temu.com",
};

constexpr const char16_t *kReadingHosts[] = {
    u"wikipedia.org", u"medium.com", u"substack.com", u"nytimes.com", u"theguardian.com",
    u"washingtonpost.com", u"reuters.com", u"apnews.com", u"bbc.com", u"notion.site",
    u"docs.google.com", u"arxiv.org", u"news.ycombinator.com", u"theverge.com", u"wired.com",
    u"arstechnica.com", u"techcrunch.com",
};

// Adding or removing a host means changing this total too, or the build stops: 4 + 8 + 17 + 18 +
// 15 + 17 = 79.
static_assert(std::size(kMapsHosts) + std::size(kVideoHosts) + std::size(kSocialHosts) + std::size(kCodeHosts)
                      + std::size(kShoppingHosts) + std::size(kReadingHosts)
                  == 79,
              "the classifier's host lists hold 79 entries");

// A search engine whose "/maps" pages count as maps.
constexpr QStringView kMapSearchDomain = u"google.com";

// True when the host equals an entry or is a subdomain of one. Entries must be lower case, since
// the comparison is case-sensitive and classify() passes a lower-cased host.
template <std::size_t N>
bool listMatches(const QString &host, const char16_t *const (&entries)[N])
{
    for (const char16_t *entry : entries) {
        const QStringView e(entry);
        if (host == e)
            return true;
        // The character before the suffix must be a dot: "m.x.com" matches "x.com", but
        // "netflix.com" does not, because the character at index 5 is "i". The size test comes
        // first so that this index cannot be negative.
        if (host.size() > e.size() && host.endsWith(e) && host.at(host.size() - e.size() - 1) == u'.')
            return true;
    }
    return false;
}
} // namespace

const QList<LinkKind> &allCases()
{
    static const QList<LinkKind> cases = enumtable::allCases(kRows);
    return cases;
}

QString rawValue(LinkKind k)
{
    return QString::fromUtf16(row(k).raw);
}

std::optional<LinkKind> fromRawValue(const QString &value)
{
    return enumtable::fromRaw(kRows, value);
}

QString title(LinkKind k)
{
    return QString::fromUtf16(row(k).title);
}

QString symbol(LinkKind k)
{
    return QString::fromUtf16(row(k).symbol);
}

LinkKind classify(const QUrl &url)
{
    const QString host = strippingWWW(url.host().toLower());
    const QString path = url.path().toLower();

    if (listMatches(host, kMapsHosts))
        return LinkKind::maps;
    // Equality rather than listMatches() keeps subdomains of the search domain out of this rule;
    // "docs.google.com" goes on to the reading list.
    if (host == kMapSearchDomain && path.startsWith(u"/maps"))
        return LinkKind::maps;
    if (listMatches(host, kVideoHosts))
        return LinkKind::video;
    if (listMatches(host, kSocialHosts))
        return LinkKind::social;
    if (listMatches(host, kCodeHosts))
        return LinkKind::code;
    if (listMatches(host, kShoppingHosts))
        return LinkKind::shopping;
    if (listMatches(host, kReadingHosts))
        return LinkKind::reading;
    // These hints come after all the lists so that a known host wins: "blog.github.io" is code,
    // while "blog.example.org" is reading. The path hints match at any depth, so "/company/blog/1"
    // counts as well.
    if (host.startsWith(u"docs.") || host.startsWith(u"blog.") || host.startsWith(u"news.")
        || path.contains(u"/blog") || path.contains(u"/article"))
        return LinkKind::reading;
    // An address without a host matches no list and also ends here, unless its path carries one of
    // the reading hints.
    return LinkKind::other;
}

} // namespace mirvane::linkkind
