// Which preview a clip gets, the rules of secrets, badges and chips, and every
// preview painted for real (offscreen) into images that are checked for ink
// and written to $TMPDIR/mirvane-previews for a look.

#include "Services/History/HistoryPersistence.h"
#include "Services/Team/APIRecords.h"
#include "Support/Graphemes.h"
#include "TestSupport/HistoryStoreRig.h"
#include "TestSupport/TestMain.h"
#include "Views/Panel/ClipPreview.h"
#include "Views/Shared/FileInfo.h"
#include "Views/Shared/GlassChrome.h"
#include "Views/Shared/Theme.h"
#include "Views/Shared/ThumbnailCache.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QSet>
#include <QTest>

using namespace mirvane;
using mirvane::testsupport::HistoryStoreRig;

namespace {

ClipItem textClip(const QString &text, std::optional<ClipCategory> category = std::nullopt)
{
    ClipItem item;
    item.id = QUuid::createUuid();
    item.text = text;
    item.category = category;
    return item;
}

ClipItem secretClip(std::optional<SecretKind> kind)
{
    ClipItem item = textClip(QStringLiteral("sk_live_4eC39HqLyjWDarjtT1zdp7dc"));
    item.secretKind = kind;
    return item;
}

int distinctColours(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

QString shotDir()
{
    const QString d = QDir::temp().filePath(QStringLiteral("mirvane-previews"));
    QDir().mkpath(d);
    return d;
}

} // namespace

class ClipPreviewTest : public QObject {
    Q_OBJECT

    HistoryStoreRig rig;
    ThumbnailCache thumbs;
    FileFactsCache facts;
    QTemporaryDir files;

    PreviewContext context(bool *animating = nullptr)
    {
        PreviewContext c;
        c.store = rig.store.get();
        c.now = rig.clock.now();
        c.thumbnails = &thumbs;
        c.files = &facts;
        c.requester = this;
        c.animating = animating;
        c.shimmerPhase = 0.1;
        return c;
    }

    // A card of the grid's standard size with the preview inside. Painted
    // twice: the first paint asks for pictures and file facts, the second
    // shows what arrived.
    QImage card(const ClipItem &item, const QString &name, bool maskSecrets = true, qreal height = 190)
    {
        QImage image(QSize(300, int(height)), QImage::Format_ARGB32_Premultiplied);
        auto paint = [&] {
            image.fill(Qt::transparent);
            QPainter p(&image);
            GlassStyle glass;
            glass.composited = false;
            paintGlassBackground(p, image.rect(), glass);
            const QRectF cardRect = QRectF(image.rect()).adjusted(14, 14, -14, -14);
            paintGlassCard(
                p, cardRect, Theme::tint(item.effectiveCategory()), 16, CardLook::of(false, false));
            PreviewContext c = context();
            c.maskSecrets = maskSecrets;
            paintClipPreview(p, cardRect.adjusted(12, 12, -12, -12), item, c);
        };
        // File facts arrive first, then the picture they allow.
        for (int round = 0; round < 3; ++round) {
            paint();
            QTest::qWait(30);
            if (!QTest::qWaitFor([&] { return thumbs.pool().activeThreadCount() == 0; }, 5000))
                qWarning("pictures still loading");
            QTest::qWait(30);
        }
        paint();
        image.save(QDir(shotDir()).filePath(name + QStringLiteral(".png")));
        return image;
    }

    QString writePng(const QString &path, QSize size, QColor color)
    {
        QImage image(size, QImage::Format_RGB32);
        QLinearGradient g(0, 0, size.width(), size.height());
        g.setColorAt(0, color);
        g.setColorAt(1, color.darker(300));
        QPainter p(&image);
        p.fillRect(image.rect(), g);
        p.end();
        QDir().mkpath(QFileInfo(path).path());
        image.save(path);
        return path;
    }

private Q_SLOTS:
    void initTestCase() { rig.open(); }

