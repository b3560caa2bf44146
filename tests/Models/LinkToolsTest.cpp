/*
 * Checks the link helpers on fixed inputs: trimming a host, turning typed text into a web address,
 * finding addresses in prose, sorting links into kinds and removing tracking parameters. Most
 * checks are pairs in which a _data slot fills a table and the slot of the same base name runs
 * once per row, fetching the columns by name and type. The other slots run once and compare fixed
 * lists or single calls. No slot leaves state for another, so each can run alone or in a different
 * order.
 */
#include "Models/LinkCleaner.h"
#include "Models/LinkKind.h"
#include "Models/LinkTools.h"
#include "TestSupport/TestMain.h"

#include <QTest>

using namespace mirvane;

// Lets the kind column of classify_data hold the enum and QFETCH read it back by type. The macro
// specialises a Qt template, so it stands at global scope with the qualified name.
Q_DECLARE_METATYPE(mirvane::LinkKind)

class LinkToolsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void strippingWWWDropsOneLowerCasePrefix_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("www") << u"www.example.com"_qs << u"example.com"_qs;
        QTest::newRow("only once") << u"www.www.example.com"_qs << u"www.example.com"_qs;
        // The match is case-sensitive, so a caller that wants capitals handled has to lower the
        // host first.
        QTest::newRow("capitals kept") << u"WWW.Example.com"_qs << u"WWW.Example.com"_qs;
        QTest::newRow("no dot") << u"wwwexample.com"_qs << u"wwwexample.com"_qs;
        // Here the prefix is the whole input, and the result is empty rather than the input
        // unchanged.
        QTest::newRow("exactly www.") << u"www."_qs << QString();
    }
    void strippingWWWDropsOneLowerCasePrefix()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(strippingWWW(input), expected);
    }

    void webURL_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // empty: nothing
        QTest::newRow("bare host with path") << u"example.com/a/b?c=1"_qs << u"https://example.com/a/b?c=1"_qs;
        QTest::newRow("surrounding blanks and newlines") << u"  \n example.org \r\n"_qs
                                                         << u"https://example.org"_qs;
        QTest::newRow("https kept") << u"https://example.com/x"_qs << u"https://example.com/x"_qs;
        QTest::newRow("http kept") << u"http://example.com"_qs << u"http://example.com"_qs;
        // The scheme comes out in lower case while the path keeps its capital P, since only the
        // scheme and host of an address ignore case.
        QTest::newRow("upper-case scheme") << u"HTTPS://example.com/Path"_qs << u"https://example.com/Path"_qs;
        // Dots are legal in a scheme, so URL syntax alone would allow example.com to be read as
        // one. The digits after the colon must be taken as a port, and https still goes in front.
        QTest::newRow("host with port") << u"example.com:8080/x"_qs << u"https://example.com:8080/x"_qs;
        QTest::newRow("space inside") << u"example.com/a b"_qs << QString();
        QTest::newRow("other scheme") << u"ftp://files.example.com/a"_qs << QString();
        // Putting https in front of this text would yield an address nobody wrote, so a scheme
        // separator further inside also means no result.
        QTest::newRow("scheme in the middle") << u"see:ftp://x.com"_qs << QString();
        QTest::newRow("mailto") << u"mailto:someone@example.com"_qs << QString();
        QTest::newRow("MAILTO") << u"MAILTO:someone@example.com"_qs << QString();
        QTest::newRow("dotless word") << u"hello"_qs << QString();
        // The host needs a dot. The port does not make up for it here, nor does the explicit
        // scheme in the next row.
        QTest::newRow("dotless host with port") << u"localhost:8080"_qs << QString();
        QTest::newRow("dotless with scheme") << u"http://intranet/x"_qs << QString();
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("blank") << u" \t\n"_qs << QString();
        // Ports end at 65535, so this text has the right shape but gives no address.
        QTest::newRow("bad port") << u"example.com:99999"_qs << QString();
    }
    void webURL()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const std::optional<QUrl> url = linktools::webURL(text);
        if (expected.isEmpty()) {
            // The message can be evaluated even when the check passes, so it must not dereference
            // an empty optional. On failure it shows the address that was wrongly produced.
            QVERIFY2(!url, qPrintable(url ? url->toString() : QString()));
        } else {
            // A failed QVERIFY leaves the slot, so the dereference below is reached only with a
            // value.
            QVERIFY(url);
            QCOMPARE(url->toString(), expected);
        }
    }

    void hostPreservingCaseTakesTheWrittenHost_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected"); // empty: nothing
        // QUrl lowers the host while parsing and would give docs.example.com; the capitals have to
        // come from the text itself.
        QTest::newRow("capitals") << u"https://Docs.Example.COM/x"_qs << u"Docs.Example.COM"_qs;
        QTest::newRow("user and port") << u"https://me:pw@Host.Example.com:8443/p"_qs << u"Host.Example.com"_qs;
        // The brackets are dropped, and the colons between them must not be mistaken for the start
        // of the port.
        QTest::newRow("ipv6") << u"http://[::1]:80/"_qs << u"::1"_qs;
        QTest::newRow("numeric host rewritten") << u"http://127.1/"_qs << u"127.0.0.1"_qs;
        QTest::newRow("file address") << u"file:///tmp/x"_qs << QString();
        QTest::newRow("does not parse") << u"http://exa mple.com"_qs << QString();
        QTest::newRow("relative") << u"just/a/path"_qs << QString();
    }
    void hostPreservingCaseTakesTheWrittenHost()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        const std::optional<QString> host = linktools::hostPreservingCase(url);
        // An empty optional and an optional holding an empty string both satisfy the rows that
        // expect nothing.
        QCOMPARE(host.value_or(QString()), expected);
    }

    void isPublicHost_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("isPublic");
        QTest::newRow("name") << u"example.com"_qs << true;
        QTest::newRow("10/8") << u"10.1.2.3"_qs << false;
        QTest::newRow("127/8") << u"127.0.0.1"_qs << false;
        QTest::newRow("0/8") << u"0.0.0.0"_qs << false;
        QTest::newRow("169.254") << u"169.254.1.1"_qs << false;
        QTest::newRow("169.253") << u"169.253.1.1"_qs << true;
        QTest::newRow("172.16") << u"172.16.0.1"_qs << false;
        QTest::newRow("172.31") << u"172.31.255.255"_qs << false;
        QTest::newRow("172.15") << u"172.15.0.1"_qs << true;
        QTest::newRow("172.32") << u"172.32.0.1"_qs << true;
        QTest::newRow("192.168") << u"192.168.1.1"_qs << false;
        QTest::newRow("other four numbers") << u"93.184.216.34"_qs << true;
        QTest::newRow("dotless") << u"intranet"_qs << false;
        QTest::newRow("loopback name in capitals") << u"LOCALHOST"_qs << false;
        QTest::newRow("mdns") << u"printer.local"_qs << false;
        // The suffix is compared without regard to case, as the loopback name above is.
        QTest::newRow("lan") << u"nas.LAN"_qs << false;
        QTest::newRow("internal") << u"db.corp.internal"_qs << false;
        // The address ranges apply to four numbers only. With three, the text is treated like a
        // name, and it has a dot, so it counts as public.
        QTest::newRow("three numbers are not judged") << u"127.0.1"_qs << true;
        QTest::newRow("numbers among labels") << u"10.0.0.1.example.com"_qs << false;
    }
    void isPublicHost()
    {
        QFETCH(QString, host);
        QFETCH(bool, isPublic);
        QCOMPARE(linktools::isPublicHost(host), isPublic);
    }

    void urlsFindsDistinctWebAddressesUpToTheLimit()
    {
        const QString text = u"Read https://a.example.com/1 and https://a.example.com/1 again, then "
                             "b.example.com/2, https://c.example.com, http://d.example.com/x?y=1, "
                             "https://e.example.com, https://f.example.com, https://g.example.com, "
                             "https://h.example.com."_qs;
        // A bare host gets http here, whereas webURL puts https in front. The commas after the
        // addresses are not part of them.
        const QStringList expected{u"https://a.example.com/1"_qs, u"http://b.example.com/2"_qs,
                                   u"https://c.example.com"_qs, u"http://d.example.com/x?y=1"_qs,
                                   u"https://e.example.com"_qs};
        // The repeated first address does not use up a place: five distinct ones are returned, a
        // to e, in text order.
        QCOMPARE(linktools::urls(text, 5), expected);
        // The text holds nine addresses, one of them a repeat, so a limit above that yields eight.
        QCOMPARE(linktools::urls(text, 100).size(), 8);
        QCOMPARE(linktools::urls(text, 100).last(), u"https://h.example.com"_qs);
    }

    void urlsSkipsMailAndOtherSchemes()
    {
        // The host part of a mail address must not be picked up as a bare web address.
        QCOMPARE(linktools::urls(u"Write to someone@example.com please"_qs, 5), QStringList());
        QCOMPARE(linktools::urls(u"ftp://files.example.com/a and mailto:x@example.com"_qs, 5), QStringList());
        QCOMPARE(linktools::urls(QString(), 5), QStringList());
    }

    void urlsKeepTheSpellingOfTheText()
    {
        // Scheme and host keep their capitals, unlike in webURL, and only the full stop that ends
        // the sentence is cut.
        QCOMPARE(linktools::urls(u"Go to HTTPS://Example.COM/Path."_qs, 5), QStringList{u"HTTPS://Example.COM/Path"_qs});
    }

    void linkKindTables()
    {
        QCOMPARE(linkkind::allCases(),
                 (QList<LinkKind>{LinkKind::video, LinkKind::social, LinkKind::code, LinkKind::reading,
                                  LinkKind::shopping, LinkKind::maps, LinkKind::other}));
        QCOMPARE(linkkind::title(LinkKind::video), u"Video"_qs);
        QCOMPARE(linkkind::symbol(LinkKind::social), u"bubble.left.and.bubble.right.fill"_qs);
        QCOMPARE(linkkind::symbol(LinkKind::other), u"globe"_qs);
        // A kind stored by its raw value must read back as the same kind, so raw values have to
        // stay distinct.
        for (LinkKind k : linkkind::allCases())
            QCOMPARE(linkkind::fromRawValue(linkkind::rawValue(k)), k);
        QCOMPARE(linkkind::rawValue(LinkKind::shopping), u"shopping"_qs);
        // The title is not accepted in place of the raw value.
        QVERIFY(!linkkind::fromRawValue(u"Video"_qs));
    }

    void classify_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<LinkKind>("kind");
        QTest::newRow("video") << u"https://www.youtube.com/watch?v=1"_qs << LinkKind::video;
        QTest::newRow("video subdomain") << u"https://m.youtube.com/watch"_qs << LinkKind::video;
        QTest::newRow("short video domain") << u"https://youtu.be/abc"_qs << LinkKind::video;
        // A listed domain matches as a whole or after a dot. Comparing only the ending would take
        // this host for youtube.com.
        QTest::newRow("only the same letters") << u"https://notyoutube.com/watch"_qs << LinkKind::other;
        QTest::newRow("capital host") << u"https://GitHub.com/x"_qs << LinkKind::code;
        QTest::newRow("maps subdomain") << u"https://maps.google.com/?q=x"_qs << LinkKind::maps;
        // For this host the path decides: /maps gives maps, while /search in the next row gives
        // other.
        QTest::newRow("search engine maps path") << u"https://www.google.com/maps/place/x"_qs << LinkKind::maps;
        QTest::newRow("search engine other path") << u"https://www.google.com/search?q=x"_qs << LinkKind::other;
        QTest::newRow("social") << u"https://old.reddit.com/r/x"_qs << LinkKind::social;
        QTest::newRow("shopping national") << u"https://www.amazon.co.uk/dp/1"_qs << LinkKind::shopping;
        QTest::newRow("reading list") << u"https://en.wikipedia.org/wiki/X"_qs << LinkKind::reading;
        QTest::newRow("docs after www") << u"https://www.docs.example.com/x"_qs << LinkKind::reading;
        QTest::newRow("blog host") << u"https://blog.example.com/"_qs << LinkKind::reading;
        QTest::newRow("Blog path in capitals") << u"https://example.com/Blog/post"_qs << LinkKind::reading;
        QTest::newRow("article path") << u"https://example.com/2024/article/1"_qs << LinkKind::reading;
        // The path ends in the letters blog, but no slash stands right before them, so the path
        // rule does not apply.
        QTest::newRow("letters without slash") << u"https://example.com/weblog"_qs << LinkKind::other;
        QTest::newRow("plain") << u"https://example.com/"_qs << LinkKind::other;
        QTest::newRow("no host") << u"file:///tmp/x"_qs << LinkKind::other;
    }
    void classify()
    {
        QFETCH(QString, url);
        QFETCH(LinkKind, kind);
        QCOMPARE(linkkind::classify(QUrl(url)), kind);
    }

    void cleanerTables()
    {
        // A name added to or dropped from the table fails here until the number is changed too.
        QCOMPARE(linkcleaner::trackingNames().size(), 32);
        QCOMPARE(linkcleaner::trackingPrefixes(),
                 (QStringList{u"utm_"_qs, u"pk_"_qs, u"mtm_"_qs, u"hsa_"_qs, u"oly_"_qs, u"_hs"_qs}));
        QCOMPARE(linkcleaner::shortenerHosts().size(), 20);
    }

    void clean_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("utm with fragment")
            << u"https://example.com/p?utm_source=news&id=7#top"_qs << u"https://example.com/p?id=7#top"_qs;
        QTest::newRow("only FBCLID") << u"https://example.com/p?FBCLID=abc"_qs << u"https://example.com/p"_qs;
        // When every parameter goes, the question mark goes with them, but the fragment is left in
        // place.
        QTest::newRow("only tracking, fragment stays")
            << u"https://example.com/?gclid=1&_ga=2#f"_qs << u"https://example.com/#f"_qs;
        // This name is removed only in this spelling, while FBCLID above goes in capitals too. The
        // next two rows keep the other spellings.
        QTest::newRow("trkCampaign removed") << u"https://e.com/?trkCampaign=x&a=1"_qs << u"https://e.com/?a=1"_qs;
        QTest::newRow("trkcampaign kept") << u"https://e.com/?trkcampaign=x&a=1"_qs
                                          << u"https://e.com/?trkcampaign=x&a=1"_qs;
        QTest::newRow("TRKCAMPAIGN kept") << u"https://e.com/?TRKCAMPAIGN=x"_qs << u"https://e.com/?TRKCAMPAIGN=x"_qs;
        QTest::newRow("prefix in capitals") << u"https://e.com/?UTM_Medium=x&q=1"_qs << u"https://e.com/?q=1"_qs;
        QTest::newRow("_hs prefix") << u"https://e.com/?_hsenc=x&q=1"_qs << u"https://e.com/?q=1"_qs;
        QTest::newRow("repeated names judged each time")
            << u"https://e.com/?q=1&utm_a=1&q=2&utm_a=2"_qs << u"https://e.com/?q=1&q=2"_qs;
        QTest::newRow("item without value") << u"https://e.com/?fbclid&flag"_qs << u"https://e.com/?flag"_qs;
        // %5F is an underscore: names are decoded before they are compared, though the query
        // itself is not rewritten.
        QTest::newRow("encoded name") << u"https://e.com/?utm%5Fsource=x&q=1"_qs << u"https://e.com/?q=1"_qs;
        // Only utm_term=t and one ampersand disappear. Decoding and re-encoding the rest could
        // alter the plus sign, turn %26 into a separator or lose the empty item.
        QTest::newRow("others kept byte for byte")
            << u"https://e.com/s?q=a+b%20c&x=%2F%26&utm_term=t&y=%E2%9C%93&&z="_qs
            << u"https://e.com/s?q=a+b%20c&x=%2F%26&y=%E2%9C%93&&z="_qs;
        QTest::newRow("nothing to remove") << u"https://e.com/s?q=1&r=2"_qs << u"https://e.com/s?q=1&r=2"_qs;
        QTest::newRow("no query") << u"https://e.com/s#utm_source=x"_qs << u"https://e.com/s#utm_source=x"_qs;
        // With nothing to remove, even the bare question mark stays.
        QTest::newRow("empty query") << u"https://e.com/s?"_qs << u"https://e.com/s?"_qs;
    }
    void clean()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(linkcleaner::clean(input), expected);
        const QUrl url(input);
        QCOMPARE(linkcleaner::clean(url), QUrl(expected));
    }

    void cleanReturnsTheVeryInputWhenNothingIsRemoved()
    {
        const QString text = QString::fromUtf8("https://e.com/s?q=1&r=2#x");
        // Equal data pointers show that the result shares the input's buffer. A rebuilt string
        // with the same characters would pass a plain comparison but fail here.
        QCOMPARE(linkcleaner::clean(text).constData(), text.constData());
        // A QUrl keeps its own spelling (the host as given to it), untouched.
        QUrl url;
        url.setUrl(u"https://e.com/s?q=%7e"_qs);
        QCOMPARE(linkcleaner::clean(url).toString(QUrl::FullyEncoded), url.toString(QUrl::FullyEncoded));
    }

    void isShortLink_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("isShort");
        QTest::newRow("shortener") << u"https://bit.ly/abc"_qs << true;
        QTest::newRow("www and capitals") << u"https://WWW.Bit.ly/abc"_qs << true;
        QTest::newRow("subdomain") << u"https://x.bit.ly/abc"_qs << false;
        QTest::newRow("ordinary") << u"https://example.com/abc"_qs << false;
        // In a mailto address bit.ly is part of the path, and the host is empty.
        QTest::newRow("no host") << u"mailto:a@bit.ly"_qs << false;
    }
    void isShortLink()
    {
        QFETCH(QString, url);
        QFETCH(bool, isShort);
        QCOMPARE(linkcleaner::isShortLink(QUrl(url)), isShort);
    }
};

// A Q_OBJECT class defined in a source file needs its moc output included below the full
// definition, or its meta-object symbols would be missing at link time.
MIRVANE_TEST_GUILESS_MAIN(LinkToolsTest)
#include "LinkToolsTest.moc"
