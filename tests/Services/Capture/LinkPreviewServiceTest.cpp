#include "Fakes/FakePageSnapshotter.h"
#include "Services/Capture/LinkPreviewService.h"
#include "Services/History/HistoryStore.h"
#include "TestSupport/HistoryStoreRig.h"
#include "TestSupport/TestMain.h"

#include <QtTest>

using namespace mirvane;
using namespace std::chrono_literals;
using testsupport::HistoryStoreRig;

namespace {
QImage solidPicture()
{
    QImage image(SnapshotJob::pageSize, QImage::Format_RGB32);
    image.fill(QColor(0x30, 0x90, 0x60));
    return image;
}

struct ServiceRig {
    ServiceRig()
        : store(history.open()), snapshotter(pages, SnapshotTiming{20s, 0ms, 1h}), service(store, snapshotter)
    {
    }

    ClipItem add(const QString &text) { return *store.addText(text, CopySource{}); }
    // Three link clips (a, b and c.example), asked for in that order.
    QList<ClipItem> enqueueLinks()
    {
        QList<ClipItem> clips;
        for (const char *url : {"https://a.example/", "https://b.example/", "https://c.example/"})
            clips << add(QString::fromLatin1(url));
        for (const ClipItem &c : clips)
            service.enqueue(c);
        return clips;
    }
    const ClipItem &item(const QUuid &id) const
    {
        for (const ClipItem &c : store.items()) {
            if (c.id == id)
                return c;
        }
        qFatal("no such clip");
    }
    // The page currently alive (at most one may be).
    FakeSnapshotPage *livePage() const
    {
        FakeSnapshotPage *live = nullptr;
        int count = 0;
        for (const auto &page : pages.pages) {
            if (page && !page->stopped) {
                live = page.data();
                ++count;
            }
        }
        if (count > 1)
            qFatal("more than one page loading");
        return live;
    }

    HistoryStoreRig history;
    HistoryStore &store;
    FakePageSnapshotter pages;
    LinkSnapshotter snapshotter;
    LinkPreviewService service;
};
} // namespace

class LinkPreviewServiceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void capturesAndStoresPreview()
    {
        ServiceRig rig;
        rig.pages.nextTitle = QStringLiteral("Example Domain");
        rig.pages.nextPicture = solidPicture();
        const ClipItem clip = rig.add(QStringLiteral("https://example.com/a"));
        rig.service.enqueue(clip);
        QCOMPARE(rig.item(clip.id).linkStatus, LinkStatus::pending);
        QVERIFY(rig.service.isRunning());

        QTRY_VERIFY(rig.livePage());
        QCOMPARE(rig.livePage()->loadedURL, QUrl(QStringLiteral("https://example.com/a")));
        rig.livePage()->finishLoading(true);

        QTRY_COMPARE(rig.item(clip.id).linkStatus, LinkStatus::ready);
        QCOMPARE(rig.item(clip.id).linkTitle, QStringLiteral("Example Domain"));
        QVERIFY(rig.item(clip.id).linkImageFileName);
        const std::optional<QByteArray> jpeg = rig.store.persistence().readFile(*rig.item(clip.id).linkImageFileName);
        QVERIFY(jpeg && jpeg->startsWith("\xff\xd8"));
        QTRY_VERIFY(!rig.service.isRunning());
    }

    void failedPageMarksClipFailed()
    {
        ServiceRig rig;
        const ClipItem clip = rig.add(QStringLiteral("https://unreachable.example/"));
        rig.service.enqueue(clip);
        QTRY_VERIFY(rig.livePage());
        rig.livePage()->finishLoading(false);
        QTRY_COMPARE(rig.item(clip.id).linkStatus, LinkStatus::failed);
        QCOMPARE(rig.item(clip.id).linkImageFileName, std::nullopt);
    }

    void sameClipTwiceLoadsOnce()
    {
        ServiceRig rig;
        const ClipItem first = rig.add(QStringLiteral("https://one.example/"));
        const ClipItem second = rig.add(QStringLiteral("https://two.example/"));
        rig.service.enqueue(first);
        rig.service.enqueue(second);
        rig.service.enqueue(second);
        QCOMPARE(rig.service.queued().count(second.id), 1);

        for (int i = 0; i < 2; ++i) {
            QTRY_VERIFY(rig.livePage());
            rig.livePage()->finishLoading(false);
            QTRY_VERIFY(!rig.livePage() || rig.pages.pages.size() > i + 1);
        }
        QTRY_VERIFY(!rig.service.isRunning());
        QCOMPARE(rig.pages.pages.size(), 2);
    }

    void onePageAtATimeInOrder()
    {
        ServiceRig rig;
        const QList<ClipItem> clips = rig.enqueueLinks();
        QStringList loaded;
        for (int i = 0; i < clips.size(); ++i) {
            QTRY_VERIFY(rig.livePage()); // livePage() fails the test if two pages load at once
            loaded << rig.livePage()->loadedURL.host();
            rig.livePage()->finishLoading(false);
            QTRY_COMPARE(rig.item(clips[i].id).linkStatus, LinkStatus::failed);
        }
        QCOMPARE(loaded, (QStringList{"a.example", "b.example", "c.example"}));
        // Finished jobs are released.
        QTRY_VERIFY(std::all_of(rig.pages.pages.cbegin(), rig.pages.pages.cend(), [](auto &p) { return p.isNull(); }));
    }

    // Turning previews off drops the waiting pages: only the one already
    // loading is captured, the others are marked failed, never loaded.
    void droppedQueueLoadsNothingMore()
    {
        ServiceRig rig;
        const QList<ClipItem> clips = rig.enqueueLinks();
        QTRY_VERIFY(rig.livePage());
        rig.service.dropQueued();
        QVERIFY(rig.service.queued().isEmpty());
        rig.livePage()->finishLoading(false);
        QTRY_VERIFY(!rig.service.isRunning());
        QCOMPARE(rig.pages.pages.size(), 1);
        QCOMPARE(rig.item(clips[1].id).linkStatus, LinkStatus::failed);
        QCOMPARE(rig.item(clips[2].id).linkStatus, LinkStatus::failed);
    }

    // An address with a user name and password is never loaded, whether the
    // clip's own text or its expanded address carries them.
    void addressWithCredentialsIsNeverLoaded_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expanded");
        QTest::newRow("in the text") << QStringLiteral("https://user:secret@example.com/a") << QString();
        QTest::newRow("user name only") << QStringLiteral("https://user@example.com/a") << QString();
        QTest::newRow("in the expanded address") << QStringLiteral("https://sho.rt/x")
                                                 << QStringLiteral("https://user:secret@example.com/b");
    }
    void addressWithCredentialsIsNeverLoaded()
    {
        QFETCH(QString, text);
        QFETCH(QString, expanded);
        ServiceRig rig;
        ClipItem clip = rig.add(text);
        if (!expanded.isEmpty()) {
            rig.store.setResolvedURL(clip.id, expanded);
            clip = rig.item(clip.id);
        }
        QCOMPARE(LinkPreviewService::pageAddress(clip), std::nullopt);
        rig.service.enqueue(clip);
        QVERIFY(!rig.service.isRunning());
        QTest::qWait(50);
        QVERIFY(rig.pages.pages.isEmpty());
    }

    void clipsNotLinksAreIgnored()
    {
        ServiceRig rig;
        const ClipItem plain = rig.add(QStringLiteral("just some words"));
        rig.service.enqueue(plain);
        QCOMPARE(rig.item(plain.id).linkStatus, std::nullopt);
        QVERIFY(!rig.service.isRunning());
        QVERIFY(rig.service.queued().isEmpty());
    }

    void deletedOrEditedClipsAreSkipped()
    {
        ServiceRig rig;
        const ClipItem busy = rig.add(QStringLiteral("https://busy.example/"));
        const ClipItem deleted = rig.add(QStringLiteral("https://deleted.example/"));
        const ClipItem edited = rig.add(QStringLiteral("https://edited.example/"));
        const ClipItem last = rig.add(QStringLiteral("https://last.example/"));
        for (const ClipItem &c : {busy, deleted, edited, last})
            rig.service.enqueue(c);
        QTRY_VERIFY(rig.livePage());
        rig.store.deleteItem(deleted.id);
        rig.store.updateText(edited.id, QStringLiteral("no longer a link"));
        rig.livePage()->finishLoading(false);

        QTRY_VERIFY(rig.livePage() && rig.livePage()->loadedURL.host() == u"last.example");
        QCOMPARE(rig.pages.pages.size(), 2);
        rig.livePage()->finishLoading(false);
        QTRY_VERIFY(!rig.service.isRunning());
    }

    void expandedAddressIsPreviewed()
    {
        ServiceRig rig;
        const ClipItem clip = rig.add(QStringLiteral("https://sho.rt/x1"));
        rig.store.setResolvedURL(clip.id, QStringLiteral("https://example.org/the/long/article"));
        rig.service.enqueue(rig.item(clip.id));
        QTRY_VERIFY(rig.livePage());
        QCOMPARE(rig.livePage()->loadedURL, QUrl(QStringLiteral("https://example.org/the/long/article")));
        rig.livePage()->finishLoading(false);
        QTRY_VERIFY(!rig.service.isRunning());
    }
};

MIRVANE_TEST_MAIN(LinkPreviewServiceTest)
#include "LinkPreviewServiceTest.moc"
