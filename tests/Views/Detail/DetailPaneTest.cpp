// The detail pane as widgets: each kind of clip renders (the images land in
// MIRVANE_SCREENSHOT_DIR when set), the editor and the note field reach the
// store through their buttons and keys, and an image tap opens the lightbox
// over the whole history view, which Escape and a click close.

#include "Services/History/HistoryStore.h"
#include "TestSupport/FakeDetailCommands.h"
#include "TestSupport/HistoryStoreRig.h"
#include "TestSupport/TestMain.h"
#include "Views/Detail/DetailPane.h"
#include "Views/Detail/DetailPaneParts.h"
#include "Views/Panel/HistoryPanel.h"
#include "Views/Panel/HistoryPanelModel.h"
#include "Views/Panel/LightboxView.h"
#include "Views/Shared/GlassChrome.h"
#include "Views/Shared/Theme.h"
#include "Views/Shared/ThumbnailCache.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>

using namespace mirvane;
using namespace mirvane::testsupport;

namespace {

// The pane on the panel's dark glass, as it shows in the program.
class GlassHost : public QWidget {
public:
    GlassHost() { resize(380, 1100); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        GlassStyle style;
        style.composited = false;
        paintGlassBackground(p, rect(), style);
    }
};

// The pane beside a panel model on the glass, showing the clip (none: the empty state).
struct ShownPane {
    GlassHost host;
    HistoryPanelModel panel;
    DetailPane *pane;

    ShownPane(std::shared_ptr<DetailCommands> commands, HistoryStore &store, const Clock &clock,
              std::optional<QUuid> clip)
        : panel(store, [] { return 100; }, clock)
        , pane(new DetailPane(std::move(commands), panel, &host))
    {
        pane->setGeometry(0, 0, 380, host.height());
        panel.setSelectedID(clip);
        pane->refresh();
        host.show();
    }
};

QByteArray pngBytes(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QPainter p(&image);
    p.setBrush(Qt::white);
    p.drawEllipse(QRect(QPoint(), size).adjusted(size.width() / 4, size.height() / 4, -size.width() / 4, -size.height() / 4));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

PillButton *buttonTitled(DetailContent *content, const QString &title)
{
    for (PillButton *button : content->buttons()) {
        if (button->text() == title)
            return button;
    }
    return nullptr;
}

} // namespace

class DetailPaneTest : public QObject {
    Q_OBJECT

    HistoryStoreRig rig;
    std::shared_ptr<FakeDetailCommands> commands;

    HistoryStore &store() { return *rig.store; }

    QImage render(QWidget &host)
    {
        for (int i = 0; i < 20; ++i) {
            QTest::qWait(20);
            QApplication::processEvents();
        }
        ThumbnailCache::shared().pool().waitForDone(5000);
        QTest::qWait(100);
        return host.grab().toImage();
    }

