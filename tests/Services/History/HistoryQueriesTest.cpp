// The read side of the history: list orders, tags, counts and the search.
#include "Services/History/HistoryStore.h"
#include "TestSupport/HistoryStoreRig.h"
#include "TestSupport/TestMain.h"

#include <QTest>
#include <QTimeZone>

using namespace mirvane;
using mirvane::testsupport::HistoryStoreRig;

// Checks what a history store answers when it is read: its list orders, tag and category counts,
// lookup by identifier, and search with an optional category. Tests build a fresh store through
// the rig and copy clips in under a clock they set by hand, so that clip order and day limits are
// exact. Results are turned into short labels and compared as string lists, which makes order part
// of each list check. The two metatype declarations let queries and optional categories travel
// through the data tables, and must stand at global scope ahead of their use there.
Q_DECLARE_METATYPE(mirvane::SmartQuery)
Q_DECLARE_METATYPE(std::optional<mirvane::ClipCategory>)

namespace {

// Days are counted in UTC here, so "today" starts at a whole multiple of a day.
constexpr Timestamp kToday = 8101 * 86400.0;
// Plain subtraction works because a UTC day has a fixed length; a zone with clock changes would
// break it.
constexpr Timestamp kYesterday = kToday - 86400;
// Noon, so the clips copied in the first minutes of today already lie in the past when a query is
// parsed.
constexpr Timestamp kNow = kToday + 12 * 3600;

// The bundle identifier is derived from the name: "Mail" gives "org.example.mail". Without a url
// the clip has no page address, so a search can match its source by application only.
CopySource from(const QString &app, const std::optional<QString> &url = std::nullopt)
{
    CopySource s;
    s.appName = app;
    s.bundleID = QStringLiteral("org.example.") + app.toLower();
    s.url = url;
    return s;
}

// Day words are resolved against kNow and not against the rig's clock. The UTC calendar keeps
// "yesterday" in step with the constants above: from kYesterday up to, but not including, kToday.
SmartQuery parsed(const QString &text)
{
    return SmartQuery::parse(text, kNow, UserCalendar(QTimeZone::utc(), Qt::Monday));
}

// A clip's label: its text, or its note for an image.
QString label(const ClipItem &item)
{
    // Text wins over a note, so the secret and the long clip, which have both, show up under their
    // text. The last fallback is reached only by a clip with neither.
    return item.text ? *item.text : item.note.value_or(QStringLiteral("<image>"));
}

QStringList labels(const QList<ClipItem> &items)
{
    QStringList result;
    for (const ClipItem &item : items)
        result.append(label(item));
    return result;
}

// The clips at positions of the store's items (what filtered() returns).
QStringList labels(const HistoryStore &store, const QList<qsizetype> &positions)
{
    // Positions index items() as it is now, so they must be turned into labels before the store
    // changes again.
    QStringList result;
    for (const qsizetype position : positions)
        result.append(label(store.items().at(position)));
    return result;
}

// This text and the next overlap on purpose: a free word "invoice" is found in both, while the tag
// "invoice" must not match the tag "invoices".
const QString kInvoice = QStringLiteral("quarterly invoice draft");
const QString kInvoices = QStringLiteral("invoices for march");
// Contains an address but is not one as a whole, which separates link clips from text that merely
// mentions a link.
const QString kMention = QStringLiteral("See https://github.com/mirvane/app for details");
const QString kLink = QStringLiteral("https://github.com/mirvane/app/issues");
const QString kSecret = QStringLiteral("hunter2-sk-9f8e7d");
// Long enough to be held in UTF-8; a word at its end is still found.
const QString kLorem = QStringLiteral("lorem ipsum ") + QStringLiteral("dolor sit amet, ").repeated(100)
    + QStringLiteral("ÜBERSICHT");
// The accents serve two checks: capitals such as "CAFÉ" still match, but "cafe" without the accent
// does not.
const QString kCafe = QStringLiteral("Café Ökonomie");
const QString kFile = QStringLiteral("q3.pdf");
const QString kTeam = QStringLiteral("team notes");
const QString kImage = QStringLiteral("whiteboard photo");

// Ten clips of every kind around yesterday and today; the file clip and the
// invoice are pinned. sortedItems order:
// file, invoice | image, team, café, lorem, secret, link, mention, invoices.
void fillHistory(HistoryStoreRig &rig)
{
    HistoryStore &store = rig.open();
    // Clips are dated by the rig's clock, so it has to be set before each copy. The steps below
    // run from oldest to newest.
    const auto at = [&rig](Timestamp t) { rig.clock.set(t); };

    at(kYesterday - 2 * 86400);
    // Reading the id straight away relies on the text being new: addText() gives back nothing for
    // a text the history already holds.
    const QUuid invoice = store.addText(kInvoice, from(QStringLiteral("Mail")))->id;
    store.addTag(invoice, QStringLiteral("invoice"));
    store.togglePin(invoice);
    at(kYesterday - 2 * 86400 + 10);
    store.addTag(store.addText(kInvoices, from(QStringLiteral("Mail")))->id, QStringLiteral("invoices"));
    at(kYesterday - 86400);
    store.addText(kMention, from(QStringLiteral("Editor")));
    // Midnight exactly, the first instant that counts as yesterday.
    at(kYesterday);
    store.addText(kLink, from(QStringLiteral("Firefox"), QStringLiteral("https://news.example.org/front")));
    at(kYesterday + 3600);
    // The secret kind is what keeps this text out of searches. The note added next stays
    // searchable, so the clip can still be found by "bank".
    const QUuid secret = store.addText(kSecret, from(QStringLiteral("Terminal")), std::nullopt, SecretKind::apiKey)->id;
    store.setNote(secret, QStringLiteral("bank login"));
    // One second before midnight, the latest clip that still belongs to yesterday.
    at(kToday - 1);
    const QUuid lorem =
        store.addText(kLorem, from(QStringLiteral("Firefox"), QStringLiteral("https://docs.example.com/page")))->id;
    store.setNote(lorem, QStringLiteral("budget review"));
    // The first instant of today; a search for yesterday must leave this clip out.
    at(kToday);
    store.addText(kCafe, from(QStringLiteral("Editor")));
    at(kToday + 60);
    // The label is just the file name, while "Reports" occurs only in the folder part, so finding
    // that word proves the path is searched.
    const QUuid file = store.addFiles({QUrl::fromLocalFile(QStringLiteral("/home/ann/Reports/q3.pdf"))},
                                      from(QStringLiteral("Files")))
                           ->id;
    store.togglePin(file);
    at(kToday + 120);
    SharedInfo info;
    info.clipID = 7;
    info.senderName = QStringLiteral("Priya");
    // The capital in this tag matters: counting treats "Invoice" and "invoice" as two tags,
    // whereas a tag search finds both.
    store.addShared(kTeam, std::nullopt, info, std::nullopt, QStringList{QStringLiteral("Invoice")},
                    QStringLiteral("Team"));
    at(kToday + 180);
    // The bytes need not form a real picture here. The note gives the clip its label and the word
    // that the search rows look for.
    store.addImage("not really a png", from(QStringLiteral("Screenshot")), kImage);
    // Leaves the clock at the same instant that parsed() takes as now.
    at(kNow);
}

} // namespace

