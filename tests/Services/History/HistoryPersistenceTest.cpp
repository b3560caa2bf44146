/*
 * Checks what HistoryPersistence puts on disk and how it reacts to what it finds there. The folder
 * tests root it in a temporary directory, place a file, link, FIFO or journal, call load(),
 * readFile(), write() or writeFile(), and then look at the disk itself through contentOf(),
 * isLink() and modeOf(). load() answers with a state: missing, loaded, or setAside when something
 * unusable was renamed out of the way. The encoding tests compare the writer's bytes with what
 * Qt's own JSON parser makes of them, and the last tests cover the property lists that hold rich
 * text.
 */
#include "Services/History/HistoryPersistence.h"
#include "Support/JsonWriter.h"
#include "Support/RichData.h"
#include "Support/Uuid.h"
#include "TestSupport/SmallDisk.h"
#include "TestSupport/FileModes.h"
#include "TestSupport/TestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace mirvane;
using mirvane::testsupport::modeOf;

namespace {

// QFileInfo::exists() follows links and is false for a dangling one. A test that wants a path to
// be free therefore asks both exists() and isLink().
bool isLink(const QString &path)
{
    return QFileInfo(path).isSymLink();
}

// A file that cannot be opened gives empty bytes, the same as an empty file, so callers compare
// with content that is not empty.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Puts bytes on disk without going through the class under test, making the parent folders first.
// The file is flushed and closed when the function returns, so the next call sees all of it. A
// failing QVERIFY leaves only this helper, not the test.
void writeRaw(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A valid clip with a fresh id. The .25 in createdAt is exact in binary, so it survives a round
// trip through JSON without rounding.
ClipItem textClip(const QString &text)
{
    ClipItem item;
    item.id = uuid::create();
    item.kind = ClipItem::Kind::text;
    item.createdAt = 700000000.25;
    item.contentHash = QString(64, u'a');
    item.text = text;
    item.category = ClipCategory::text;
    return item;
}

// Writes one record as raw JSON. The extra members land right after "isPinned":false and so need
// their own leading comma. The three-argument arg() replaces in a single pass, so a % in the extra
// text is not taken for a marker.
QByteArray validElement(const QUuid &id, const QString &extra = {})
{
    return QStringLiteral(R"({"id":"%1","kind":"image","createdAt":700000000.5,"contentHash":"%2","isPinned":false%3})")
        .arg(uuid::toText(id), QString(64, u'b'), extra)
        .toUtf8();
}

} // namespace

class HistoryPersistenceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void encodesCompactWithEscapedSolidus()
    {
        // The text holds a backslash followed by a solidus, which must become an escaped backslash
        // and then an escaped solidus, four characters in all.
        ClipItem item = textClip(QStringLiteral("a/b \\/ ünï\n\"q\""));
        item.sourceURL = QStringLiteral("https://example.com/page");
        const std::optional<QByteArray> bytes = HistoryPersistence::encode({item});
        QVERIFY(bytes);
        QVERIFY(bytes->startsWith("[{"));
        // The clip's text contains a line break, so this shows both that it was escaped and that
        // the output is not indented.
        QVERIFY(!bytes->contains('\n'));
        // Neither the text nor the URL contains a colon followed by a space, so a match could only
        // come from formatting.
        QVERIFY(!bytes->contains(": "));
        QVERIFY(bytes->contains("\"https:\\/\\/example.com\\/page\""));
        // Every solidus is escaped.
        for (qsizetype i = bytes->indexOf('/'); i >= 0; i = bytes->indexOf('/', i + 1))
            QCOMPARE(bytes->at(i - 1), '\\');
        // UTF-8, not \u escapes, for letters outside ASCII.
        QVERIFY(bytes->contains("ünï"));

        const QJsonArray back = QJsonDocument::fromJson(*bytes).array();
        QCOMPARE(back.size(), 1);
        const std::optional<ClipItem> decoded = ClipItem::fromJson(back.at(0));
        QVERIFY(decoded);
        QCOMPARE(*decoded, item);
        // An empty history is the two bytes [], not an empty file, which load() would set aside as
        // unreadable.
        QCOMPARE(HistoryPersistence::encode({}).value(), QByteArray("[]"));
    }