    void whichPreview_data()
    {
        QTest::addColumn<ClipItem>("item");
        QTest::addColumn<bool>("mask");
        QTest::addColumn<int>("kind");
        ClipItem image;
        image.kind = ClipItem::Kind::image;
        ClipItem files;
        files.kind = ClipItem::Kind::file;
        ClipItem secretImage = image;
        secretImage.secretKind = SecretKind::token;
        QTest::newRow("plain text") << textClip(QStringLiteral("hello"), ClipCategory::text) << true
                                    << int(PreviewKind::text);
        QTest::newRow("link") << textClip(QStringLiteral("https://github.com/a/b"), ClipCategory::link)
                              << true << int(PreviewKind::link);
        QTest::newRow("link category, no address") << textClip(QStringLiteral("not a url at all"),
            ClipCategory::link) << true << int(PreviewKind::text);
        QTest::newRow("colour") << textClip(QStringLiteral("#FF8800"), ClipCategory::color) << true
                                << int(PreviewKind::color);
        QTest::newRow("colour the parser rejects")
            << textClip(QStringLiteral("#GG"), ClipCategory::color) << true << int(PreviewKind::text);
        QTest::newRow("secret masked") << secretClip(SecretKind::apiKey) << true << int(PreviewKind::secret);
        QTest::newRow("secret unmasked") << secretClip(SecretKind::apiKey) << false << int(PreviewKind::text);
        QTest::newRow("image") << image << true << int(PreviewKind::image);
        QTest::newRow("secret image is never masked") << secretImage << true << int(PreviewKind::image);
        QTest::newRow("files") << files << true << int(PreviewKind::files);
    }
    void whichPreview()
    {
        QFETCH(ClipItem, item);
        QFETCH(bool, mask);
        QFETCH(int, kind);
        QCOMPARE(int(previewKind(item, mask)), kind);
    }

    void longTextsAreCutInGraphemes()
    {
        const QString flag = QStringLiteral("🇫🇷");
        QString text;
        for (int i = 0; i < 700; ++i)
            text += flag;
        const QString cut = previewText(text);
        QCOMPARE(graphemes::count(cut), 600);
        QCOMPARE(cut.size(), 600 * flag.size());
        QCOMPARE(previewText(QStringLiteral("short")), QStringLiteral("short"));
    }

    // A card reads only the start of a long clip, and shows what the whole
    // text would give.
    void previewOfAClipIsTheStartOfItsText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("units");
        QTest::newRow("short") << QStringLiteral("a line") << qsizetype(6);
        QTest::newRow("long") << QStringLiteral("déjà vu ").repeated(2000) << qsizetype(600);
        QTest::newRow("flags, two pairs a character") << QStringLiteral("🇫🇷").repeated(700) << qsizetype(2400);
        // Six units a character: more than the start read at first.
        QTest::newRow("long clusters") << QStringLiteral("e\u0301\u0302\u0303\u0304\u0305").repeated(700)
                                       << qsizetype(3600);
    }