    void save(const QImage &image, const QString &name)
    {
        const QString dir = qEnvironmentVariable("MIRVANE_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        image.save(QDir(dir).filePath(name + QStringLiteral(".png")));
    }

private Q_SLOTS:
    void init()
    {
        QDir(rig.root()).removeRecursively(); // every test starts with an empty history
        rig.open();
        commands = std::make_shared<FakeDetailCommands>(store());
    }

    void cleanup()
    {
        commands.reset();
        rig.store.reset();
    }

    void rendersEveryKind_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char *kind : {"empty", "text", "code", "link", "color", "image", "files", "secret", "revealed",
                                 "shared", "result"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }

    void rendersEveryKind()
    {
        QFETCH(QString, kind);
        const CopySource source{QStringLiteral("Terminal"), QStringLiteral("org.gnome.Terminal"), {}};
        QTemporaryDir files;
        std::optional<ClipItem> clip;
        if (kind == QLatin1String("text") || kind == QLatin1String("result")) {
            clip = store().addText(QStringLiteral("Meeting notes: ship the detail pane on Thursday, then review the "
                                                  "lightbox. Ask Ada about the share menu."),
                                   source);
            store().setNote(clip->id, QStringLiteral("From the planning call"));
            store().addTag(clip->id, QStringLiteral("work"));
            store().addTag(clip->id, QStringLiteral("planning"));
            rig.clock.advance(30);
            store().updateText(clip->id, QStringLiteral("{\"ship\": \"Thursday\", \"review\": [\"lightbox\"]}"));
        } else if (kind == QLatin1String("code")) {
            clip = store().addText(QStringLiteral("int main() {\n    return 0;\n}\n"), source);
        } else if (kind == QLatin1String("link")) {
            clip = store().addText(QStringLiteral("https://github.com/example/project/pull/42"), source);
            store().setLinkStatus(clip->id, LinkStatus::pending);
        } else if (kind == QLatin1String("color")) {
            clip = store().addText(QStringLiteral("#8B5CF6"), source);
        } else if (kind == QLatin1String("image")) {
            clip = store().addImage(pngBytes(QSize(640, 400), QColor(0x2563EB)), source);
        } else if (kind == QLatin1String("files")) {
            QFile a(files.filePath(QStringLiteral("report.pdf")));
            QVERIFY(a.open(QIODevice::WriteOnly));
            a.write(QByteArray(2048, 'x'));
            a.close();
            clip = store().addFiles({QUrl::fromLocalFile(a.fileName()),
                                     QUrl::fromLocalFile(files.filePath(QStringLiteral("moved-away.txt")))},
                                    source);
        } else if (kind == QLatin1String("secret") || kind == QLatin1String("revealed")) {
            clip = store().addText(QStringLiteral("sk_live_4eC39HqLyjWDarjtT1zdp7dc"), source, std::nullopt,
                                   SecretKind::apiKey, rig.clock.now() + 600);
        } else if (kind == QLatin1String("shared")) {
            clip = store().addText(QStringLiteral("Shared by the team"), source);
            store().markShared(clip->id, SharedInfo{3, QStringLiteral("Ada"), {}, false, false});
            store().togglePin(clip->id);
            NearbyPeer peer;
            peer.id = QStringLiteral("p");
            peer.name = QStringLiteral("Desk");
            commands->peers = {peer};
        }

        ShownPane shown(commands, store(), rig.clock, clip ? std::optional(clip->id) : std::nullopt);
        GlassHost &host = shown.host;
        DetailPane *pane = shown.pane;
        if (kind == QLatin1String("revealed"))
            pane->content()->model().reveal();
        if (kind == QLatin1String("result"))
            pane->content()->model().runAction(pane->content()->model().smartActions().first().id);
        const QImage image = render(host);
        save(image, QStringLiteral("detail-") + kind);
        QCOMPARE(pane->content() != nullptr, clip.has_value());
        if (!clip)
            return;
        // Every kind shows its clip actions; files offer no share section.
        QVERIFY(buttonTitled(pane->content(), QStringLiteral("Paste")));
        QVERIFY(buttonTitled(pane->content(), QStringLiteral("Delete")));
        QCOMPARE(pane->content()->findChild<QWidget *>(QStringLiteral("ShareToTeam")) != nullptr,
                 kind != QLatin1String("files"));
        // Outside text is never read as markup.
        for (QLabel *label : pane->content()->findChildren<QLabel *>())
            QCOMPARE(label->textFormat(), Qt::PlainText);
    }

    // A long link without break points wraps anywhere, at most three lines
    // cut in the middle; nothing in the pane grows wider than the pane.
    void aLongLinkStaysInsideThePane()
    {
        const QString link = QStringLiteral("https://example.com/") + QString(600, u'a') + QStringLiteral("/end");
        const ClipItem clip = *store().addText(link, CopySource{});
        ShownPane shown(commands, store(), rig.clock, clip.id);
        const QImage image = render(shown.host);
        save(image, QStringLiteral("detail-long-link"));
        DetailContent *content = shown.pane->content();
        QVERIFY(content);
        QVERIFY2(content->width() <= 380, qPrintable(QString::number(content->width())));
        for (QWidget *child : content->findChildren<QWidget *>()) {
            if (!child->isVisible())
                continue;
            const QRect inPane(child->mapTo(content, QPoint(0, 0)), child->size());
            QVERIFY2(inPane.right() < 380, qPrintable(child->metaObject()->className() + QStringLiteral(" ")
                                                       + child->objectName()));
        }
        auto *address = content->findChild<QPlainTextEdit *>(QStringLiteral("linkAddress"));
        QVERIFY(address);
        const QString shownText = address->toPlainText();
        QVERIFY(shownText.startsWith(QStringLiteral("https://example.com/aaa")));
        QVERIFY(shownText.endsWith(QStringLiteral("aaa/end")));
        QVERIFY(shownText.contains(QChar(0x2026)));
        QVERIFY(address->height() <= 3 * QFontMetrics(address->font()).lineSpacing() + 4);
    }

    // A long text shows its start only, and stays whole through an edit:
    // the editor holds all of it, a save keeps the part never shown, a
    // cancel leaves the clip as it was. Text picked in the view copies with
    // the keyboard.
    void longTextShowsItsStartAndEditsWhole()
    {
        QString full;
        for (int line = 0; full.size() < 5 * DetailPaneModel::kShownCharacters; ++line)
            full += QStringLiteral("line %1 of the long clip\n").arg(line);
        full += QStringLiteral("the very end");
        const ClipItem clip = *store().addText(full, CopySource{});
        ShownPane shown(commands, store(), rig.clock, clip.id);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.host));
        QPointer<DetailContent> content = shown.pane->content();
        // The sections are built again after each change: wait for the button.
        const auto press = [&content](const QString &title) {
            PillButton *button = nullptr;
            QTRY_VERIFY((button = buttonTitled(content, title)));
            QTest::mouseClick(button, Qt::LeftButton);
        };
        auto *view = content->findChild<ShownText *>(QStringLiteral("ShownText"));
        QVERIFY(view && view->isVisible());
        QVERIFY(view->text().startsWith(QStringLiteral("line 0 of the long clip\n")));
        QVERIFY(view->text().endsWith(QStringLiteral("\n…")));
        QVERIFY(!view->text().contains(QStringLiteral("the very end")));
        QVERIFY(view->height() > 20 * QFontMetrics(view->font()).lineSpacing());

