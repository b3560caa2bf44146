/*
 * Removes tracking parameters from web addresses by editing their text, and tells whether an
 * address belongs to a known link shortener. The query is split at "&", the decoded name of an
 * item is tested against a name set and a prefix list, and the items that stay are joined again in
 * their written encoding. The QUrl form of clean() writes the address out, passes it through the
 * text form and parses the result. Input that is invalid or has nothing to remove comes back
 * unchanged.
 */
#include "Models/LinkCleaner.h"

#include "Models/LinkTools.h"

#include <QByteArray>

namespace mirvane::linkcleaner {

const QSet<QString> &trackingNames()
{
    static const QSet<QString> names{
        u"fbclid"_qs,      u"gclid"_qs,     u"dclid"_qs,       u"gbraid"_qs,      u"wbraid"_qs,
        u"msclkid"_qs,     u"yclid"_qs,     u"twclid"_qs,      u"ttclid"_qs,      u"mc_cid"_qs,
        u"mc_eid"_qs,      u"igshid"_qs,    u"igsh"_qs,        u"ref_src"_qs,     u"ref_url"_qs,
        u"vero_id"_qs,     u"vero_conv"_qs, u"s_cid"_qs,       u"mkt_tok"_qs,     u"trk"_qs,
        u"trkCampaign"_qs, u"sc_campaign"_qs, u"sc_channel"_qs, u"_ga"_qs,        u"_gl"_qs,
        u"spm"_qs,         u"scid"_qs,      u"cmpid"_qs,       u"wickedid"_qs,    u"rb_clickid"_qs,
        u"ns_source"_qs,   u"ns_campaign"_qs,
    };
    return names;
}

const QStringList &trackingPrefixes()
{
    static const QStringList prefixes{u"utm_"_qs, u"pk_"_qs, u"mtm_"_qs, u"hsa_"_qs, u"oly_"_qs, u"_hs"_qs};
    return prefixes;
}

const QSet<QString> &shortenerHosts()
{
    static const QSet<QString> hosts{
        // General-purpose shorteners.
        u"bit.ly"_qs, u"tinyurl.com"_qs, u"goo.gl"_qs, u"ow.ly"_qs, u"is.gd"_qs, u"buff.ly"_qs,
        u"rebrand.ly"_qs, u"cutt.ly"_qs, u"shorturl.at"_qs, u"tiny.cc"_qs, u"rb.gy"_qs, u"t.ly"_qs,
        u"bit.do"_qs, u"v.gd"_qs,
        // Short domains of large sites.
        u"youtu.be"_qs, u"t.co"_qs, u"fb.me"_qs, u"lnkd.in"_qs, u"amzn.to"_qs, u"a.co"_qs,
    };
    return hosts;
}

bool isTrackingName(const QString &name)
{
    // The exact test comes first because the set holds one mixed-case name: "trkCampaign" is found
    // only in that spelling, since its lower-case form is not an entry.
    if (trackingNames().contains(name))
        return true;
    const QString lower = name.toLower();
    if (trackingNames().contains(lower))
        return true;
    for (const QString &prefix : trackingPrefixes()) {
        if (lower.startsWith(prefix))
            return true;
    }
    return false;
}

namespace {
// The decoded name of one encoded query item ("name=value" or "name").
QString itemName(QStringView item)
{
    // Only the first "=" ends the name, and percent escapes are decoded before matching, so
    // "utm%5Fsource=x" is recognised as utm_source.
    const qsizetype eq = item.indexOf(u'=');
    const QStringView encoded = eq < 0 ? item : item.first(eq);
    return QString::fromUtf8(QByteArray::fromPercentEncoding(encoded.toUtf8()));
}

// The query text without tracking items, or nothing when none was found.
std::optional<QString> cleanedQuery(QStringView query)
{
    QStringList kept;
    bool removed = false;
    // Empty items are kept by the split, so a doubled "&" survives the join.
    for (const QStringView item : query.split(u'&')) {
        if (isTrackingName(itemName(item)))
            removed = true;
        else
            kept.append(item.toString());
    }
    // No value means nothing was removed, while an empty string means every item was; clean()
    // drops the "?" only in the second case.
    if (!removed)
        return std::nullopt;
    return kept.join(u'&');
}
} // namespace

QString clean(const QString &urlText)
{
    if (!QUrl(urlText).isValid())
        return urlText;
    // The fragment is cut off first, so a "?" after "#" is not taken for the start of a query.
    const qsizetype hash = urlText.indexOf(u'#');
    const qsizetype queryEnd = hash < 0 ? urlText.size() : hash;
    const qsizetype question = QStringView(urlText).first(queryEnd).indexOf(u'?');
    if (question < 0 || question + 1 == queryEnd)
        return urlText; // no query items at all

    const std::optional<QString> query = cleanedQuery(QStringView(urlText).sliced(question + 1, queryEnd - question - 1));
    if (!query)
        return urlText;
    QString out = urlText.first(question);
    if (!query->isEmpty())
        out += u'?' + *query;
    out += QStringView(urlText).sliced(queryEnd);
    return out;
}

QUrl clean(const QUrl &url)
{
    if (!url.isValid() || !url.hasQuery())
        return url;
    const QString written = url.toString(QUrl::FullyEncoded);
    const QString cleaned = clean(written);
    // Handing back the original object avoids replacing it with a reparsed one when no item was
    // removed.
    if (cleaned == written)
        return url;
    const QUrl out(cleaned, QUrl::StrictMode);
    return out.isValid() ? out : url;
}

bool isShortLink(const QUrl &url)
{
    const QString host = url.host();
    if (host.isEmpty())
        return false;
    return shortenerHosts().contains(strippingWWW(host.toLower()));
}

} // namespace mirvane::linkcleaner