    void encodedRecordEqualsTheClipsJson_data()
    {
        QTest::addColumn<bool>("full");
        QTest::newRow("every field") << true;
        QTest::newRow("required only") << false;
    }
    void encodedRecordEqualsTheClipsJson()
    {
        QFETCH(bool, full);
        ClipItem item;
        item.id = uuid::create();
        item.kind = ClipItem::Kind::file;
        item.createdAt = 700000000.0;
        item.contentHash = QString(64, u'f');
        if (full) {
            item.createdAt = 700000123.456789;
            // A tab, a control character without a short escape, an emoji outside the 16-bit
            // range, quotes and a solidus: each takes a different way through the string writer.
            item.text = QStringLiteral("a\tb \u0001 😀 \"/\"");
            item.imageFileName = uuid::toText(item.id) + QStringLiteral(".png");
            item.sourceApp = QStringLiteral("App");
            item.sourceBundleID = QStringLiteral("org.example.app");
            item.sourceURL = QStringLiteral("https://example.com/");
            item.category = ClipCategory::code;
            item.isPinned = true;
            item.linkTitle = QStringLiteral("Title");
            item.linkImageFileName = uuid::toText(item.id) + QStringLiteral("-page.jpg");
            item.linkStatus = LinkStatus::failed;
            item.resolvedURL = QStringLiteral("https://example.com/long");
            item.note = QStringLiteral("note");
            item.tags = QStringList{QStringLiteral("a"), QStringLiteral("b")};
            item.secretKind = SecretKind::oneTimeCode;
            item.expiresAt = 700000999.5;
            item.richFileName = uuid::toText(item.id) + QStringLiteral(".rich");
            // The clipID is 2^53 + 1. If it passed through a double anywhere it would come back as
            // 9007199254740992 and the comparison would fail.
            item.shared = SharedInfo{9007199254740993LL, QStringLiteral("Ana"), {1, 2}, true, false};
            item.editedAt = 700000500.0;
            // The empty path at the end has to stay in the list as an entry of its own.
            item.filePaths = QStringList{QStringLiteral("/tmp/x"), QString()};
        }
        const QByteArray bytes = HistoryPersistence::encode({item}).value();
        QJsonParseError error{};
        const QJsonDocument parsed = QJsonDocument::fromJson(bytes, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        // Parsed values are compared, not text, so the order of the keys does not matter, but a
        // field that only one of the two writers emits does.
        QCOMPARE(parsed.array(), QJsonArray{item.toJson()});
        QCOMPARE(ClipItem::fromJson(parsed.array().at(0)), std::optional<ClipItem>(item));
        // Whole seconds are written without fraction or exponent; the comma in the searched text
        // proves that the number ends right there.
        if (!full)
            QVERIFY(bytes.contains(R"("createdAt":700000000,)"));
    }

    // The journal's lines apply to the file they name, in order; a line cut
    // short by a stop, or damaged, ends what is applied; a journal of
    // another file (already folded into it) is ignored.
    void journalAppliesToItsFile_data()
    {
        // A small script: the steps between the bars are turned into journal lines one by one in
        // the loop of the test.
        QTest::addColumn<QString>("journal");
        QTest::addColumn<QStringList>("expected");
        // Starting from one, two: three is added at the end, two is changed in its place, and one
        // is removed, which leaves "two (changed)", "three".
        QTest::newRow("added, changed, removed") << QStringLiteral("header|added three|changed two|removed one")
                                                 << QStringList{QStringLiteral("two (changed)"), QStringLiteral("three")};
        // The cut line is a removal of "one" without its end. If it were applied, "one" would be
        // missing from the result.
        QTest::newRow("unfinished last line") << QStringLiteral("header|added three|cut")
                                              << QStringList{QStringLiteral("one"), QStringLiteral("two"),
                                                             QStringLiteral("three")};
        // The removal before the damaged line stays in force, while the good line after it is no
        // longer applied.
        QTest::newRow("damaged line") << QStringLiteral("header|removed one|damaged|added three")
                                      << QStringList{QStringLiteral("two")};
        // The header is made from other content, so the journal does not fit this file and none of
        // its lines count.
        QTest::newRow("another file's journal") << QStringLiteral("stale header|added three")
                                                << QStringList{QStringLiteral("one"), QStringLiteral("two")};
        QTest::newRow("no header") << QStringLiteral("added three")
                                   << QStringList{QStringLiteral("one"), QStringLiteral("two")};
    }
    void journalAppliesToItsFile()
    {
        QFETCH(QString, journal);
        QFETCH(QStringList, expected);
        const auto clip = [](const QString &text) {
            ClipItem item;
            item.id = uuid::create();
            item.createdAt = 700000000.0;
            item.contentHash = QString(64, u'a');
            item.text = text;
            return item;
        };
        QTemporaryDir dir;
        const HistoryPersistence persistence(dir.path());
        QList<ClipItem> items{clip(QStringLiteral("one")), clip(QStringLiteral("two"))};
        const QByteArray file = HistoryPersistence::encode(items).value();
        QVERIFY(persistence.write(file));
        // The copy keeps the id of "two", and by that id the record replaces the clip. A record
        // with a new id, like "three", is added instead; appendJournalRecord() writes both.
        ClipItem changed = items.at(1);
        changed.text = QStringLiteral("two (changed)");
        QByteArray lines;
        for (const QString &step : journal.split(u'|')) {
            if (step == u"header")
                lines += HistoryPersistence::journalHeader(file);
            else if (step == u"stale header")
                lines += HistoryPersistence::journalHeader("[]");
            else if (step == u"added three")
                HistoryPersistence::appendJournalRecord(lines, clip(QStringLiteral("three")));
            else if (step == u"changed two")
                HistoryPersistence::appendJournalRecord(lines, changed);
            else if (step == u"removed one")
                HistoryPersistence::appendJournalRemoval(lines, items.at(0).id);
            else if (step == u"damaged")
                lines += "{\"id\":\"not a clip\"}\n";
            else if (step == u"cut")
                lines += "{\"removed\":\"" + uuid::toText(items.at(0).id).toLatin1();
        }
        // The steps go to disk in a single append, after the history file they refer to has been
        // written.
        QVERIFY(persistence.appendJournal(lines, true));
        QCOMPARE(modeOf(persistence.journalFilePath()), 0600u);

        const HistoryPersistence::LoadResult loaded = persistence.load();
        QCOMPARE(loaded.state, HistoryPersistence::LoadState::loaded);
        // True in all rows: a journal that is ignored still counts as found.
        QVERIFY(loaded.journalFound);
        QStringList texts;
        for (const ClipItem &item : loaded.items)
            texts << item.text.value_or(QString());
        QCOMPARE(texts, expected);
        QCOMPARE(contentOf(persistence.historyFilePath()), file); // loading never rewrites
    }

    // The journal is only ever a regular file of ours: a link or FIFO in its
    // place is refused without blocking.
    void journalRefusesLinksAndFifos()
    {
        QTemporaryDir dir;
        const HistoryPersistence persistence(dir.path());
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
        writeRaw(elsewhere, "theirs");
        // The link stands where the journal belongs. An append that followed it would add to a
        // file that is not ours.
        QVERIFY(QFile::link(elsewhere, persistence.journalFilePath()));
        QString error;
        QVERIFY(!persistence.appendJournal("line\n", false, &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(contentOf(elsewhere), QByteArray("theirs"));
        // Removes the link only, not its target, to free the name for the FIFO.
        QVERIFY(QFile::remove(persistence.journalFilePath()));
        // Opening a FIFO for writing waits until somebody reads from it. Nobody does here, so a
        // plain open would hang the test.
        QCOMPARE(::mkfifo(QFile::encodeName(persistence.journalFilePath()).constData(), 0600), 0);
        QVERIFY(!persistence.appendJournal("line\n", false, &error));
    }

    void jsonStrings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("solidus") << QStringLiteral("a/b") << QByteArray("\"a\\/b\"");
        QTest::newRow("quote and backslash") << QStringLiteral("\"\\") << QByteArray("\"\\\"\\\\\"");
        QTest::newRow("controls") << QStringLiteral("\n\t\u0001\u001f") << QByteArray("\"\\n\\t\\u0001\\u001f\"");
        QTest::newRow("non-ASCII as UTF-8") << QStringLiteral("é€😀") << QByteArray("\"é€😀\"");
        // Half a surrogate pair is no character; it is replaced, never written raw.
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << QByteArray("\"?\"");
    }
    void jsonStrings()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        QCOMPARE(jsonwriter::compact(text), expected);
    }

    void missingFileGivesEmptyHistory()
    {
        QTemporaryDir dir;
        // Two folder levels are missing. load() has to report that and must not create them, as
        // the last check shows.
        const HistoryPersistence persistence(dir.filePath(QStringLiteral("absent/Mirvane")));
        const auto result = persistence.load();
        QCOMPARE(result.state, HistoryPersistence::LoadState::missing);
        QVERIFY(result.items.isEmpty());
        QVERIFY(!QFileInfo::exists(persistence.rootDirectory()));
    }

    void loadsClipsInFileOrder()
    {
        QTemporaryDir dir;
        const HistoryPersistence persistence(dir.path());
        const QUuid a = uuid::create();
        const QUuid b = uuid::create();
        // The second record carries an unknown key, color, which is skipped and does not spoil the
        // file.
        writeRaw(persistence.historyFilePath(), "[" + validElement(a) + "," + validElement(b, R"(,"color":"red")") + "]");
        const auto result = persistence.load();
        QCOMPARE(result.state, HistoryPersistence::LoadState::loaded);
        QCOMPARE(result.items.size(), 2);
        QCOMPARE(result.items.at(0).id, a);
        QCOMPARE(result.items.at(1).id, b);
    }

    void unreadableFileIsSetAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("{oops");
        // An empty file is not taken for an empty history; it may be the rest of a failed write
        // and is kept for inspection.
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("object, not array") << QByteArray("{}");
        // One bad record condemns the file as a whole: the good record before it is not loaded
        // alone, since the next save would then drop the other one for good.
        QTest::newRow("one malformed element")
            << QByteArray("[" + validElement(uuid::create()) + R"(,{"id":"nope","kind":"text"}])");
        // The record's kind is "image", so the replacement leaves well-formed JSON with a kind
        // that does not exist.
        QTest::newRow("unknown kind") << QByteArray("[" + validElement(uuid::create()).replace("image", "video") + "]");
    }
    void unreadableFileIsSetAside()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const HistoryPersistence persistence(dir.path());
        // An earlier set-aside file must survive.
        writeRaw(dir.filePath(QStringLiteral("history.unreadable-1.json")), "earlier");
        // The name with the number 1 is already taken, so this file has to be moved to the one
        // with the number 2.
        writeRaw(persistence.historyFilePath(), content);