// The slots share no state: those that need a store open their own rig, so they can run alone or
// in any order. A slot ending in _data supplies the rows for the slot of the same name, which runs
// once per row.
class HistoryQueriesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ordersKeepPinsDatesAndInsertionOrder()
    {
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        QHash<QString, QUuid> ids;
        const auto add = [&](const char *text, Timestamp t) {
            rig.clock.set(t);
            ids.insert(QString::fromLatin1(text), store.addText(QString::fromLatin1(text), from(u"Editor"_qs))->id);
        };
        add("p1", 1000);
        add("u1", 2000);
        add("u2", 3000);
        add("p2", 4000);
        add("u3", 5000);
        // Copied in the same instant: the earlier copy stays first.
        add("u4", 6000);
        add("u5", 6000);
        store.togglePin(ids.value(u"p1"_qs));
        store.togglePin(ids.value(u"p2"_qs));

        // Pinned clips lead and each group runs newest first: 4000 before 1000, then 6000 down to
        // 2000.
        QCOMPARE(labels(store.sortedItems()), QStringList({"p2", "p1", "u4", "u5", "u3", "u2", "u1"}));
        // Pins play no part here, so p2 from 4000 falls between u3 at 5000 and u2 at 3000.
        QCOMPARE(labels(store.recent()), QStringList({"u4", "u5", "u3", "p2", "u2", "u1", "p1"}));
        // Neither pinning nor dates rearrange the stored list; the other lists are separate views
        // of it.
        QCOMPARE(labels(store.items()), QStringList({"p1", "u1", "u2", "p2", "u3", "u4", "u5"}));
        QCOMPARE(store.pinnedCount(), 2);
    }

    void active_data()
    {
        QTest::addColumn<int>("clips");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("expected");
        // A count below one is raised to one, so a history with clips always yields at least its
        // newest.
        QTest::newRow("zero gives the newest") << 3 << 0 << QStringList{"c2"};
        QTest::newRow("negative gives the newest") << 3 << -4 << QStringList{"c2"};
        QTest::newRow("two") << 3 << 2 << QStringList{"c2", "c1"};
        // A count past the end is cut to what exists: 50 asked of three clips gives three.
        QTest::newRow("more than there are") << 3 << 50 << QStringList{"c2", "c1", "c0"};
        QTest::newRow("empty history") << 0 << 5 << QStringList();
    }

    void active()
    {
        QFETCH(int, clips);
        QFETCH(int, count);
        QFETCH(QStringList, expected);
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        for (int i = 0; i < clips; ++i) {
            store.addText(QStringLiteral("c%1").arg(i), from(u"Editor"_qs));
            // Gives each clip its own time, so c2 is plainly the newest and no result hangs on how
            // ties are ordered.
            rig.clock.advance(1);
        }
        QCOMPARE(labels(store.active(count)), expected);
    }

    void itemFindsByIdentifier()
    {
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        const QUuid id = store.addText(u"first"_qs, from(u"Editor"_qs))->id;
        // A second clip makes sure the lookup picks by identifier and does not simply return
        // whatever is there.
        store.addText(u"second"_qs, from(u"Editor"_qs));
        QCOMPARE(store.item(id)->text, u"first"_qs);
        // An unknown identifier and the null one below both give an empty result, so callers must
        // test it before reading a field.
        QVERIFY(!store.item(QUuid::createUuid()));
        QVERIFY(!store.item(QUuid()));
    }

    void tagsMostUsedFirstThenByCharacters()
    {
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        const auto tagged = [&](const char *text, const QStringList &tags) {
            const QUuid id = store.addText(QString::fromLatin1(text), from(u"Editor"_qs))->id;
            for (const QString &tag : tags)
                store.addTag(id, tag);
        };
        tagged("a", {u"work"_qs, u"beta"_qs});
        tagged("b", {u"work"_qs});
        tagged("c", {u"alpha"_qs, u"work"_qs});
        tagged("d", {});
        // "work" is used three times and leads. "alpha" and "beta" are used once each, so
        // characters decide, although "beta" was added first.
        QCOMPARE(store.allTags(), QStringList({"work", "alpha", "beta"}));
        QCOMPARE(store.countForTag(u"work"_qs), 3);
        QCOMPARE(store.countForTag(u"alpha"_qs), 1);
        // Counting needs the whole tag in the same case: neither "Work" nor the beginning "wor"
        // counts as "work".
        QCOMPARE(store.countForTag(u"Work"_qs), 0);
        QCOMPARE(store.countForTag(u"wor"_qs), 0);
    }

    void countsAndSharedClips()
    {
        HistoryStoreRig rig;
        fillHistory(rig);
        const HistoryStore &store = *rig.store;
        const auto mention = std::find_if(store.items().cbegin(), store.items().cend(),
                                          [](const ClipItem &item) { return item.text == kMention; });
        // Confirms the premise of the link counts below: an address within a sentence does not
        // make the clip a link.
        QVERIFY(mention->effectiveCategory() != ClipCategory::link);

        QCOMPARE(store.count(std::nullopt), 10);
        QCOMPARE(store.count(ClipCategory::link), 1);
        QCOMPARE(store.count(ClipCategory::image), 1);
        QCOMPARE(store.count(ClipCategory::file), 1);
        QCOMPARE(store.count(ClipCategory::color), 0);
        // With no kind given, links of every kind are counted, so the total must equal that of the
        // link category.
        QCOMPARE(store.linkCount(std::nullopt), store.count(ClipCategory::link));
        // The address inside a sentence is not a link clip, so only the link counts.
        QCOMPARE(store.linkCount(LinkKind::code), 1);
        QCOMPARE(store.linkCount(LinkKind::video), 0);
        QCOMPARE(store.pinnedCount(), 2);
        // Tags compare exactly, and sort by character code: capitals first.
        QCOMPARE(store.countForTag(u"invoice"_qs), 1);
        QCOMPARE(store.countForTag(u"Invoice"_qs), 1);
        QCOMPARE(store.allTags(), QStringList({"Invoice", "invoice", "invoices"}));
        QCOMPARE(labels(store.sharedItems()), QStringList{kTeam});
    }

    void filtered_data()
    {
        QTest::addColumn<SmartQuery>("query");
        QTest::addColumn<std::optional<ClipCategory>>("category");
        QTest::addColumn<QStringList>("expected");
        // Left empty, it means no category is chosen beside the query.
        const std::optional<ClipCategory> any;

        QTest::newRow("empty query lists everything in sorted order")
            << parsed({}) << any
            << QStringList{kFile, kInvoice, kImage, kTeam, kCafe, kLorem, kSecret, kLink, kMention, kInvoices};
        QTest::newRow("free word in text and in joined tags") << parsed(u"invoice"_qs) << any
                                                              << QStringList{kInvoice, kTeam, kInvoices};
        QTest::newRow("tag in other case, not a longer tag") << parsed(u"#invoice"_qs) << any
                                                             << QStringList{kInvoice, kTeam};
        // Built by hand so that the capitals reach filtered() as they are, without passing through
        // the parser first.
        SmartQuery upperTag;
        upperTag.tags = QStringList{u"INVOICE"_qs};
        QTest::newRow("query tag lower-cased too") << upperTag << any << QStringList{kInvoice, kTeam};
        // Two clips carry one of these tags each, but none carries both, so nothing is left.
        QTest::newRow("every tag required") << parsed(u"#invoice #invoices"_qs) << any << QStringList();
        QTest::newRow("secret text never searched") << parsed(u"hunter2"_qs) << any << QStringList();
        QTest::newRow("secret note searched") << parsed(u"BANK"_qs) << any << QStringList{kSecret};
        QTest::newRow("secrets only") << parsed(u"secrets"_qs) << any << QStringList{kSecret};
        QTest::newRow("secrets only with a word") << parsed(u"secrets login"_qs) << any << QStringList{kSecret};
        // The source of a link clip includes its own domain. The clip that only mentions the same
        // address in a sentence stays out.
        QTest::newRow("source in link domain") << parsed(u"from github"_qs) << any << QStringList{kLink};
        QTest::newRow("source in page domain") << parsed(u"from news"_qs) << any << QStringList{kLink};
        QTest::newRow("source in application") << parsed(u"from FIREFOX"_qs) << any << QStringList{kLorem, kLink};
        QTest::newRow("source in team sender") << parsed(u"from priya"_qs) << any << QStringList{kTeam};
        // The word is in the long clip's note, so a plain search would find it; "from" looks only
        // at where a clip came from.
        QTest::newRow("source never in notes") << parsed(u"from budget"_qs) << any << QStringList();
        QTest::newRow("source never in text") << parsed(u"from lorem"_qs) << any << QStringList();
        // The words may match in different fields: "docs" comes from the page's domain and
        // "budget" from the note.
        QTest::newRow("words in page domain and note") << parsed(u"docs budget"_qs) << any << QStringList{kLorem};
        // The long clip was copied from an address whose path is "page"; only the domain part
        // takes part in the search.
        QTest::newRow("page path is not searched") << parsed(u"page"_qs) << any << QStringList();
        QTest::newRow("every word must match") << parsed(u"docs missing"_qs) << any << QStringList();
        QTest::newRow("word in text and link domain") << parsed(u"GitHub"_qs) << any << QStringList{kLink, kMention};
        QTest::newRow("two words, one field") << parsed(u"github details"_qs) << any << QStringList{kMention};
        QTest::newRow("team sender and text") << parsed(u"priya notes"_qs) << any << QStringList{kTeam};
        QTest::newRow("file path") << parsed(u"reports"_qs) << any << QStringList{kFile};
        QTest::newRow("application name") << parsed(u"screenshot"_qs) << any << QStringList{kImage};
        QTest::newRow("case folded") << parsed(u"ÖKONOMIE"_qs) << any << QStringList{kCafe};
        QTest::newRow("accented capitals") << parsed(u"CAFÉ"_qs) << any << QStringList{kCafe};
        QTest::newRow("accents count") << parsed(u"cafe"_qs) << any << QStringList();
        QTest::newRow("end of a long text, case folded") << parsed(u"übersicht"_qs) << any << QStringList{kLorem};
        // Tests both edges: the link at kYesterday and the long text at kToday - 1 are in, the
        // clip at kToday is out.
        QTest::newRow("yesterday: its first instant in, today's out")
            << parsed(u"yesterday"_qs) << any << QStringList{kLorem, kSecret, kLink};
        QTest::newRow("today") << parsed(u"today"_qs) << any << QStringList{kFile, kImage, kTeam, kCafe};
        QTest::newRow("query category") << parsed(u"links"_qs) << any << QStringList{kLink};
        QTest::newRow("sidebar category") << parsed({}) << std::optional(ClipCategory::image) << QStringList{kImage};
        QTest::newRow("sidebar category with a word")
            << parsed(u"whiteboard"_qs) << std::optional(ClipCategory::image) << QStringList{kImage};
        // A category in the query does not replace the chosen one. Both must hold, and no clip is
        // a link and an image at once.
        QTest::newRow("both categories apply") << parsed(u"links"_qs) << std::optional(ClipCategory::image)
                                               << QStringList();
        QTest::newRow("sidebar category excludes") << parsed(u"invoice"_qs) << std::optional(ClipCategory::link)
                                                   << QStringList();
        // The only file clip was copied today, so category and day each match something but never
        // the same clip.
        QTest::newRow("files yesterday") << parsed(u"files yesterday"_qs) << any << QStringList();
    }

    void filtered()
    {
        QFETCH(SmartQuery, query);
        QFETCH(std::optional<ClipCategory>, category);
        QFETCH(QStringList, expected);
        HistoryStoreRig rig;
        fillHistory(rig);
        // The positions come back in sorted order, pinned clips first, so this comparison checks
        // order as well as matches.
        QCOMPARE(labels(*rig.store, rig.store->filtered(query, category)), expected);
    }

    void everyChangeRefreshesTheLists()
    {
        HistoryStoreRig rig;
        HistoryStore &store = rig.open();
        QList<QUuid> ids;
        for (const char *text : {"alpha", "beta", "gamma"}) {
            ids.append(store.addText(QString::fromLatin1(text), from(u"Editor"_qs))->id);
            rig.clock.advance(1);
        }
        // Reads the lists before the next change, so that a result the store might hold on to is
        // already filled. Without these reads, a list left stale by a change could go unnoticed.
        const auto readAll = [&store] {
            (void)store.sortedItems();
            (void)store.recent();
            (void)store.allTags();
        };
        // Queries here must not use day words, since parsed() works from kNow while this rig runs
        // on its own time.
        const auto find = [&store](const char *text) {
            return labels(store, store.filtered(parsed(QString::fromUtf8(text))));
        };
        readAll();

        store.addTag(ids[0], u"urgent"_qs);
        QCOMPARE(store.allTags(), QStringList{"urgent"});
        QCOMPARE(find("#urgent"), QStringList{"alpha"});
        // Removing the last use of a tag must drop it from the list, not leave it there with a
        // count of zero.
        store.removeTag(ids[0], u"urgent"_qs);
        QCOMPARE(store.allTags(), QStringList());
        readAll();

        store.togglePin(ids[0]);
        // "alpha" is the oldest clip, so only its pin can bring it to the front.
        QCOMPARE(labels(store.sortedItems()), QStringList({"alpha", "gamma", "beta"}));
        readAll();

        store.setNote(ids[1], u"call back"_qs);
        QCOMPARE(find("call"), QStringList{"beta"});
        readAll();

        // Editing keeps the identifier: the clip that was "gamma" is found by its new text and
        // through its old id.
        store.updateText(ids[2], u"delta"_qs);
        QCOMPARE(find("delta"), QStringList{"delta"});
        QCOMPARE(store.item(ids[2])->text, u"delta"_qs);
        readAll();

        // Copying an old text again makes it the newest.
        QVERIFY(!store.addText(u"beta"_qs, from(u"Editor"_qs)));
        // "beta" moves ahead without a second entry: there are still three clips.
        QCOMPARE(labels(store.recent()), QStringList({"beta", "delta", "alpha"}));
        QCOMPARE(labels(store.active(1)), QStringList{"beta"});
        readAll();

        SharedInfo info;
        info.clipID = 3;
        info.senderName = u"Ann"_qs;
        // Marks a clip that was copied locally, so the shared list must pick up existing clips and
        // not just those that arrive through addShared().
        store.markShared(ids[0], info);
        QCOMPARE(labels(store.sharedItems()), QStringList{"alpha"});
        readAll();

        store.deleteItem(ids[1]);
        // Both the list and the lookup by identifier must forget the deleted clip.
        QCOMPARE(labels(store.recent()), QStringList({"delta", "alpha"}));
        QVERIFY(!store.item(ids[1]));
        readAll();

        rig.clock.advance(1);
        store.addText(u"epsilon"_qs, from(u"Editor"_qs));
        // The newcomer lands behind the pinned clip but ahead of the older unpinned one.
        QCOMPARE(labels(store.sortedItems()), QStringList({"alpha", "epsilon", "delta"}));
        readAll();

        // "alpha" survives because it was pinned earlier in this test; "epsilon" and "delta" go,
        // which leaves a count of one.
        store.clearUnpinned();
        QCOMPARE(labels(store.recent()), QStringList{"alpha"});
        QCOMPARE(store.count(std::nullopt), 1);
    }
};

// The test class is declared in a .cpp file, so the .moc include has to follow it here for
// Q_OBJECT to work.
MIRVANE_TEST_GUILESS_MAIN(HistoryQueriesTest)
#include "HistoryQueriesTest.moc"