    void previewOfAClipIsTheStartOfItsText()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, units);
        ClipItem item;
        item.text = text;
        QCOMPARE(previewText(item), previewText(text));
        QCOMPARE(previewText(item).size(), units);
    }

    void secretHeader_data()
    {
        QTest::addColumn<ClipItem>("item");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("title");
        ClipItem oneTime = secretClip(SecretKind::oneTimeCode);
        oneTime.shared = SharedInfo { 1, QStringLiteral("Ada"), {}, true, false };
        QTest::newRow("api key") << secretClip(SecretKind::apiKey) << "lock.shield.fill"
                                 << "API key";
        QTest::newRow("no kind reads as token") << secretClip(std::nullopt) << "lock.shield.fill"
                                                << "Token";
        QTest::newRow("card") << secretClip(SecretKind::cardNumber) << "lock.shield.fill"
                              << "Card number";
        QTest::newRow("received one-time") << oneTime << "flame.fill"
                                           << "One-time clip";
    }
    void secretHeader()
    {
        QFETCH(ClipItem, item);
        QFETCH(QString, symbol);
        QFETCH(QString, title);
        QCOMPARE(secretSymbol(item), symbol);
        QCOMPARE(secretTitle(item), title);
    }

    void expiryLines()
    {
        ClipItem item = secretClip(SecretKind::token);
        QVERIFY(!expiryLine(item, 1000));
        item.expiresAt = 1000 + 5 * 60;
        QCOMPARE(*expiryLine(item, 1000), QStringLiteral("Disappears in 5 minutes"));
        item.isPinned = true;
        QVERIFY(!expiryLine(item, 1000));
    }

    void sharedBadges_data()
    {
        QTest::addColumn<SharedInfo>("shared");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("fill");
        QTest::newRow("received") << SharedInfo { 1, QStringLiteral("Ada"), {}, false, false }
                                  << "person.2.fill"
                                  << "Ada"
                                  << "#22c55e";
        QTest::newRow("outgoing") << SharedInfo { 1, QStringLiteral("Me"), {}, false, true }
                                  << "arrow.up.circle.fill"
                                  << "Shared"
                                  << "#22c55e";
        QTest::newRow("received one-time")
            << SharedInfo { 1, QStringLiteral("Ada"), {}, true, false } << "flame.fill"
            << "Ada"
            << "#fb923c";
        QTest::newRow("outgoing one-time")
            << SharedInfo { 1, QStringLiteral("Me"), {}, true, true } << "flame.fill"
            << "Shared"
            << "#fb923c";
    }
    void sharedBadges()
    {
        QFETCH(SharedInfo, shared);
        QFETCH(QString, symbol);
        QFETCH(QString, label);
        QFETCH(QString, fill);
        QCOMPARE(sharedBadgeSymbol(shared), symbol);
        QCOMPARE(sharedBadgeLabel(shared), label);
        const QColor c = sharedBadgeFill(shared, QColor(0x22, 0xC5, 0x5E));
        QCOMPARE(c.name(), fill);
        QVERIFY(qAbs(c.alphaF() - 0.85) < 0.01);
    }

    void tagChipsAndMoreFiles_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("hidden");
        QTest::newRow("none") << 0 << 0 << 0;
        QTest::newRow("three: no count") << 3 << 3 << 0;
        QTest::newRow("five: three and +2") << 5 << 3 << 2;
    }
    void tagChipsAndMoreFiles()
    {
        QFETCH(int, count);
        QFETCH(int, shown);
        QFETCH(int, hidden);
        QStringList tags;
        for (int i = 0; i < count; ++i)
            tags << QStringLiteral("t%1").arg(i);
        const TagChips chips = tagChips(tags);
        QCOMPARE(chips.shown.size(), shown);
        QCOMPARE(chips.hidden, hidden);
        QCOMPARE(moreFilesLine(count, 3),
            hidden ? std::optional<QString>(QStringLiteral("+%1 more").arg(hidden)) : std::nullopt);
    }

    // Line breaks stay breaks; the last visible line is that line alone,
    // ending in "…" when text is left over.
    void wrappedLinesKeepTheirBreaks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qreal>("width");
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<QStringList>("lines");
        const QString ellipsis(QChar(0x2026));
        QTest::newRow("code cut after four lines")
            << QStringLiteral("def fib(n):\n    a, b = 0, 1\n    for _ in range(n):\n        a, b = b, a + b\n    return a")
            << qreal(600) << 4
            << QStringList{QStringLiteral("def fib(n):"), QStringLiteral("    a, b = 0, 1"),
                           QStringLiteral("    for _ in range(n):"), QStringLiteral("        a, b = b, a + b") + ellipsis};
        QTest::newRow("fits: no ellipsis") << QStringLiteral("Hi {customer_name},\r\nThanks") << qreal(600) << 4
                                           << QStringList{QStringLiteral("Hi {customer_name},"), QStringLiteral("Thanks")};
        QTest::newRow("blank lines count") << QStringLiteral("one\n\nthree\nfour") << qreal(600) << 2
                                           << QStringList{QStringLiteral("one"), ellipsis};
    }
    void wrappedLinesKeepTheirBreaks()
    {
        QFETCH(QString, text);
        QFETCH(qreal, width);
        QFETCH(int, maxLines);
        QFETCH(QStringList, lines);
        const QFont font = Theme::font(13, QFont::Normal, Theme::Design::monospaced);
        QCOMPARE(wrappedLines(text, font, width, 1000, maxLines), lines);
    }

    // A long line wraps; the one cut at the limit is elided within the width.
    void aLongLineIsElidedAtTheLimit()
    {
        const QFont font = Theme::font(13, QFont::Normal, Theme::Design::rounded);
        const QString text = QStringLiteral("word ").repeated(200) + QStringLiteral("\nlast");
        const QStringList lines = wrappedLines(text, font, 200, 1000, 3);
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines.last().endsWith(QChar(0x2026)));
        QVERIFY(!lines.last().contains(QStringLiteral("last")));
        for (const QString &line : lines)
            QVERIFY2(QFontMetricsF(font).horizontalAdvance(line) <= 200.5, qPrintable(line));
    }

    // A shared badge takes the colour of the first role the clip went to.
    void sharedBadgeColours_data()
    {
        QTest::addColumn<QList<qint64>>("roleIDs");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("first role's colour") << QList<qint64>{7, 8} << QColor(0x34, 0xD3, 0x99);
        QTest::newRow("no role ids") << QList<qint64>{} << Theme::accentStart();
        QTest::newRow("unknown role") << QList<qint64>{99} << Theme::accentStart();
        QTest::newRow("unreadable colour") << QList<qint64>{8, 7} << Theme::accentStart();
    }
    void sharedBadgeColours()
    {
        QFETCH(QList<qint64>, roleIDs);
        QFETCH(QColor, colour);
        const QList<RoleDTO> roles{{7, QStringLiteral("Design"), QStringLiteral("#34D399")},
                                   {8, QStringLiteral("Ops"), QStringLiteral("not a colour")}};
        SharedInfo shared;
        shared.roleIDs = roleIDs;
        QCOMPARE(sharedBadgeColor(shared, roles).rgba(), colour.rgba());
    }

    // A file card is as tall as what it lists: the "+N more" line and a
    // single image's own row are not cut off at the picture height.
    void fileCardsMakeRoomForEveryRow()
    {
        const auto fileClip = [](const QStringList &names) {
            ClipItem item;
            item.id = QUuid::createUuid();
            item.kind = ClipItem::Kind::file;
            QStringList paths;
            for (const QString &name : names)
                paths << QStringLiteral("/tmp/mirvane-none/") + name;
            item.filePaths = paths;
            return item;
        };
        PreviewContext c = context();
        const ClipItem three = fileClip({QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")});
        const ClipItem five = fileClip({QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt"),
                                        QStringLiteral("d.txt"), QStringLiteral("e.txt")});
        const ClipItem oneImage = fileClip({QStringLiteral("photo.png")});
        const ClipItem oneText = fileClip({QStringLiteral("notes.txt")});
        const qreal more = QFontMetricsF(Theme::captionFont()).height() + 6;
        QCOMPARE(clipPreviewHeight(five, c), clipPreviewHeight(three, c) + more);
        QVERIFY(clipPreviewHeight(five, c) > c.mediaHeight);
        QCOMPARE(clipPreviewHeight(oneImage, c), clipPreviewHeight(oneText, c) + c.mediaHeight + 6);
        // The painter takes exactly that height for files it lists in rows.
        QImage image(300, 400, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&image);
        QCOMPARE(paintFilesPreview(p, QRectF(0, 0, 300, 400), five.fileURLs(), 3, c.mediaHeight, false, c),
                 clipPreviewHeight(five, c));
    }

    void everyPreviewPaints()
    {
        HistoryStore &store = *rig.store;
        Q_UNUSED(store);
        const HistoryPersistence persistence = rig.persistence();
        QDir().mkpath(persistence.filesDirectory());

        QList<QPair<QString, ClipItem>> cases;
        ClipItem prose = textClip(
            QStringLiteral("The quick brown fox jumps over the lazy dog. ").repeated(30), ClipCategory::text);
        cases.append({ QStringLiteral("text"), prose });
        cases.append({ QStringLiteral("code"),
            textClip(
                QStringLiteral("for (int i = 0; i < n; ++i) {\n    total += values[i];\n}\nreturn total;"),
                ClipCategory::code) });
        ClipItem snapshot
            = textClip(QStringLiteral("https://www.youtube.com/watch?v=abc"), ClipCategory::link);
        snapshot.linkImageFileName = HistoryPersistence::pageSnapshotFileName(snapshot.id);
        snapshot.linkTitle = QStringLiteral("A video worth watching");
        snapshot.linkStatus = LinkStatus::ready;
        writePng(persistence.imageURL(*snapshot.linkImageFileName).toLocalFile(), QSize(1200, 800),
            QColor(0xFB7185));
        cases.append({ QStringLiteral("link-snapshot"), snapshot });
        ClipItem pending = textClip(QStringLiteral("https://github.com/example/project"), ClipCategory::link);
        pending.linkStatus = LinkStatus::pending;
        cases.append({ QStringLiteral("link-pending-art"), pending });
        ClipItem failedLink = textClip(QStringLiteral("https://shop.example.com/item/1"), ClipCategory::link);
        failedLink.linkStatus = LinkStatus::failed;
        cases.append({ QStringLiteral("link-failed-art"), failedLink });
        cases.append(
            { QStringLiteral("colour"), textClip(QStringLiteral("  #22D3EE \n"), ClipCategory::color) });
        ClipItem picture;
        picture.id = QUuid::createUuid();
        picture.kind = ClipItem::Kind::image;
        picture.imageFileName = HistoryPersistence::imageFileName(picture.id);
        writePng(
            persistence.imageURL(*picture.imageFileName).toLocalFile(), QSize(1600, 900), QColor(0x8B5CF6));
        cases.append({ QStringLiteral("image"), picture });
        ClipItem broken = picture;
        broken.id = QUuid::createUuid();
        broken.imageFileName = HistoryPersistence::imageFileName(broken.id);
        QFile bad(persistence.imageURL(*broken.imageFileName).toLocalFile());
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("garbage");
        bad.close();
        cases.append({ QStringLiteral("image-failed"), broken });
        ClipItem oneFile;
        oneFile.id = QUuid::createUuid();
        oneFile.kind = ClipItem::Kind::file;
        oneFile.filePaths = QStringList { writePng(
            files.filePath(QStringLiteral("holiday.png")), QSize(800, 600), QColor(0x34D399)) };
        cases.append({ QStringLiteral("files-one-image"), oneFile });
        ClipItem fiveFiles = oneFile;
        fiveFiles.filePaths = QStringList {};
        for (int i = 0; i < 5; ++i)
            fiveFiles.filePaths->append(files.filePath(QStringLiteral("report-%1.pdf").arg(i)));
        QFile present(fiveFiles.filePaths->at(0));
        QVERIFY(present.open(QIODevice::WriteOnly));
        present.write(QByteArray(123456, 'p'));
        present.close();
        cases.append({ QStringLiteral("files-five"), fiveFiles });
        ClipItem secret = secretClip(SecretKind::apiKey);
        secret.expiresAt = rig.clock.now() + 3600 * 3;
        cases.append({ QStringLiteral("secret"), secret });
        ClipItem burn = secretClip(SecretKind::oneTimeCode);
        burn.text = QStringLiteral("482913");
        burn.shared = SharedInfo { 4, QStringLiteral("Ada"), {}, true, false };
        cases.append({ QStringLiteral("secret-one-time"), burn });

        for (const auto &[name, item] : cases) {
            const QImage image = card(item, name);
            QVERIFY2(distinctColours(image) > 40, qPrintable(name));
        }
        // The failed picture is remembered: painting again starts no load.
        const int decodes = thumbs.decodeCount();
        card(broken, QStringLiteral("image-failed-again"));
        QCOMPARE(thumbs.decodeCount(), decodes);
        QCOMPARE(thumbs.lookup(rig.store->imageURL(broken)->toLocalFile(), ThumbSize::cardMedia).state,
            ThumbnailCache::State::failed);
        // Secrets never show their text while masked.
        QVERIFY(
            card(secret, QStringLiteral("secret-unmasked"), false) != card(secret, QStringLiteral("secret")));
    }

    // The detail pane and the grid show the same single-image file clip.
    // Whichever view asks first, each one repaints when the file's facts and
    // then its picture arrive (once per view, however often it painted
    // meanwhile), so no card keeps its placeholder until it is hovered.
    void everyViewShowingAPictureRepaintsWhenItArrives()
    {
        ClipItem oneFile;
        oneFile.id = QUuid::createUuid();
        oneFile.kind = ClipItem::Kind::file;
        const QString path = writePng(files.filePath(QStringLiteral("shared.png")), QSize(640, 480), QColor(0x60A5FA));
        oneFile.filePaths = QStringList{path};
        QObject detail;
        QObject grid;
        int detailRepaints = 0;
        int gridRepaints = 0;
        const auto paintIn = [&](QObject *view, int *repaints) {
            QImage image(300, 190, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter p(&image);
            PreviewContext c = context();
            c.requester = view;
            c.repaint = [repaints] { ++*repaints; };
            paintClipPreview(p, image.rect(), oneFile, c);
        };

        paintIn(&detail, &detailRepaints); // starts reading the file's facts
        paintIn(&grid, &gridRepaints);
        paintIn(&grid, &gridRepaints);
        QTRY_COMPARE_WITH_TIMEOUT(detailRepaints, 1, 10000);
        QCOMPARE(gridRepaints, 1);
        QVERIFY(facts.lookup(path).has_value());

        paintIn(&detail, &detailRepaints); // now an image: starts loading its picture
        paintIn(&grid, &gridRepaints);
        paintIn(&grid, &gridRepaints);
        QCOMPARE(thumbs.lookup(path, ThumbSize::cardMedia).state, ThumbnailCache::State::loading);
        QTRY_COMPARE_WITH_TIMEOUT(detailRepaints, 2, 10000);
        QCOMPARE(gridRepaints, 2);
        QCOMPARE(thumbs.lookup(path, ThumbSize::cardMedia).state, ThumbnailCache::State::ready);
    }

    void shimmerIsReportedWhileAPictureLoads()
    {
        bool animating = false;
        QImage image(200, 120, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter p(&image);
        ClipItem picture;
        picture.id = QUuid::createUuid();
        picture.kind = ClipItem::Kind::image; // no file name: no address, shimmer only
        paintClipPreview(p, image.rect(), picture, context(&animating));
        QVERIFY(animating);
        animating = false;
        paintClipPreview(p, image.rect(), textClip(QStringLiteral("still")), context(&animating));
        QVERIFY(!animating);
    }

    void badgesPaint()
    {
        QImage sheet(520, 260, QImage::Format_ARGB32_Premultiplied);
        sheet.fill(Qt::transparent);
        QPainter p(&sheet);
        paintGlassBackground(p, sheet.rect(), GlassStyle { false, 0, false, 0 });
        qreal y = 12;
        qreal x = 12;
        for (ClipCategory c : clipcategory::allCases()) {
            const QRectF r = paintCategoryBadge(p, QPointF(x, y), c);
            QCOMPARE(r.size(), categoryBadgeSize(c));
            x = r.right() + 6;
            if (x > 400) {
                x = 12;
                y = r.bottom() + 8;
            }
        }
        y += 30;
        x = 12;
        for (LinkKind k : linkkind::allCases()) {
            const QRectF r = paintKindBadge(p, QPointF(x, y), k);
            x = r.right() + 8;
        }
        y += 34;
        paintSharedBadge(p, QPointF(12, y),
            SharedInfo { 1, QStringLiteral("Ada Lovelace"), {}, false, false },
            Theme::roleColor(QStringLiteral("#22C55E")));
        paintSharedBadge(
            p, QPointF(140, y), SharedInfo { 1, QString(), {}, true, true }, Theme::accentStart());
        paintSharedBadge(
            p, QPointF(240, y), SharedInfo { 1, QString(), {}, false, true }, Theme::accentStart());
        y += 30;
        const QStringList tags { QStringLiteral("work"), QStringLiteral("invoice"), QStringLiteral("q3"),
            QStringLiteral("later"), QStringLiteral("more") };
        const QRectF row = paintTagRow(p, QPointF(12, y), tags);
        QCOMPARE(row.size().toSize(), tagRowSize(tags).toSize());
        y += 30;
        paintDomainTile(p, QRectF(12, y, 40, 40), QStringLiteral("github.com"));
        paintDomainTile(p, QRectF(60, y, 40, 40), QString());
        paintSourceIcon(p, QRectF(110, y + 12, 16, 16), std::nullopt);
        paintPill(p, QRectF(140, y, 120, 32), PillVariant::prominent, QStringLiteral("Paste"),
            QStringLiteral("return"), false);
        paintPill(p, QRectF(270, y, 110, 32), PillVariant::plain, QStringLiteral("Copy"),
            QStringLiteral("doc.on.doc"), false);
        paintPill(p, QRectF(390, y, 110, 32), PillVariant::destructive, QStringLiteral("Delete"),
            QStringLiteral("trash"), false);
        p.end();
        sheet.save(QDir(shotDir()).filePath(QStringLiteral("badges.png")));
        QVERIFY(distinctColours(sheet) > 200);
    }
};

MIRVANE_TEST_MAIN(ClipPreviewTest)
#include "ClipPreviewTest.moc"
