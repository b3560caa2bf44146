/*
 * Pins down the JSON form of a clip and the values derived from its fields. Clips are built by
 * makeClip() and fullTextClip(), written to JSON and read back, while the rejection tests start
 * from one valid element, kMinimal, and spoil a single member at a time. The remaining tests set
 * fields directly and check the category, link, source, file and secret accessors. Several of
 * these change the same clip step by step, so the order of their lines matters.
 */
#include "Models/ClipItem.h"
#include "Support/Uuid.h"
#include "TestSupport/TestMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace mirvane;

// Lets a whole clip be a data column, so that QFETCH can hand it to the round-trip test.
Q_DECLARE_METATYPE(mirvane::ClipItem)

namespace {

// Sets only what every clip needs and leaves the optional fields unset. The id is dereferenced
// without a check, so it must be a valid hyphenated UUID.
ClipItem makeClip(ClipItem::Kind kind, const QString &id)
{
    ClipItem c;
    c.id = *uuid::fromText(id);
    c.kind = kind;
    // Near 726 million, neighbouring doubles lie about 0.00000012 apart, so this value uses the
    // full precision of a double and shows up a writer that prints too few digits.
    c.createdAt = 726'000'000.123456789;
    c.contentHash = QString(64, u'a');
    return c;
}

// Every optional field of a text clip set, with text a user could copy:
// emoji sequences and combining marks.
ClipItem fullTextClip()
{
    ClipItem c = makeClip(ClipItem::Kind::text, u"6F9619FF-8B86-D011-B42D-00C04FC964FF"_qs);
    c.text = u"Gr\u00FC\u00DFe e\u0301 👨‍👩‍👧 🇩🇪 https://example.com"_qs;
    c.sourceApp = u"Firefox"_qs;
    c.sourceBundleID = u"firefox"_qs;
    c.sourceURL = u"https://www.Example.com/page"_qs;
    c.category = ClipCategory::text;
    c.isPinned = true;
    c.linkTitle = u"A title"_qs;
    c.linkImageFileName = u"6F9619FF-8B86-D011-B42D-00C04FC964FF-page.jpg"_qs;
    c.linkStatus = LinkStatus::ready;
    c.resolvedURL = u"https://example.com/long"_qs;
    c.note = u"remember ✍🏽"_qs;
    c.tags = QStringList{u"work"_qs, u"ünïcode"_qs};
    c.secretKind = SecretKind::oneTimeCode;
    c.expiresAt = 726'000'600.5;
    c.richFileName = u"6F9619FF-8B86-D011-B42D-00C04FC964FF.rich"_qs;
    // The clip number is 2^53 + 1, which no double can hold. Passing it through a double would
    // turn the final 993 into 992, so the round trip also proves that whole numbers stay integers.
    c.shared = SharedInfo{9'007'199'254'740'993LL, u"Ana"_qs, {1, 2, 40}, true, false};
    c.editedAt = 726'000'100.000001;
    return c;
}

// Malformed JSON is a mistake in the test itself, so it aborts the run instead of failing one row.
// Only an object at the top level is returned; any other valid JSON would give an empty object.
QJsonObject parse(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad JSON in test: %s", qPrintable(error.errorString()));
    return doc.object();
}

// A minimal valid element, as text, to edit for the invalid cases.
const char *kMinimal = R"({"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","kind":"text","createdAt":1.5,)"
                       R"("contentHash":"ab","isPinned":false})";

} // namespace

class ClipItemTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One row for each kind, plus a text clip with nothing optional but its text. Together they
    // cover set, unset and empty fields.
    void everyKindRoundTrips_data()
    {
        QTest::addColumn<ClipItem>("clip");
        QTest::newRow("text, every field") << fullTextClip();

        ClipItem bare = makeClip(ClipItem::Kind::text, u"00000000-0000-0000-0000-000000000001"_qs);
        bare.text = QString(); // present but empty stays present
        QTest::newRow("text, nothing optional") << bare;

        ClipItem image = makeClip(ClipItem::Kind::image, u"A1B2C3D4-0000-4000-8000-0123456789AB"_qs);
        image.imageFileName = u"A1B2C3D4-0000-4000-8000-0123456789AB.png"_qs;
        image.category = ClipCategory::image;
        // Set but empty, whereas the bare clip above has no tags at all; both forms have to
        // survive.
        image.tags = QStringList();
        image.shared = SharedInfo{1, u"Bo"_qs, {}, false, true};
        QTest::newRow("image") << image;

        ClipItem file = makeClip(ClipItem::Kind::file, u"FFFFFFFF-FFFF-4FFF-BFFF-FFFFFFFFFFFF"_qs);
        file.text = u"a.txt, b c.pdf"_qs;
        file.filePaths = QStringList{u"/home/u/a.txt"_qs, u"/home/u/b c.pdf"_qs};
        file.category = ClipCategory::file;
        // A time before the reference date is negative and must keep its sign and fraction.
        file.createdAt = -0.25;
        QTest::newRow("file") << file;
    }
    void everyKindRoundTrips()
    {
        QFETCH(ClipItem, clip);
        // Goes through actual bytes rather than handing the object straight back, so number
        // formatting and the UTF-8 encoding of emoji and combining marks are tested too.
        const QByteArray bytes = QJsonDocument(clip.toJson()).toJson(QJsonDocument::Compact);
        const std::optional<ClipItem> back = ClipItem::fromJson(parse(bytes));
        QVERIFY(back);
        QVERIFY(*back == clip);
        // These two run only after the clips compared equal, so they guard against an equality
        // operator that overlooks the time or the text.
        QCOMPARE(back->createdAt, clip.createdAt);
        QCOMPARE(back->text, clip.text);
        // Unset fields must be left out, not written as null. The search covers the whole output,
        // so no row may contain the word "null" in its own text.
        QVERIFY(!bytes.contains("null"));
    }

