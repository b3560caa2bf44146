// The context menu of a card: which entries show for a clip, in which order,
// with the team's roles and the devices in sight, and what each one calls.

#include "TestSupport/TestMain.h"
#include "Views/Panel/ClipContextMenu.h"

#include <QTest>

using namespace mirvane;

namespace {

enum class Sample { text, pinnedText, link, linkWithPicture, image, files, oneTime, sentOneTime };

ClipItem sample(Sample s)
{
    ClipItem item;
    item.id = QUuid::createUuid();
    item.text = QStringLiteral("hello");
    switch (s) {
    case Sample::text:
        break;
    case Sample::pinnedText:
        item.isPinned = true;
        break;
    case Sample::link:
        item.text = QStringLiteral("https://example.com/a");
        break;
    case Sample::linkWithPicture:
        item.text = QStringLiteral("https://example.com/a");
        item.linkImageFileName = QStringLiteral("page.png");
        break;
    case Sample::image:
        item.kind = ClipItem::Kind::image;
        item.text.reset();
        item.imageFileName = QStringLiteral("a.png");
        break;
    case Sample::files:
        item.kind = ClipItem::Kind::file;
        item.text.reset();
        item.filePaths = QStringList{QStringLiteral("/tmp/gone.txt"), QStringLiteral("/tmp/here.txt"),
                                     QStringLiteral("/tmp/also-here.txt")};
        break;
    case Sample::oneTime:
        item.shared = SharedInfo{4, QStringLiteral("Ana"), {}, true, false};
        break;
    case Sample::sentOneTime:
        item.shared = SharedInfo{4, QStringLiteral("Me"), {}, true, true};
        break;
    }
    return item;
}

ClipMenuState state(bool roles, bool peers)
{
    ClipMenuState s;
    if (roles)
        s.roles = {RoleDTO{3, QStringLiteral("Design"), std::nullopt}, RoleDTO{9, QStringLiteral("R&D"), std::nullopt}};
    if (peers) {
        NearbyPeer peer;
        peer.id = QStringLiteral("p1");
        peer.name = QStringLiteral("Desk laptop");
        s.peers = {peer};
    }
    return s;
}

// Titles as one line: "—" for a separator, "Name[a,b]" for a submenu.
QString outline(const QList<ClipMenuEntry> &entries)
{
    QStringList parts;
    for (const ClipMenuEntry &e : entries) {
        switch (e.role) {
        case ClipMenuEntry::Role::separator:
            parts << QStringLiteral("—");
            break;
        case ClipMenuEntry::Role::submenu: {
            QStringList children;
            for (const ClipMenuEntry &c : e.children)
                children << c.title;
            parts << e.title + u'[' + children.join(u',') + u']';
            break;
        }
        case ClipMenuEntry::Role::action:
            parts << e.title;
            break;
        }
    }
    return parts.join(QStringLiteral(" | "));
}

const ClipMenuEntry *find(const QList<ClipMenuEntry> &entries, const QString &title)
{
    for (const ClipMenuEntry &e : entries) {
        if (e.title == title)
            return &e;
    }
    return nullptr;
}

} // namespace

Q_DECLARE_METATYPE(Sample)

class ClipContextMenuTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void entries_data()
    {
        QTest::addColumn<Sample>("clip");
        QTest::addColumn<bool>("roles");
        QTest::addColumn<bool>("peers");
        QTest::addColumn<QString>("expected");
        const QString share = QStringLiteral("Share to Role[Design,R&D]");
        const QString send = QStringLiteral("Send to Nearby Device[Desk laptop]");
        QTest::newRow("plain text, alone") << Sample::text << false << false
                                           << QStringLiteral("Paste | Copy | Pin | — | Delete");
        QTest::newRow("plain text, team and device")
            << Sample::text << true << true << "Paste | Copy | Pin | " + share + " | " + send + " | — | Delete";
        QTest::newRow("plain text, device only")
            << Sample::text << false << true << "Paste | Copy | Pin | " + send + " | — | Delete";
        QTest::newRow("pinned") << Sample::pinnedText << false << false
                                << QStringLiteral("Paste | Copy | Unpin | — | Delete");
        QTest::newRow("link without picture")
            << Sample::link << false << false << QStringLiteral("Paste | Copy | Pin | Refresh Preview | — | Delete");
        QTest::newRow("link with picture")
            << Sample::linkWithPicture << false << false
            << QStringLiteral("Paste | Copy | Pin | Mark Up… | Refresh Preview | — | Delete");
        QTest::newRow("image, team and device")
            << Sample::image << true << true << "Paste | Copy | Pin | Mark Up… | " + share + " | " + send
                + " | — | Delete";
        QTest::newRow("files never shared")
            << Sample::files << true << true
            << QStringLiteral("Paste | Copy | Pin | Show in File Manager | Copy Path | — | Delete");
        // A one-time clip someone sent us is used once, never passed on.
        QTest::newRow("received one-time clip")
            << Sample::oneTime << true << true << QStringLiteral("Paste | Copy | Pin | — | Delete");
        QTest::newRow("one-time clip we sent")
            << Sample::sentOneTime << true << true << "Paste | Copy | Pin | " + share + " | " + send + " | — | Delete";
    }
    void entries()
    {
        QFETCH(Sample, clip);
        QFETCH(bool, roles);
        QFETCH(bool, peers);
        QFETCH(QString, expected);
        const auto entries = ClipContextMenu(sample(clip), state(roles, peers), {}).entries();
        QCOMPARE(outline(entries), expected);
        for (const ClipMenuEntry &e : entries) {
            QVERIFY(e.enabled);
            QCOMPARE(e.destructive, e.title == QStringLiteral("Delete"));
        }
    }

    // Each entry calls its command with the card's clip.
    void entriesCallTheirCommands()
    {
        QStringList calls;
        ClipMenuCommands c;
        const auto record = [&calls](const QString &name) {
            return [&calls, name](const ClipItem &item) { calls << name + u':' + item.text.value_or(QStringLiteral("-")); };
        };
        c.paste = record(QStringLiteral("paste"));
        c.copy = record(QStringLiteral("copy"));
        c.markUp = record(QStringLiteral("markUp"));
        c.refreshLink = record(QStringLiteral("refresh"));
        c.togglePin = [&calls](const QUuid &) { calls << QStringLiteral("pin"); };
        c.deleteItem = [&calls](const QUuid &) { calls << QStringLiteral("delete"); };
        c.shareToRole = [&calls](const ClipItem &, qint64 role) { calls << QStringLiteral("share:%1").arg(role); };
        c.sendNearby = [&calls](const ClipItem &, const NearbyPeer &peer) { calls << "send:" + peer.name; };
        const auto entries = ClipContextMenu(sample(Sample::linkWithPicture), state(true, true), c).entries();
        for (const QString &title : {QStringLiteral("Paste"), QStringLiteral("Copy"), QStringLiteral("Pin"),
                                     QStringLiteral("Mark Up…"), QStringLiteral("Refresh Preview"),
                                     QStringLiteral("Delete")})
            find(entries, title)->trigger();
        find(entries, QStringLiteral("Share to Role"))->children.at(1).trigger();
        find(entries, QStringLiteral("Send to Nearby Device"))->children.at(0).trigger();
        const QString link = QStringLiteral("https://example.com/a");
        QCOMPARE(calls, (QStringList{"paste:" + link, "copy:" + link, QStringLiteral("pin"), "markUp:" + link,
                                     "refresh:" + link, QStringLiteral("delete"), QStringLiteral("share:9"),
                                     QStringLiteral("send:Desk laptop")}));
    }

    // The file viewer gets the files that still exist, in their stored
    // order; none left still makes the (empty) request.
    void showInFileManagerKeepsExistingFiles_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("revealed");
        QTest::newRow("some gone") << QStringList{QStringLiteral("/tmp/also-here.txt"), QStringLiteral("/tmp/here.txt")}
                                   << QStringList{QStringLiteral("/tmp/here.txt"), QStringLiteral("/tmp/also-here.txt")};
        QTest::newRow("all gone") << QStringList{} << QStringList{};
    }
    void showInFileManagerKeepsExistingFiles()
    {
        QFETCH(QStringList, present);
        QFETCH(QStringList, revealed);
        std::optional<QStringList> shown;
        ClipMenuCommands c;
        c.fileExists = [present](const QUrl &url) { return present.contains(url.toLocalFile()); };
        c.revealFiles = [&shown](const QList<QUrl> &urls) {
            shown = QStringList{};
            for (const QUrl &url : urls)
                *shown << url.toLocalFile();
        };
        const auto entries = ClipContextMenu(sample(Sample::files), {}, c).entries();
        find(entries, QStringLiteral("Show in File Manager"))->trigger();
        QVERIFY(shown);
        QCOMPARE(*shown, revealed);
    }
};

MIRVANE_TEST_GUILESS_MAIN(ClipContextMenuTest)
#include "ClipContextMenuTest.moc"
