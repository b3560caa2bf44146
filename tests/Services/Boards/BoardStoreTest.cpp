#include "Services/Boards/BoardStore.h"
#include "TestSupport/TestMain.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace mirvane;

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeRaw(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

class BoardStoreTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstRunWritesNothingUntilChanged()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath("Support");
        BoardStore store(folder);
        QVERIFY(store.boards().isEmpty());
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(!store.addSnippet(QUuid::createUuid(), "t", "b"));
        QVERIFY(!QFileInfo::exists(store.fileURL()));

        const Board board = store.addBoard("Notes", "rectangle.stack");
        QVERIFY(QFileInfo::exists(store.fileURL()));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(store.fileURL()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777u, 0600u);
        const QByteArray bytes = readAll(store.fileURL());
        QVERIFY(bytes.contains(R"("snippets":[])"));
        QVERIFY(!bytes.contains("teamBoardID"));

        BoardStore again(folder);
        QCOMPARE(again.boards(), QList<Board>{board});
    }

    void operationsKeepOrderAndAnnounce()
    {
        QTemporaryDir dir;
        BoardStore store(dir.path());
        QSignalSpy spy(&store, &BoardStore::boardsChanged);
        const Board a = store.addTemplate(BoardTemplates::support());
        const Board b = store.addTemplate(BoardTemplates::support());
        QCOMPARE(a.name, b.name);
        QVERIFY(a.id != b.id);
        QVERIFY(a.id != BoardTemplates::support().id);
        QVERIFY(a.snippets[0].id != b.snippets[0].id);
        QVERIFY(a.snippets[0].id != BoardTemplates::support().snippets[0].id);
        QCOMPARE(a.snippets[0].body, BoardTemplates::support().snippets[0].body);

        const Snippet added = *store.addSnippet(a.id, "New snippet", "");
        QCOMPARE(store.board(a.id)->snippets.size(), 6);
        QCOMPARE(store.board(a.id)->snippets.last(), added);

        Snippet changed = a.snippets[2];
        changed.title = "Changed";
        store.updateSnippet(changed, a.id);
        QCOMPARE(store.board(a.id)->snippets[2], changed);

        const QByteArray before = readAll(store.fileURL());
        const int signalsBefore = spy.count();
        store.updateSnippet(Snippet::make("x", "y"), a.id); // unknown snippet
        store.updateSnippet(changed, QUuid::createUuid());  // unknown board
        QCOMPARE(spy.count(), signalsBefore);
        QCOMPARE(readAll(store.fileURL()), before);

        store.deleteSnippet(a.snippets[0].id, a.id);
        QCOMPARE(store.board(a.id)->snippets.first().id, a.snippets[1].id);

        store.deleteBoard(QUuid::createUuid()); // matches nothing: rewritten unchanged
        QCOMPARE(store.boards().size(), 2);
        store.deleteBoard(a.id);
        QCOMPARE(store.boards().size(), 1);
        QCOMPARE(store.boards().first().id, b.id);
        QCOMPARE(BoardStore(dir.path()).boards(), store.boards());
    }

    void unreadableFileIsKept()
    {
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath("boards.json");
        const QByteArray broken = R"([{"id":"0A1B2C3D-0000-4000-8000-00000000000A","name":"n","snippets":[]}])";
        writeRaw(path, broken);
        writeRaw(QDir(dir.path()).filePath("boards.unreadable-1.json"), "earlier");

        BoardStore store(dir.path());
        QVERIFY(store.boards().isEmpty());
        store.addBoard("Fresh", "rectangle.stack");

        QCOMPARE(readAll(QDir(dir.path()).filePath("boards.unreadable-1.json")), QByteArray("earlier"));
        QCOMPARE(readAll(QDir(dir.path()).filePath("boards.unreadable-2.json")), broken);
        QCOMPARE(BoardStore(dir.path()).boards().size(), 1);
    }
};

MIRVANE_TEST_GUILESS_MAIN(BoardStoreTest)
#include "BoardStoreTest.moc"