        // A double click picks a word; the context menu's Copy puts it on the clipboard.
        const QPoint firstWord(3, QFontMetrics(view->font()).height() / 2);
        QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, firstWord);
        QCOMPARE(view->selectedText(), QStringLiteral("line"));
        QTimer::singleShot(0, [] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            QVERIFY(menu);
            for (QAction *action : menu->actions()) {
                if (action->text() == QStringLiteral("Copy"))
                    action->trigger();
            }
            menu->close();
        });
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, firstWord, view->mapToGlobal(firstWord));
        QApplication::sendEvent(view, &menuEvent);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("line"));

        // The editor opens on the whole text; words typed at its end, then
        // Cancel leaves the clip as it was and Save keeps all of it.
        const auto editAtEnd = [&](const QString &typed, const QString &ending) {
            press(QStringLiteral("Edit text"));
            QTRY_VERIFY(content->editor()->isVisible());
            QCOMPARE(content->editor()->toPlainText(), full);
            content->editor()->moveCursor(QTextCursor::End);
            QTest::keyClicks(content->editor(), typed);
            press(ending);
        };
        editAtEnd(QStringLiteral(" dropped"), QStringLiteral("Cancel"));
        QCOMPARE(store().item(clip.id)->text, full);
        editAtEnd(QStringLiteral(" and more"), QStringLiteral("Save"));
        QCOMPARE(store().item(clip.id)->text, full + QStringLiteral(" and more"));
        shown.pane->refresh(); // as the view does when the store changes
        QTRY_VERIFY(!content->editor()->isVisible());
        view = content->findChild<ShownText *>(QStringLiteral("ShownText"));
        QTRY_VERIFY(view && view->isVisible());
        QVERIFY(!view->text().contains(QStringLiteral("and more")));
        rig.advance(3);
        QVERIFY(rig.savedBytes().contains("the very end and more"));
    }

    void middleElisionToLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<bool>("cut");
        QTest::newRow("short: whole") << QStringLiteral("https://example.com/a") << 3 << false;
        QTest::newRow("long word: cut") << QString(2000, u'x') << 3 << true;
        QTest::newRow("no limit: whole") << QString(2000, u'x') << 0 << false;
    }
    void middleElisionToLines()
    {
        QFETCH(QString, text);
        QFETCH(int, maxLines);
        QFETCH(bool, cut);
        const QFont font = Theme::font(11.5, QFont::Normal, Theme::Design::monospaced);
        const QString shown = middleElidedToLines(text, font, 300, maxLines);
        QCOMPARE(shown != text, cut);
        if (maxLines > 0)
            QVERIFY(wrappedLineCount(shown, font, 300) <= maxLines);
        if (cut)
            QVERIFY(shown.contains(QChar(0x2026)) && shown.size() > 60);
    }

    // Code from a smart action keeps its lines: no wrap, the box scrolls
    // sideways; prose still wraps to the box.
    void codeResultsKeepTheirLines_data()
    {
        QTest::addColumn<QString>("clipText");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("code");
        QTest::newRow("cURL as Python")
            << QStringLiteral("curl -X POST -H 'Content-Type: application/json' -H 'Authorization: Bearer "
                              "0123456789abcdef0123456789abcdef' -d '{\"name\": \"Ada\", \"role\": \"admin\"}' "
                              "https://api.example.com/v1/projects/42/members?include=roles")
            << QStringLiteral("curl.python") << true;
        QTest::newRow("prettified JSON")
            << QStringLiteral("{\"description\": \"a value long enough to pass the width of the result box by far\", "
                              "\"n\": 1}")
            << QStringLiteral("json.pretty") << true;
        QTest::newRow("prose in upper case")
            << QStringLiteral("a sentence long enough to need more than one line in the result box of the detail "
                              "pane, so it wraps at its words")
            << QStringLiteral("case.upper") << false;
    }
    void codeResultsKeepTheirLines()
    {
        QFETCH(QString, clipText);
        QFETCH(QString, action);
        QFETCH(bool, code);
        const ClipItem clip = *store().addText(clipText, CopySource{});
        ShownPane shown(commands, store(), rig.clock, clip.id);
        DetailPaneModel &model = shown.pane->content()->model();
        model.runAction(action);
        QVERIFY(model.actionResult());
        QLabel *result = nullptr;
        QTRY_VERIFY((result = shown.pane->content()->findChild<QLabel *>(QStringLiteral("ActionResultText"))));
        QScrollArea *box = nullptr;
        for (QWidget *w = result->parentWidget(); w && !box; w = w->parentWidget())
            box = qobject_cast<QScrollArea *>(w);
        QVERIFY(box);
        save(render(shown.host), QStringLiteral("detail-result-") + action);
        const int lines = int(model.actionResult()->text.count(QLatin1Char('\n'))) + 1;
        const int lineHeight = QFontMetrics(result->font()).lineSpacing();
        QCOMPARE(result->wordWrap(), !code);
        if (code) {
            // One line on screen per line of code, the longest wider than the box.
            QVERIFY(result->height() < (lines + 1) * lineHeight);
            QVERIFY(box->horizontalScrollBar()->maximum() > 0);
        } else {
            QVERIFY(result->height() >= 2 * lineHeight);
            QCOMPARE(box->horizontalScrollBar()->maximum(), 0);
        }
    }

    // The folder of each file in a file clip is text the user can select
    // and copy, like the other details.
    void folderPathsCanBeCopied()
    {
        QTemporaryDir files;
        const QString deep = files.filePath(QStringLiteral("projects/2026/quarterly reports/final"));
        QVERIFY(QDir().mkpath(deep));
        QFile a(deep + QStringLiteral("/summary.pdf"));
        QVERIFY(a.open(QIODevice::WriteOnly));
        a.write(QByteArray(4096, 'x'));
        a.close();
        const QString gone = files.filePath(QStringLiteral("elsewhere/moved-away.txt"));
        const ClipItem clip =
            *store().addFiles({QUrl::fromLocalFile(a.fileName()), QUrl::fromLocalFile(gone)}, CopySource{});
        ShownPane shown(commands, store(), rig.clock, clip.id);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.host));
        QList<QLineEdit *> folders;
        QTRY_VERIFY((folders = shown.pane->content()->findChildren<QLineEdit *>(QStringLiteral("FolderPath"))).size()
                    == 2);
        QTRY_VERIFY(folders[0]->isVisible() && folders[1]->isVisible());
        QCOMPARE(folders[0]->text(), QDir::toNativeSeparators(deep));
        QCOMPARE(folders[1]->text(), QDir::toNativeSeparators(files.filePath(QStringLiteral("elsewhere"))));
        QVERIFY(folders[0]->isReadOnly());
        QVERIFY(folders[0]->y() < folders[1]->y()); // each under its own row
        save(render(shown.host), QStringLiteral("detail-files-paths"));

        // Selected with the mouse and copied with the keyboard.
        QLineEdit *folder = folders[0];
        QTest::mouseClick(folder, Qt::LeftButton, {}, QPoint(4, folder->height() / 2));
        QTRY_VERIFY(folder->hasFocus());
        QTest::keyClick(folder, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(folder->selectedText(), QDir::toNativeSeparators(deep));
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(folder, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QDir::toNativeSeparators(deep));
        QCOMPARE(store().item(clip.id)->filePaths, clip.filePaths); // the clip is untouched
    }

    void editNoteAndTagThroughTheWidgets()
    {
        const ClipItem clip = *store().addText(QStringLiteral("draft text"), CopySource{});
        ShownPane shown(commands, store(), rig.clock, clip.id);
        HistoryPanelModel &panel = shown.panel;
        DetailPane *pane = shown.pane;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.host));
        QPointer<DetailContent> content = pane->content();

        // Esc closes the editor and nothing else.
        QTest::mouseClick(buttonTitled(content, QStringLiteral("Edit text")), Qt::LeftButton);
        QTRY_VERIFY(content->editor()->isVisible());
        QVERIFY(panel.handleKey(HistoryPanelModel::Key::escape, Qt::NoModifier, true));
        pane->refresh(); // as the view does on the panel's state change
        QTRY_VERIFY(!content->editor()->isVisible());
        QCOMPARE(panel.selectedID(), std::optional(clip.id));

        QTest::mouseClick(buttonTitled(content, QStringLiteral("Edit text")), Qt::LeftButton);
        QVERIFY(panel.isEditingText());
        QTRY_VERIFY(content->editor()->isVisible());
        content->editor()->selectAll();
        QTest::keyClicks(content->editor(), QStringLiteral("final text"));
        QCOMPARE(content->model().draft(), QStringLiteral("final text"));
        QTest::mouseClick(buttonTitled(content, QStringLiteral("Save")), Qt::LeftButton);
        QCOMPARE(store().item(clip.id)->text, QStringLiteral("final text"));
        QVERIFY(!panel.isEditingText());
        QCOMPARE(pane->content(), content.data()); // the same clip keeps its content
        QTRY_VERIFY(!content->editor()->isVisible());

        // The note saves on Return; the tag entry adds and empties itself.
        content->noteField()->setFocus();
        QTest::keyClicks(content->noteField(), QStringLiteral("for the report"));
        QTest::keyClick(content->noteField(), Qt::Key_Return);
        QCOMPARE(store().item(clip.id)->note, QStringLiteral("for the report"));
        content->tagField()->setFocus();
        QTest::keyClicks(content->tagField(), QStringLiteral("Work, Q3"));
        QTest::keyClick(content->tagField(), Qt::Key_Return);
        QCOMPARE(store().item(clip.id)->tagList(), (QStringList{QStringLiteral("work"), QStringLiteral("q3")}));
        QTRY_COMPARE(content->tagField()->text(), QString());
        QVERIFY(content->tagField()->hasFocus()); // the redraw keeps the field and its focus

        // The edit reaches the history file.
        rig.advance(3);
        QVERIFY(rig.savedBytes().contains("final text"));
        QVERIFY(rig.savedBytes().contains("for the report"));

        // Another clip starts afresh; a note being typed is saved as the field goes.
        content->noteField()->setFocus();
        QTest::keyClicks(content->noteField(), QStringLiteral(" too"));
        const ClipItem other = *store().addText(QStringLiteral("other"), CopySource{});
        panel.setSelectedID(other.id);
        pane->refresh();
        QCOMPARE(store().item(clip.id)->note, QStringLiteral("for the report too"));
        QCOMPARE(pane->content()->model().item().id, other.id);
        QCOMPARE(pane->content()->model().noteDraft(), QString());
        QCOMPARE(pane->content()->noteField()->toPlainText(), QString());
    }

    // "Save Image…" copies the stored PNG byte for byte; a failure shows one line.
    void saveImageThroughTheButton()
    {
        const QByteArray png = pngBytes(QSize(300, 200), QColor(0xF59E0B));
        const ClipItem clip = *store().addImage(png, CopySource{});
        ShownPane shown(commands, store(), rig.clock, clip.id);
        DetailPane *pane = shown.pane;
        QTemporaryDir dir;
        QString target = dir.filePath(QStringLiteral("Mirvane Image.png"));
        const auto previous = DetailContent::askImageTarget();
        DetailContent::askImageTarget() = [&target](QWidget *) { return target; };
        QTest::mouseClick(buttonTitled(pane->content(), QStringLiteral("Save Image…")), Qt::LeftButton);
        QFile saved(target);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QFile stored(store().imageURL(clip)->toLocalFile());
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), stored.readAll());

        target = dir.filePath(QStringLiteral("missing/folder/x.png"));
        QTest::mouseClick(buttonTitled(pane->content(), QStringLiteral("Save Image…")), Qt::LeftButton);
        QTRY_VERIFY(pane->content()->model().actionMessage().has_value());
        const auto messageShown = [&] {
            for (QLabel *label : pane->content()->findChildren<QLabel *>()) {
                if (label->isVisible() && label->text().startsWith(QStringLiteral("The image couldn't be saved")))
                    return true;
            }
            return false;
        };
        QTRY_VERIFY(messageShown());
        DetailContent::askImageTarget() = previous;
    }

    void imageTapOpensTheLightbox()
    {
        const ClipItem clip = *store().addImage(pngBytes(QSize(800, 500), QColor(0x10B981)), CopySource{});
        QWidget window;
        window.resize(1200, 800);
        HistoryView::Actions actions;
        actions.activeCount = [] { return 100; };
        actions.maskSecrets = [] { return true; };
        actions.detail = commands;
        auto *view = new HistoryView(store(), actions, &window);
        view->resize(window.size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        view->model().setSelectedID(clip.id);
        auto *lightbox = view->findChild<LightboxView *>();
        QVERIFY(lightbox && !lightbox->isVisible());
        // The pane redraws as the image's facts arrive: look the picture up each time.
        const auto picture = [view] { return view->findChild<PictureBlock *>(); };
        QTRY_VERIFY(picture() && picture()->isVisible());
        QTest::mouseClick(picture(), Qt::LeftButton);
        QCOMPARE(view->model().lightboxURL(), store().imageURL(clip));
        QVERIFY(lightbox->isVisible());
        QCOMPARE(lightbox->geometry(), view->rect());
        QTRY_VERIFY(!lightbox->image().isNull());
        QVERIFY(std::max(lightbox->image().width(), lightbox->image().height()) <= 2600);
        QTest::qWait(250); // the fade
        save(window.grab().toImage(), QStringLiteral("detail-lightbox"));

        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QVERIFY(view->handleKey(&escape));
        QVERIFY(!lightbox->isVisible());
        QVERIFY(window.isVisible()); // only the lightbox closed

        QTest::mouseClick(picture(), Qt::LeftButton);
        QVERIFY(lightbox->isVisible());
        QTest::mouseClick(lightbox, Qt::LeftButton, {}, QPoint(400, 300)); // on the image
        QVERIFY(!lightbox->isVisible());
        QTest::mouseClick(picture(), Qt::LeftButton);
        QTest::mouseClick(lightbox->closeButton(), Qt::LeftButton);
        QCOMPARE(view->model().lightboxURL(), std::nullopt);
    }
};

MIRVANE_TEST_MAIN(DetailPaneTest)
#include "DetailPaneTest.moc"