    // Fixes the key names that stored clips depend on: a renamed, missing or additional key fails
    // here even if reading and writing still agree with each other.
    void writesExactlyTheListedKeys()
    {
        const QJsonObject full = fullTextClip().toJson();
        QStringList keys = full.keys();
        keys.sort();
        // These are the 21 keys of the full text clip. It sets no imageFileName or filePaths, so
        // those two must be absent. A field newly set in fullTextClip() needs its key here. Both
        // lists are sorted, so the order of writing does not matter.
        QStringList expected{u"id"_qs, u"kind"_qs, u"createdAt"_qs, u"contentHash"_qs, u"text"_qs,
                             u"sourceApp"_qs, u"sourceBundleID"_qs, u"sourceURL"_qs, u"category"_qs,
                             u"isPinned"_qs, u"linkTitle"_qs, u"linkImageFileName"_qs, u"linkStatus"_qs,
                             u"resolvedURL"_qs, u"note"_qs, u"tags"_qs, u"secretKind"_qs, u"expiresAt"_qs,
                             u"richFileName"_qs, u"shared"_qs, u"editedAt"_qs};
        expected.sort();
        QCOMPARE(keys, expected);
        QCOMPARE(full.value(u"id").toString(), u"6F9619FF-8B86-D011-B42D-00C04FC964FF"_qs);
        QCOMPARE(full.value(u"kind").toString(), u"text"_qs);
        QCOMPARE(full.value(u"linkStatus").toString(), u"ready"_qs);
        QCOMPARE(full.value(u"secretKind").toString(), u"oneTimeCode"_qs);
        QCOMPARE(full.value(u"shared").toObject().keys().size(), 5);

        // With nothing optional set, exactly the five required keys remain. isPinned is among them
        // although makeClip() never sets it, because the reader rejects an element without it.
        const QJsonObject minimal = makeClip(ClipItem::Kind::image, u"00000000-0000-0000-0000-000000000002"_qs).toJson();
        QStringList minimalKeys = minimal.keys();
        minimalKeys.sort();
        QCOMPARE(minimalKeys, (QStringList{u"contentHash"_qs, u"createdAt"_qs, u"id"_qs, u"isPinned"_qs, u"kind"_qs}));
    }

    // Shows what the reader tolerates: null for an optional field counts as absent, an unknown key
    // such as "color" is ignored, a whole number is accepted as a time, and a lower-case id is
    // read and then written in capitals.
    void readsLenientlyWhereAllowed()
    {
        QJsonObject o = parse(kMinimal);
        o.insert(u"note"_qs, QJsonValue::Null);
        o.insert(u"shared"_qs, QJsonValue::Null);
        o.insert(u"color"_qs, u"red"_qs);
        o.insert(u"category"_qs, u"code"_qs);
        o.insert(u"expiresAt"_qs, 3);
        const std::optional<ClipItem> clip = ClipItem::fromJson(o);
        QVERIFY(clip);
        QCOMPARE(uuid::toText(clip->id), u"6F9619FF-8B86-D011-B42D-00C04FC964FF"_qs);
        QVERIFY(!clip->note);
        QVERIFY(!clip->shared);
        QCOMPARE(clip->category, std::optional(ClipCategory::code));
        QCOMPARE(clip->expiresAt, std::optional<Timestamp>(3));
        QCOMPARE(clip->createdAt, 1.5);
    }