        const auto result = persistence.load();
        QCOMPARE(result.state, HistoryPersistence::LoadState::setAside);
        QVERIFY(result.items.isEmpty());
        QVERIFY(!QFile::exists(persistence.historyFilePath()));
        QCOMPARE(result.setAsidePath, dir.filePath(QStringLiteral("history.unreadable-2.json")));
        QFile moved(result.setAsidePath);
        QVERIFY(moved.open(QIODevice::ReadOnly));
        // The set-aside file keeps its bytes unchanged, so its content can still be recovered by
        // hand.
        QCOMPARE(moved.readAll(), content);
        QFile earlier(dir.filePath(QStringLiteral("history.unreadable-1.json")));
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        QCOMPARE(earlier.readAll(), QByteArray("earlier"));
    }

    // Whatever stands at history.json that is not a regular file of a sane
    // size is set aside unread: start-up never blocks on a FIFO, never reads
    // a device, never loads gigabytes.
    void historyOfAnyOtherKindIsSetAside_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("problem");
        // Opening a FIFO for reading waits for a writer, and there is none in this test.
        QTest::newRow("fifo") << QStringLiteral("fifo") << QStringLiteral("not a regular file");
        // /dev/zero never ends, so a reader that followed the link would not reach the end of the
        // file.
        QTest::newRow("link to /dev/zero") << QStringLiteral("zero") << QStringLiteral("symbolic link");
        QTest::newRow("folder") << QStringLiteral("folder") << QStringLiteral("is a folder");
        // The test makes the file 513 MiB, which is 537919488 bytes and one MiB over the limit. It
        // is sparse and takes up next to no disk space.
        QTest::newRow("over 512 MiB") << QStringLiteral("huge") << QStringLiteral("larger than");
    }
    void historyOfAnyOtherKindIsSetAside()
    {
        QFETCH(QString, kind);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        const HistoryPersistence persistence(dir.path());
        const QString path = persistence.historyFilePath();
        // mkfifo() wants the path in the encoding of the file system, not as a QString.
        const QByteArray native = QFile::encodeName(path);
        if (kind == u"fifo")
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        else if (kind == u"zero")
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        else if (kind == u"folder")
            QVERIFY(QDir().mkdir(path));
        else
            QVERIFY(QFile(path).open(QIODevice::WriteOnly) && QFile::resize(path, qint64(513) << 20)); // sparse

        QElapsedTimer elapsed;
        elapsed.start();
        const auto result = persistence.load();
        QVERIFY(elapsed.elapsed() < 5000);
        QCOMPARE(result.state, HistoryPersistence::LoadState::setAside);
        QVERIFY(result.items.isEmpty());
        QVERIFY2(result.problem.contains(problem), qPrintable(result.problem));
        // The message has to name the new place, so that the user can find the old file.
        QVERIFY(result.problem.contains(result.setAsidePath));
        QVERIFY(!QFileInfo::exists(path) && !isLink(path));
        // The next save starts a fresh, regular history file.
        QVERIFY(persistence.write("[]"));
        QCOMPARE(contentOf(path), QByteArray("[]"));
    }

    // A linked history.json is set aside as the link; its target is never
    // read, written, or chmod'ed.
    void linkedHistoryFileIsNeverFollowed()
    {
        QTemporaryDir dir;
        const HistoryPersistence persistence(dir.filePath(QStringLiteral("Mirvane")));
        // Nothing has been saved yet, so the folder that is to hold the link has to be made by
        // hand.
        QVERIFY(QDir().mkdir(persistence.rootDirectory()));
        const QString target = dir.filePath(QStringLiteral("someone-elses.json"));
        writeRaw(target, "[]");
        // Qt's permission bits use one hexadecimal digit each for owner, user, group and others,
        // so 0x6644 is mode 0644. The later check would notice a change to the owner-only 0600.
        QVERIFY(QFile::setPermissions(target, QFileDevice::Permissions(0x6644)));
        QVERIFY(QFile::link(target, persistence.historyFilePath()));

        const auto result = persistence.load();
        QCOMPARE(result.state, HistoryPersistence::LoadState::setAside);
        // The entry was renamed as it stood: what lies at the new path is still a link, not a copy
        // of the target.
        QVERIFY(isLink(result.setAsidePath));
        // These bytes differ from the target's [], so a write that went through the link would
        // show up there.
        QVERIFY(persistence.write("[{}]"));
        QVERIFY(!isLink(persistence.historyFilePath()));
        QCOMPARE(contentOf(target), QByteArray("[]"));
        QCOMPARE(modeOf(target), 0644u);
        // Were the link back, the write refuses it rather than writing through.
        QVERIFY(QFile::remove(persistence.historyFilePath()));
        // load() sets a link aside, while write() alone refuses to go on and leaves the link where
        // it is. This link appears after load() has run, so only the check in write() can catch
        // it.
        QVERIFY(QFile::link(target, persistence.historyFilePath()));
        QString error;
        QVERIFY(!persistence.write("[{}]", &error));
        QVERIFY2(error.contains(QStringLiteral("symbolic link")), qPrintable(error));
        QCOMPARE(contentOf(target), QByteArray("[]"));
    }

    // A linked Images folder: nothing is deleted, read or chmod'ed in the
    // folder it points to; the next write sets the link aside.
    void linkedImagesFolderIsNeverFollowed()
    {
        QTemporaryDir dir;
        const HistoryPersistence persistence(dir.filePath(QStringLiteral("Mirvane")));
        // Creates the root folder, in which the link called Images is placed below.
        QVERIFY(persistence.write("[]"));
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkdir(elsewhere));
        QVERIFY(QFile::setPermissions(elsewhere, QFileDevice::Permissions(0x7755)));
        // A name in the form the class itself gives to images, so that the link is what protects
        // the file, not an odd name.
        const QString name = HistoryPersistence::imageFileName(uuid::create());
        writeRaw(elsewhere + u'/' + name, "their file");
        QVERIFY(QFile::link(elsewhere, persistence.filesDirectory()));

        // The order matters: removing and reading are tried while the link is still in place,
        // because writeFile() then moves it aside and makes a real folder.
        persistence.removeImage(name);
        QVERIFY(!persistence.readFile(name));
        QVERIFY(persistence.writeFile("png", HistoryPersistence::imageFileName(uuid::create())));

        // Their file still exists with its content, so removeImage() did not reach through the
        // link.
        QCOMPARE(contentOf(elsewhere + u'/' + name), QByteArray("their file"));
        // Had the folder been made owner-only through the link, this would be 0700.
        QCOMPARE(modeOf(elsewhere), 0755u);
        QVERIFY(!isLink(persistence.filesDirectory()));
        QCOMPARE(modeOf(persistence.filesDirectory()), 0700u);
        QVERIFY(isLink(persistence.rootDirectory() + QStringLiteral("/Images.unreadable-1")));
    }

    // A clip's own file that is a link (or a FIFO) is not read at paste time.
    void clipFileMustBeRegular_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("link to a file") << QStringLiteral("link");
        QTest::newRow("link to /dev/zero") << QStringLiteral("zero");
        QTest::newRow("fifo") << QStringLiteral("fifo");
    }
    void clipFileMustBeRegular()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const HistoryPersistence persistence(dir.filePath(QStringLiteral("Mirvane")));
        // Writing any file creates the folder that the link or FIFO is put into next.
        QVERIFY(persistence.writeFile("png", QStringLiteral("other.png")));
        // Lies outside the program's folder; its content must not reach a caller through a link
        // that carries a clip's file name.
        const QString secret = dir.filePath(QStringLiteral("secret.txt"));
        writeRaw(secret, "not for the clipboard");
        const QString name = HistoryPersistence::imageFileName(uuid::create());
        const QString path = persistence.filePath(name);
        if (kind == u"link")
            QVERIFY(QFile::link(secret, path));
        else if (kind == u"zero")
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        else
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);

        QElapsedTimer elapsed;
        elapsed.start();
        // No value comes back in any row. With the FIFO a plain open would wait for a writer, and
        // with /dev/zero the reading would not end.
        QVERIFY(!persistence.readFile(name));
        QVERIFY(elapsed.elapsed() < 5000);
        QVERIFY(!QFileInfo::exists(path) && !isLink(path)); // set aside
        QCOMPARE(contentOf(secret), QByteArray("not for the clipboard"));
    }

    // A full disk or a read-only folder: the write says why, and the last
    // good history file stays as it was.
    void failedWriteKeepsTheLastGoodFile_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("full disk") << false;
        QTest::newRow("read-only folder") << true;
    }
    void failedWriteKeepsTheLastGoodFile()
    {
        QFETCH(bool, readOnly);
        testsupport::SmallDisk disk;
        const HistoryPersistence persistence(disk.path() + QStringLiteral("/Mirvane"));
        // Written while there is still room; this is the content that has to survive the failures
        // below.
        QVERIFY(persistence.write("[\"good\"]"));
        if (readOnly) {
            // Skipped where the folder cannot be made read-only, since the write would then
            // succeed and the test would say nothing.
            if (!disk.makeReadOnly())
                QSKIP("a read-only folder needs a tmpfs of its own (run as root)");
        } else {
            disk.fill();
        }
        QString error;
        // 256 KiB, so that the data cannot slip into a little room left on the disk. The leading
        // spaces keep it valid JSON: only the disk is a reason to fail.
        QVERIFY(!persistence.write(QByteArray(256 * 1024, ' ') + "[]", &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!persistence.writeFile(QByteArray(256 * 1024, 'p'), QStringLiteral("X.png"), &error));
        QVERIFY(!error.isEmpty());
        // Lifts the limit or the write protection before the history file is read again.
        disk.restore();
        QCOMPARE(contentOf(persistence.historyFilePath()), QByteArray("[\"good\"]"));
        // Records how the failure was brought about, by a tmpfs or by the limit on file size,
        // together with the system's reason.
        qInfo("%s on %s: %s", readOnly ? "read-only" : "full", disk.isTmpfs() ? "tmpfs" : "RLIMIT_FSIZE",
              qPrintable(error));
    }

    void foreignFileNamesAreDropped_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("kept");
        // The id of the clip that the test builds below, in the upper-case spelling that the names
        // must have.
        const QString id = QStringLiteral("0F0E0D0C-0B0A-4908-8706-050403020100");
        QTest::newRow("own png") << id + ".png" << true;
        QTest::newRow("own snapshot") << id + "-page.jpg" << true;
        QTest::newRow("own rich") << id + ".rich" << true;
        // The same UUID, but names are compared letter by letter, so the lower-case spelling is
        // not the clip's own.
        QTest::newRow("lower-case id") << id.toLower() + ".png" << false;
        QTest::newRow("other suffix") << id + ".txt" << false;
        // Well formed, but made from the id of another clip; a record may not point at a file that
        // is not its own.
        QTest::newRow("other clip") << QStringLiteral("11111111-2222-4333-8444-555555555555.png") << false;
        QTest::newRow("parent folder") << QStringLiteral("../history.json") << false;
        QTest::newRow("absolute path") << QStringLiteral("/etc/passwd") << false;
        // This name ends with a valid one and the next row begins with one, so the whole string
        // has to match, not just a part.
        QTest::newRow("own id in a subfolder") << QStringLiteral("x/") + id + ".png" << false;
        QTest::newRow("own id then more") << id + ".png/../../x" << false;
    }
    void foreignFileNamesAreDropped()
    {
        QFETCH(QString, name);
        QFETCH(bool, kept);
        QTemporaryDir dir;
        const HistoryPersistence persistence(dir.path());
        const QUuid id = *uuid::fromText(QStringLiteral("0f0e0d0c-0b0a-4908-8706-050403020100"));
        // The three fields get the same name. The expectation is the same for all of them, so a
        // kept suffix such as .rich is kept in any of these fields, not only in richFileName.
        QJsonObject fields{{QStringLiteral("imageFileName"), name},
                           {QStringLiteral("linkImageFileName"), name},
                           {QStringLiteral("richFileName"), name}};
        // Lets Qt do the quoting, then turns the object into members to splice in: {"a":"x"}
        // becomes ,"a":"x" once the first brace is a comma and the last one is cut off.
        QByteArray extra = QJsonDocument(fields).toJson(QJsonDocument::Compact);
        extra[0] = ',';
        extra.chop(1);
        writeRaw(persistence.historyFilePath(), "[" + validElement(id, QString::fromUtf8(extra)) + "]");

        const auto result = persistence.load();
        QCOMPARE(result.state, HistoryPersistence::LoadState::loaded);
        const ClipItem &item = result.items.at(0);
        // A foreign name costs the clip only that field; the clip itself is still loaded.
        const std::optional<QString> expected = kept ? std::optional<QString>(name) : std::nullopt;
        QCOMPARE(item.imageFileName, expected);
        QCOMPARE(item.linkImageFileName, expected);
        QCOMPARE(item.richFileName, expected);
    }

    void filesAreOwnerOnly()
    {
        QTemporaryDir dir;
        // The folder "a" does not exist either, so the missing parents have to be created along
        // the way.
        const HistoryPersistence persistence(dir.filePath(QStringLiteral("a/Mirvane")));
        // Comes before write() on purpose: storing a clip's file has to create the root folder as
        // well as the Images folder in it.
        QVERIFY(persistence.writeFile("png", QStringLiteral("X.png")));
        QVERIFY(persistence.write("[]"));
        // Folders are 0700 and files 0600, so no other account can list or read the history.
        QCOMPARE(modeOf(persistence.rootDirectory()), 0700u);
        QCOMPARE(modeOf(persistence.filesDirectory()), 0700u);
        QCOMPARE(modeOf(persistence.filePath(QStringLiteral("X.png"))), 0600u);
        QCOMPARE(modeOf(persistence.historyFilePath()), 0600u);
        QCOMPARE(persistence.readFile(QStringLiteral("X.png")).value(), QByteArray("png"));
        QCOMPARE(persistence.imageURL(QStringLiteral("X.png")),
                 QUrl::fromLocalFile(persistence.filesDirectory() + QStringLiteral("/X.png")));

        persistence.removeImage(QStringLiteral("X.png"));
        // Removing a file that is already gone must do nothing.
        persistence.removeImage(QStringLiteral("X.png"));
        QVERIFY(!persistence.readFile(QStringLiteral("X.png")));
    }

    void writeFileFailsWhenImagesIsNotAFolder()
    {
        QTemporaryDir dir;
        const HistoryPersistence persistence(dir.path());
        // A regular file called Images is in the way. Unlike a link in that place, it is not set
        // aside here, and the write fails.
        writeRaw(persistence.filesDirectory(), "a file in the way");
        QVERIFY(!persistence.writeFile("png", QStringLiteral("X.png")));
    }

    void richDataRoundTrip()
    {
        // The second value contains a NUL byte, so its length of 11 is given; without it
        // QByteArray would stop at the NUL. The last entry has a key outside ASCII and an empty
        // value, and both must survive.
        const RichData rich{{QStringLiteral("text/html"), QByteArray("<b>bold</b>")},
                            {QStringLiteral("text/rtf"), QByteArray("{\\rtf1 x}\0y", 11)},
                            {QStringLiteral("application/x-ünï"), QByteArray()}};
        const std::optional<QByteArray> bytes = richdata::encodeBinaryPlist(rich);
        QVERIFY(bytes);
        QVERIFY(bytes->startsWith("bplist00"));
        QCOMPARE(richdata::decodePlist(*bytes), std::optional<RichData>(rich));
        // 11 bytes of HTML, 11 of RTF and 0 for the empty value: only the values count, not the
        // type names.
        QCOMPARE(richdata::totalSize(rich), qint64(22));
    }

    void richDataRejectsOtherShapes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("garbage") << QByteArray("not a plist at all");
        // Starts like a binary property list, but its 11 bytes cannot hold the 32-byte trailer
        // that such a file ends with.
        QTest::newRow("truncated binary") << QByteArray("bplist00\xd1\x01\x02", 11);
        // Well-formed XML with a valid data value; only the root is wrong, since it has to be a
        // dictionary.
        QTest::newRow("array root") << QByteArray(
            R"(<?xml version="1.0"?><plist version="1.0"><array><data>AA==</data></array></plist>)");
        // The values have to be data; a string is not converted.
        QTest::newRow("string value") << QByteArray(
            R"(<?xml version="1.0"?><plist version="1.0"><dict><key>a</key><string>x</string></dict></plist>)");
        QTest::newRow("empty") << QByteArray();
        // A dictionary key holding a NUL character: a UTF-16 key with U+0000
        // (found by fuzzing) or a character reference to 0.
        QFile nulKey(QStringLiteral(MIRVANE_TEST_DATA_DIR "/fuzz/RichPlist/crash-utf16-nul-key.bplist"));
        // Read while the table is being built. If the file cannot be opened, the function ends
        // here and the rows below are not added.
        QVERIFY(nulKey.open(QIODevice::ReadOnly));
        QTest::newRow("binary key with U+0000") << nulKey.readAll();
        // XML 1.0 does not allow a reference to character 0, so the document must be refused and
        // the key not cut at the NUL.
        QTest::newRow("XML key with &#0;") << QByteArray(
            R"(<?xml version="1.0"?><plist version="1.0"><dict><key>a&#0;b</key><data>AA==</data></dict></plist>)");
    }
    void richDataRejectsOtherShapes()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(!richdata::decodePlist(bytes));
    }

    void richDataReadsXmlDictionary()
    {
        const QByteArray xml(
            R"(<?xml version="1.0"?><plist version="1.0"><dict><key>text/html</key><data>PGI+</data></dict></plist>)");
        // PGI+ is Base64 for the three bytes <b>. The XML form is accepted for reading although
        // encodeBinaryPlist() writes the binary one.
        QCOMPARE(richdata::decodePlist(xml), std::optional<RichData>(RichData{{QStringLiteral("text/html"), "<b>"}}));
    }
};

MIRVANE_TEST_GUILESS_MAIN(HistoryPersistenceTest)
#include "HistoryPersistenceTest.moc"
