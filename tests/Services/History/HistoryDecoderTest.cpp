// The one-pass decoder of the history file against the document decoder:
// what it returns is what the document gives, and what it does not take on
// is left to the document.
#include "Services/History/HistoryDecoder.h"
#include "Services/History/HistoryPersistence.h"
#include "Support/Uuid.h"
#include "TestSupport/TestMain.h"

#include <QTest>

using namespace mirvane;

namespace {

const QByteArray kId = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
// 64 lower-case hexadecimal digits, the form of the program's own hashes.
const QByteArray kHash(64, 'a');

// One record with the required keys and the given extra members.
QByteArray record(const QByteArray &extra = {}, const QByteArray &id = kId, const QByteArray &hash = kHash)
{
    return "{\"id\":\"" + id + "\",\"kind\":\"text\",\"createdAt\":700000000.25,\"contentHash\":\"" + hash
        + "\",\"isPinned\":false" + extra + "}";
}

// Clips with every field set, and texts that need every kind of escape.
QList<ClipItem> richClips()
{
    QList<ClipItem> items;
    // The null QString still sets item.text, so an empty text has to come back as present and not
    // as absent.
    for (const QString &text : QStringList{QStringLiteral("plain"), QStringLiteral("a \"quoted\" \\ path/to\nnext\ttab\r\b\f"),
                                QStringLiteral("déjà テスト \U0001F600 \u2028 ") + QChar(1) + QStringLiteral(" end"), QString(),
                                // long enough to be held in UTF-8
                                QStringLiteral("line \"one\"\tdéjà テスト \U0001F600\n").repeated(60)}) {
        ClipItem item;
        item.id = uuid::create();
        item.kind = ClipItem::Kind::text;
        // A double near 7e8 moves in steps of about 1.2e-7, so this value is rounded when
        // compiled. The writer must give enough digits for reading to reach the very same double.
        item.createdAt = 700000000.123456789;
        item.contentHash = QString(64, u'b');
        item.text = text;
        item.sourceApp = QStringLiteral("Editor");
        item.sourceBundleID = QStringLiteral("org.example.editor");
        item.sourceURL = QStringLiteral("https://example.com/a?b=c");
        item.category = ClipCategory::link;
        item.isPinned = true;
        item.linkTitle = QStringLiteral("Title");
        // File names are built from the clip's own id, since load() drops names that belong to
        // another clip.
        item.linkImageFileName = HistoryPersistence::pageSnapshotFileName(item.id);
        item.linkStatus = LinkStatus::ready;
        item.resolvedURL = QStringLiteral("https://example.com/b");
        item.note = QStringLiteral("note");
        item.tags = QStringList{QStringLiteral("work"), QStringLiteral("tag-1")};
        item.secretKind = SecretKind::apiKey;
        item.expiresAt = 1e9;
        item.richFileName = HistoryPersistence::richFileName(item.id);
        SharedInfo shared;
        shared.clipID = 42;
        shared.senderName = QStringLiteral("Ana \"A\"");
        shared.roleIDs = {1, 2};
        item.shared = shared;
        item.editedAt = 700000001;
        item.filePaths = QStringList{QStringLiteral("/home/user/a b.pdf")};
        items.append(item);
    }
    return items;
}

} // namespace

class HistoryDecoderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Whatever the program writes is read in one pass, exactly.
    void readsWhatTheProgramWrites()
    {
        const QList<ClipItem> items = richClips();
        const QByteArray bytes = HistoryPersistence::encode(items).value();
        const std::optional<QList<ClipItem>> fast = historydecoder::decodeFast(bytes);
        // Falling back to the document would hide a miss here, because decode() would still answer
        // correctly. So decodeFast() is called by itself and has to succeed.
        QVERIFY(fast);
        QCOMPARE(*fast, items);
        QCOMPARE(*fast, historydecoder::decodeDocument(bytes).value());
    }

    // Files the one pass reads, leaves to the document, or that no decoder
    // takes: the answer of decode() is always the document's.
    void agreesWithTheDocument_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("fast");  // the one pass answers itself
        QTest::addColumn<bool>("valid"); // the document reads it
        // No row may have fast without valid: the one pass must not accept what the document
        // refuses.
        const auto row = [](const char *name, const QByteArray &bytes, bool fast, bool valid) {
            QTest::newRow(name) << bytes << fast << valid;
        };
        row("empty array", " [ ] \n", true, true);
        row("spaced", "[ " + record(",\n \"text\" : \"x\" , \"tags\" : [ ] ") + " ]", true, true);
        // These are JSON escapes for é, €, the NUL character and a solidus. The one pass resolves
        // them itself, and the NUL must not end the text.
        row("escapes", "[" + record(",\"text\":\"\\u00e9\\u20ac\\u0000\\/\"") + "]", true, true);
        // 1.5E+3 is 1500; a capital E and a plus sign are both allowed in JSON.
        row("exponent", "[" + record(",\"expiresAt\":1.5E+3") + "]", true, true);
        // 2^53 + 1, the first whole number a double cannot hold. Both decoders have to end up with
        // the same value.
        row("big integer", "[" + record(",\"editedAt\":9007199254740993") + "]", true, true);
        // The document reads null as a missing field. The one pass steps back here, and in the
        // next four rows, without calling the file bad.
        row("null is absent", "[" + record(",\"text\":null") + "]", false, true);
        row("unknown key", "[" + record(",\"later\":{\"a\":[1]}") + "]", false, true);
        row("repeated key", "[" + record(",\"text\":\"a\",\"text\":\"b\"") + "]", false, true);
        // The escaped halves of U+1F600. The same character written as plain UTF-8 is read in one
        // pass, as the clips of richClips() show.
        row("surrogate pair", "[" + record(",\"text\":\"\\ud83d\\ude00\"") + "]", false, true);
        row("minus zero", "[" + record(",\"expiresAt\":-0") + "]", false, true);
        row("lower-case id", "[" + record({}, kId.toLower()) + "]", true, true);
        // createdAt, contentHash and isPinned are missing, so no decoder takes the record.
        row("missing key", "[{\"id\":\"" + kId + "\",\"kind\":\"text\"}]", false, false);
        row("wrong type", "[" + record(",\"text\":5") + "]", false, false);
        // An unknown value in a known field rejects the whole file, unlike an unknown key, which
        // the document skips.
        row("unknown kind", "[" + record(",\"category\":\"nothing\"") + "]", false, false);
        row("bad shared", "[" + record(",\"shared\":{\"clipID\":1.5}") + "]", false, false);
        // The byte 0xff occurs nowhere in valid UTF-8.
        row("invalid UTF-8", "[" + record(",\"text\":\"\xff\"") + "]", false, false);
        // The record ends in false}, so taking three bytes off leaves "fal", and the closing
        // bracket is missing as well.
        row("cut short", "[" + record().chopped(3), false, false);
        row("trailing bytes", "[" + record() + "]x", false, false);
        row("object", record(), false, false);
    }
    void agreesWithTheDocument()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, fast);
        QFETCH(bool, valid);
        const std::optional<QList<ClipItem>> document = historydecoder::decodeDocument(bytes);
        const std::optional<QList<ClipItem>> onePass = historydecoder::decodeFast(bytes);
        QCOMPARE(document.has_value(), valid);
        // A wrong refusal by the one pass fails here too, although decode() would cover it up by
        // asking the document.
        QCOMPARE(onePass.has_value(), fast);
        // The two comparisons above return on a mismatch, so with a row that is fast and valid the
        // document has a value here.
        if (onePass)
            QCOMPARE(*onePass, *document);
        QCOMPARE(historydecoder::decode(bytes), document);
    }

    // The program's own hashes are held as bytes; whatever else a file has
    // in their place is written back as it was.
    void contentHashesAreWrittenBackAsRead_data()
    {
        QTest::addColumn<QByteArray>("hash");
        QTest::newRow("the program's own") << QByteArray("0123456789abcdef").repeated(4);
        // Bytes have no letter case, so hashes in upper case must be kept as text to be written
        // back in upper case.
        QTest::newRow("upper case") << QByteArray("0123456789ABCDEF").repeated(4);
        // The right length, but g is no hexadecimal digit; a check of the length alone would take
        // it for a hash.
        QTest::newRow("not hexadecimal") << QByteArray(64, 'g');
        QTest::newRow("short") << QByteArray("ab");
        QTest::newRow("one digit too many") << QByteArray(65, 'a');
        QTest::newRow("empty") << QByteArray();
    }
    void contentHashesAreWrittenBackAsRead()
    {
        QFETCH(QByteArray, hash);
        const QByteArray bytes = "[" + record({}, kId, hash) + "]";
        const std::optional<QList<ClipItem>> items = historydecoder::decode(bytes);
        QVERIFY(items);
        QCOMPARE(items->size(), 1);
        QCOMPARE(items->first().contentHash.toString(), QString::fromLatin1(hash));
        const QByteArray written = HistoryPersistence::encode(*items).value();
        // Looks at the written bytes and not only at the decoded clip, because a change made alike
        // in reading and writing would not show in a comparison of clips.
        QVERIFY2(written.contains(QByteArray("\"contentHash\":\"" + hash + "\"")), written.constData());
        QCOMPARE(historydecoder::decode(written), items);
    }
};

MIRVANE_TEST_GUILESS_MAIN(HistoryDecoderTest)
#include "HistoryDecoderTest.moc"