    // Each row names one member of kMinimal and the JSON to put in its place. Wrong types are
    // never converted: 0 is not false, "1.5" is not a time and true is not a number. A bad value
    // in an optional field rejects the whole clip instead of dropping just that field.
    void invalidElementsAreRejected_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("valueJson"); // empty: remove the key
        QTest::newRow("no id") << u"id"_qs << QString();
        QTest::newRow("no kind") << u"kind"_qs << QString();
        QTest::newRow("no createdAt") << u"createdAt"_qs << QString();
        QTest::newRow("no contentHash") << u"contentHash"_qs << QString();
        QTest::newRow("no isPinned") << u"isPinned"_qs << QString();
        // Null stands for absent only in optional fields; a required one may not be null.
        QTest::newRow("null isPinned") << u"isPinned"_qs << u"null"_qs;
        QTest::newRow("kind video") << u"kind"_qs << u"\"video\""_qs;
        QTest::newRow("kind in capitals") << u"kind"_qs << u"\"Text\""_qs;
        QTest::newRow("id with braces") << u"id"_qs << u"\"{6f9619ff-8b86-d011-b42d-00c04fc964ff}\""_qs;
        QTest::newRow("id without hyphens") << u"id"_qs << u"\"6f9619ff8b86d011b42d00c04fc964ff\""_qs;
        QTest::newRow("id as number") << u"id"_qs << u"5"_qs;
        QTest::newRow("isPinned as text") << u"isPinned"_qs << u"\"false\""_qs;
        QTest::newRow("isPinned as number") << u"isPinned"_qs << u"0"_qs;
        QTest::newRow("createdAt as text") << u"createdAt"_qs << u"\"1.5\""_qs;
        QTest::newRow("text as number") << u"text"_qs << u"5"_qs;
        QTest::newRow("note as array") << u"note"_qs << u"[\"x\"]"_qs;
        QTest::newRow("category unknown") << u"category"_qs << u"\"links\""_qs;
        QTest::newRow("linkStatus unknown") << u"linkStatus"_qs << u"\"done\""_qs;
        QTest::newRow("secretKind unknown") << u"secretKind"_qs << u"\"password\""_qs;
        QTest::newRow("tags as text") << u"tags"_qs << u"\"a\""_qs;
        QTest::newRow("tags with a number") << u"tags"_qs << u"[\"a\", 1]"_qs;
        QTest::newRow("tags with null") << u"tags"_qs << u"[\"a\", null]"_qs;
        QTest::newRow("filePaths as object") << u"filePaths"_qs << u"{}"_qs;
        QTest::newRow("expiresAt as bool") << u"expiresAt"_qs << u"true"_qs;
        // The missing key is isOutgoing. The rows after it carry all five keys, so each fails on
        // its one bad value alone.
        QTest::newRow("shared missing a key")
            << u"shared"_qs << u"{\"clipID\":1,\"senderName\":\"a\",\"roleIDs\":[],\"isBurn\":false}"_qs;
        QTest::newRow("shared clipID with fraction")
            << u"shared"_qs << u"{\"clipID\":1.5,\"senderName\":\"a\",\"roleIDs\":[],\"isBurn\":false,\"isOutgoing\":true}"_qs;
        QTest::newRow("shared roleIDs as text")
            << u"shared"_qs << u"{\"clipID\":1,\"senderName\":\"a\",\"roleIDs\":[\"1\"],\"isBurn\":false,\"isOutgoing\":true}"_qs;
        QTest::newRow("shared role with fraction")
            << u"shared"_qs << u"{\"clipID\":1,\"senderName\":\"a\",\"roleIDs\":[2.5],\"isBurn\":false,\"isOutgoing\":true}"_qs;
        QTest::newRow("shared isBurn null")
            << u"shared"_qs << u"{\"clipID\":1,\"senderName\":\"a\",\"roleIDs\":[],\"isBurn\":null,\"isOutgoing\":true}"_qs;
        QTest::newRow("shared as array") << u"shared"_qs << u"[]"_qs;
    }
    void invalidElementsAreRejected()
    {
        QFETCH(QString, key);
        QFETCH(QString, valueJson);
        QJsonObject o = parse(kMinimal);
        // The untouched element has to be accepted first; otherwise a row could pass for a reason
        // unrelated to its edit.
        QVERIFY(ClipItem::fromJson(o));
        // An empty text removes the key, while the text "null" inserts a JSON null. Since parse()
        // takes only objects, the value is wrapped on the way: 5 becomes {"v":5} and is then taken
        // out of "v".
        if (valueJson.isEmpty())
            o.remove(key);
        else
            o.insert(key, parse("{\"v\":" + valueJson.toUtf8() + "}").value(u"v"));
        QVERIFY(!ClipItem::fromJson(o));
    }

    void nonObjectsAreRejected()
    {
        QVERIFY(!ClipItem::fromJson(QJsonArray{}));
        QVERIFY(!ClipItem::fromJson(QJsonValue(u"text"_qs)));
        QVERIFY(!ClipItem::fromJson(QJsonValue::Null));
    }

    // What counts is the value, not the spelling: 3.0 reads as 3 and 1.0 as 1, while 1.5 and 2.5
    // are rejected in the rows above. Negative role numbers are allowed.
    void wholeNumbersMayBeWrittenWithAFraction()
    {
        const QJsonObject shared = parse(R"({"clipID":3.0,"senderName":"a","roleIDs":[1.0,-2],"isBurn":false,"isOutgoing":true})");
        const std::optional<SharedInfo> info = SharedInfo::fromJson(shared);
        QVERIFY(info);
        QCOMPARE(info->clipID, 3);
        QCOMPARE(info->roleIDs, (QList<qint64>{1, -2}));
    }

    // The titles are compared in the order of allCases(), so reordering the kinds fails as well as
    // renaming them. A new kind needs both the count and the title list changed. The loop also
    // checks that each raw value leads back to its own kind.
    void enumerationTexts()
    {
        QCOMPARE(secretkind::allCases().size(), 5);
        QStringList titles;
        for (SecretKind k : secretkind::allCases()) {
            titles.append(secretkind::title(k));
            QCOMPARE(secretkind::fromRawValue(secretkind::rawValue(k)), std::optional(k));
        }
        QCOMPARE(titles, (QStringList{u"API key"_qs, u"Token"_qs, u"Private key"_qs, u"Card number"_qs,
                                      u"One-time code"_qs}));
        QCOMPARE(secretkind::rawValue(SecretKind::apiKey), u"apiKey"_qs);
        QCOMPARE(linkstatus::rawValue(LinkStatus::pending), u"pending"_qs);
        QCOMPARE(linkstatus::fromRawValue(u"failed"_qs), std::optional(LinkStatus::failed));
        QCOMPARE(clipkind::rawValue(ClipItem::Kind::file), u"file"_qs);
        QVERIFY(!clipkind::fromRawValue(u"video"_qs));
    }

    // The kinds treat a stored category differently. A file stays a file even when text is stored,
    // whereas for an image the stored category wins and image is only the default.
    void effectiveCategory()
    {
        ClipItem file = makeClip(ClipItem::Kind::file, u"00000000-0000-0000-0000-000000000003"_qs);
        file.category = ClipCategory::text;
        QCOMPARE(file.effectiveCategory(), ClipCategory::file);

        ClipItem image = makeClip(ClipItem::Kind::image, u"00000000-0000-0000-0000-000000000004"_qs);
        QCOMPARE(image.effectiveCategory(), ClipCategory::image);
        image.category = ClipCategory::code;
        QCOMPARE(image.effectiveCategory(), ClipCategory::code);

        // Without a stored category the text is classified on every read.
        ClipItem text = makeClip(ClipItem::Kind::text, u"00000000-0000-0000-0000-000000000005"_qs);
        // The blanks and the line break around the address must not stop it from being recognised
        // as a link.
        text.text = u"  https://example.com/a \n"_qs;
        QCOMPARE(text.effectiveCategory(), ClipCategory::link);
        text.text = u"Just some words."_qs;
        QCOMPARE(text.effectiveCategory(), ClipCategory::text);
        // Classifying must not store its result: the text changed between the two reads, and a
        // remembered category would still have said link.
        QVERIFY(!text.category);
        text.text.reset();
        QCOMPARE(text.effectiveCategory(), ClipCategory::text);
    }

    // Works on one clip throughout. The text supplies the link first, then a resolved address
    // takes precedence over it, and finally the stored category switches all three members off.
    void linkMembers()
    {
        ClipItem c = makeClip(ClipItem::Kind::text, u"00000000-0000-0000-0000-000000000006"_qs);
        c.text = u"https://WWW.YouTube.com/watch?v=1"_qs;
        c.category = ClipCategory::link;
        QCOMPARE(c.linkURL(), std::optional(QUrl(u"https://www.youtube.com/watch?v=1"_qs)));
        QCOMPARE(c.linkDomain(), std::optional(u"youtube.com"_qs));
        QCOMPARE(c.linkKind(), std::optional(LinkKind::video));

        c.resolvedURL = u"https://github.com/x/y"_qs;
        QCOMPARE(c.linkURL(), std::optional(QUrl(u"https://github.com/x/y"_qs)));
        QCOMPARE(c.linkKind(), std::optional(LinkKind::code));

        // A resolved address that does not parse falls back to the text.
        c.resolvedURL = u"not a url"_qs;
        QCOMPARE(c.linkDomain(), std::optional(u"youtube.com"_qs));

        // Not a link: nothing, even with a resolved address.
        c.resolvedURL = u"https://github.com/x/y"_qs;
        c.category = ClipCategory::text;
        QVERIFY(!c.linkURL());
        QVERIFY(!c.linkKind());
        QVERIFY(!c.linkDomain());

        // A link category with a text that is no web address.
        ClipItem odd = makeClip(ClipItem::Kind::text, u"00000000-0000-0000-0000-000000000007"_qs);
        odd.category = ClipCategory::link;
        odd.text = u"two words"_qs;
        QVERIFY(!odd.linkURL());
        QVERIFY(!odd.linkDomain());
    }

    void sourceDomain_data()
    {
        QTest::addColumn<QString>("sourceURL");
        QTest::addColumn<QString>("expected"); // empty: nothing
        QTest::newRow("lower-case www, capitals after")
            << u"https://www.Example.COM/page?q=1"_qs << u"Example.COM"_qs;
        QTest::newRow("capital WWW kept") << u"https://WWW.Example.com/"_qs << u"WWW.Example.com"_qs;
        // User name and port are not part of the domain.
        QTest::newRow("port and user") << u"http://me@News.Site.org:8080/x"_qs << u"News.Site.org"_qs;
        QTest::newRow("file address") << u"file:///tmp/page.html"_qs << QString();
        QTest::newRow("does not parse") << u"https://exa mple.com/"_qs << QString();
    }
    void sourceDomain()
    {
        QFETCH(QString, sourceURL);
        QFETCH(QString, expected);
        ClipItem c = makeClip(ClipItem::Kind::text, u"00000000-0000-0000-0000-000000000008"_qs);
        QVERIFY(!c.sourceDomain());
        c.sourceURL = sourceURL;
        // No domain becomes an empty text here, which is how the rows write it.
        QCOMPARE(c.sourceDomain().value_or(QString()), expected);
    }

    void filesTagsAndSecrets()
    {
        ClipItem c = makeClip(ClipItem::Kind::file, u"00000000-0000-0000-0000-000000000009"_qs);
        QVERIFY(c.fileURLs().isEmpty());
        QVERIFY(c.tagList().isEmpty());
        QVERIFY(!c.isSecret());
        // Read as an address, the "#" would begin a fragment and cut the path short to "/tmp/ä".
        // Converting the last entry back to a local path below proves that the whole file name
        // survives.
        c.filePaths = QStringList{u"/home/u/b c.pdf"_qs, u"/tmp/ä#1.txt"_qs};
        QCOMPARE(c.fileURLs(), (QList<QUrl>{QUrl::fromLocalFile(u"/home/u/b c.pdf"_qs),
                                            QUrl::fromLocalFile(u"/tmp/ä#1.txt"_qs)}));
        QCOMPARE(c.fileURLs().last().toLocalFile(), u"/tmp/ä#1.txt"_qs);
        c.tags = QStringList{u"x"_qs};
        QCOMPARE(c.tagList(), QStringList{u"x"_qs});
        c.secretKind = SecretKind::token;
        QVERIFY(c.isSecret());
    }
};

MIRVANE_TEST_GUILESS_MAIN(ClipItemTest)
#include "ClipItemTest.moc"
