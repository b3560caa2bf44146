/*
 * Checks what a stored clip turns into when it is pasted. PasteWriter::content() takes the clip,
 * the store, a paste mode and the clean-links switch, and returns text, extra formats or file URLs
 * without touching the clipboard. Clips are copies, so after a change in the store a test has to
 * fetch the clip again by its id before asking for content. Two tests go through the monitor's
 * copy() instead, to see what really reaches the clipboard and whether the monitor recognises its
 * own write.
 */
#include "Services/Paste/PasteWriter.h"
#include "TestSupport/CaptureRig.h"
#include "TestSupport/TestImages.h"
#include "TestSupport/TestMain.h"

#include <QFile>
#include <QtTest>

using namespace mirvane;
using namespace mirvane::testsupport;

namespace {

const CopySource editorSource{QStringLiteral("Text Editor"), QStringLiteral("org.gnome.TextEditor"), std::nullopt};

// Keeps the order in which the formats are stored, so a caller that does not care about the order
// has to sort.
QStringList typesOf(const ClipboardContent &content)
{
    QStringList types;
    for (const auto &format : content.formats)
        types << format.first;
    return types;
}

} // namespace

class PasteWriterTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void richTextComesBackUntilEdited();
    void links_data();
    void links();
    void expandedShortLinkIsPastedAsItsDestination();
    void markdownFromRichFormats();
    void fileClips();
    void imageClipWithoutItsFileLeavesTheClipboardAlone();
    void imageClipIsWrittenAsPNG();
    void monitorCopyRecordsTheCount();
};

void PasteWriterTest::richTextComesBackUntilEdited()
{
    CaptureRig rig;
    const RichData rich{{mime::rtf, "{\\rtf1 {\\b Hi}}"}, {mime::html, "<b>Hi</b>"}};
    const auto clip = rig.store().addText(QStringLiteral("Hi"), editorSource, rich);
    QVERIFY(clip);
    auto content = PasteWriter::content(*clip, rig.store(), PasteMode::original, false);
    QVERIFY(content);
    QCOMPARE(content->text, QStringLiteral("Hi"));
    QStringList types = typesOf(*content);
    types.sort();
    QCOMPARE(types, (QStringList{mime::html, mime::rtf}));

    // Plain text mode drops the formats even though the clip still has them.
    content = PasteWriter::content(*clip, rig.store(), PasteMode::plainText, false);
    QVERIFY(content->formats.isEmpty());

    rig.store().updateText(clip->id, QStringLiteral("Hi, edited"));
    // The local clip still holds the text "Hi"; only the copy fetched from the store has the edit.
    const auto edited = rig.find(clip->id);
    content = PasteWriter::content(*edited, rig.store(), PasteMode::original, false);
    QCOMPARE(content->text, QStringLiteral("Hi, edited"));
    // The stored formats still say "Hi". Pasting them would bring the old text back in any
    // application that prefers rich text, so an edit puts them out of use.
    QVERIFY(content->formats.isEmpty());
}

void PasteWriterTest::links_data()
{
    QTest::addColumn<QString>("text");
    // Held as int, so the enum needs no registration with the test table; links() casts it back.
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("cleanLinks");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("written");
    const QString tracked = QStringLiteral("https://shop.example/item?id=7&utm_source=mail");
    const QString clean = QStringLiteral("https://shop.example/item?id=7");
    // With the switch on, even original mode drops utm_source, while id=7 stays because the link
    // needs it.
    QTest::newRow("clean links on") << tracked << int(PasteMode::original) << true << QString() << clean;
    QTest::newRow("original as copied") << tracked << int(PasteMode::original) << false << QString() << tracked;
    QTest::newRow("plain text as copied") << tracked << int(PasteMode::plainText) << false << QString() << tracked;
    // This mode was chosen for this one paste, so it cleans although the switch is off.
    QTest::newRow("clean-link mode cleans") << tracked << int(PasteMode::cleanLink) << false << QString() << clean;
    // Markdown cleans the address too with the switch off: the title goes in the brackets and the
    // cleaned link in the parentheses. Without a title, in the next row, the bare link is left.
    QTest::newRow("markdown with title") << tracked << int(PasteMode::markdown) << false << QStringLiteral("The Item")
                                         << "[The Item](" + clean + ")";
    QTest::newRow("markdown without title") << tracked << int(PasteMode::markdown) << false << QString() << clean;
    // Cleaning applies to links only. Both the mode and the switch ask for it here, yet the text
    // stays whole although it contains a tracking parameter.
    QTest::newRow("not a link, clean-link mode") << QStringLiteral("plain words ?utm_source=x")
                                                 << int(PasteMode::cleanLink) << true << QString()
                                                 << QStringLiteral("plain words ?utm_source=x");
}

void PasteWriterTest::links()
{
    QFETCH(QString, text);
    QFETCH(int, mode);
    QFETCH(bool, cleanLinks);
    QFETCH(QString, title);
    QFETCH(QString, written);
    CaptureRig rig;
    auto clip = rig.store().addText(text, editorSource);
    QVERIFY(clip);
    if (!title.isEmpty()) {
        rig.store().applyLinkPreview(clip->id, title, std::nullopt);
        clip = rig.find(clip->id);
    }
    const auto content = PasteWriter::content(*clip, rig.store(), PasteMode(mode), cleanLinks);
    QVERIFY(content);
    QCOMPARE(content->text, written);
    QVERIFY(content->formats.isEmpty());
}

void PasteWriterTest::expandedShortLinkIsPastedAsItsDestination()
{
    CaptureRig rig;
    auto clip = rig.store().addText(QStringLiteral("https://bit.ly/abc"), editorSource);
    QVERIFY(clip);
    // The destination is stored beside the clip's text, and original mode with cleaning off still
    // prefers it to the short link.
    rig.store().setResolvedURL(clip->id, QStringLiteral("https://long.example/article?id=1"));
    clip = rig.find(clip->id);
    const auto content = PasteWriter::content(*clip, rig.store(), PasteMode::original, false);
    QCOMPARE(content->text, QStringLiteral("https://long.example/article?id=1"));
}

void PasteWriterTest::markdownFromRichFormats()
{
    CaptureRig rig;
    const auto clip = rig.store().addText(QStringLiteral("Bold move"), editorSource,
                                          RichData{{mime::html, "<p><b>Bold</b> move</p>"}});
    const auto content = PasteWriter::content(*clip, rig.store(), PasteMode::markdown, false);
    QCOMPARE(content->text, QStringLiteral("**Bold** move"));
    // The formatting is now in the text itself; HTML sent along would let the target use that and
    // ignore the Markdown.
    QVERIFY(content->formats.isEmpty());

    // Without formats there is nothing to convert, so the text is used as it stands.
    const auto plain = rig.store().addText(QStringLiteral("no formats"), editorSource);
    QCOMPARE(PasteWriter::content(*plain, rig.store(), PasteMode::markdown, false)->text,
             QStringLiteral("no formats"));
}

void PasteWriterTest::fileClips()
{
    CaptureRig rig;
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.txt"));
    // The space tells a path from a URL: the text expected at the end has to contain "b c.txt" and
    // not an encoded form.
    const QString b = dir.filePath(QStringLiteral("b c.txt"));
    for (const QString &path : {a, b}) {
        // Only the existence of the files matters, so they stay empty; each is closed when file
        // goes out of scope.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const auto clip = rig.store().addFiles({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)}, editorSource);
    QVERIFY(clip);
    auto content = PasteWriter::content(*clip, rig.store(), PasteMode::original, false);
    QCOMPARE(content->fileURLs, (QList<QUrl>{QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)}));
    // As long as a file is left, no text is offered beside the URLs.
    QVERIFY(!content->text);

    QFile::remove(a);
    content = PasteWriter::content(*clip, rig.store(), PasteMode::original, false);
    // Files are looked up at each paste, so the missing one is left out and the other is still
    // pasted.
    QCOMPARE(content->fileURLs, QList<QUrl>{QUrl::fromLocalFile(b)});

    QFile::remove(b);
    content = PasteWriter::content(*clip, rig.store(), PasteMode::original, false);
    QVERIFY(content->fileURLs.isEmpty());
    // With both files gone, their paths are written as text, one per line, so the paste still
    // yields something.
    QCOMPARE(content->text, a + u'\n' + b);
}

// The clip's image file is gone: the user's clipboard stays as it was, and
// the caller learns there is nothing to paste.
void PasteWriterTest::imageClipWithoutItsFileLeavesTheClipboardAlone()
{
    CaptureRig rig;
    auto &monitor = rig.makeMonitor();
    const QByteArray png = solidPNG(4, 4, Qt::green);
    const auto clip = rig.store().addImage(png, editorSource);
    QVERIFY(clip && clip->imageFileName);
    QVERIFY(QFile::remove(rig.history.persistence().filePath(*clip->imageFileName)));

    rig.pasteboard.copyTextFromOtherApp(QStringLiteral("the user's own clipboard"));
    // Taken after the other application's copy, so a write by the monitor would be the only thing
    // to raise it.
    const qint64 count = rig.pasteboard.changeCount();
    QVERIFY(!monitor.copy(*clip, PasteMode::original));
    QCOMPARE(rig.pasteboard.changeCount(), count);
    // The image has to be read before the clipboard is claimed; a write that began first would
    // already have wiped the user's text.
    QCOMPARE(rig.pasteboard.writeCount(), 0);
    QCOMPARE(rig.pasteboard.data(QStringLiteral("UTF8_STRING")), QByteArray("the user's own clipboard"));
}

void PasteWriterTest::imageClipIsWrittenAsPNG()
{
    CaptureRig rig;
    const QByteArray png = solidPNG(4, 4, Qt::green);
    const auto clip = rig.store().addImage(png, editorSource);
    // Markdown and link cleaning have no meaning for an image, so the stored PNG comes back byte
    // for byte.
    const auto content = PasteWriter::content(*clip, rig.store(), PasteMode::markdown, true);
    QVERIFY(content);
    // value(0) gives an empty pair if there are no formats, so the comparison fails instead of
    // reading past the end.
    QCOMPARE(content->formats.value(0).first, mime::png);
    QCOMPARE(content->formats.value(0).second, png);
}

void PasteWriterTest::monitorCopyRecordsTheCount()
{
    CaptureRig rig;
    rig.settings.setCleanLinksOnPaste(true);
    auto &monitor = rig.makeMonitor();
    const auto clip = rig.store().addText(QStringLiteral("https://a.example/?fbclid=1&q=2"), editorSource);
    QVERIFY(monitor.copy(*clip, PasteMode::original));
    // The monitor notes the count its own write produced, so the next poll takes that state as
    // already seen.
    QCOMPARE(monitor.lastChangeCount, rig.pasteboard.changeCount());
    // The switch comes from the settings here and not from an argument: fbclid is dropped and q=2
    // is kept.
    QCOMPARE(rig.pasteboard.lastWrite()->text, QStringLiteral("https://a.example/?q=2"));
    monitor.poll();
    // Had the count not been recorded, the poll would have taken our own paste for a new copy and
    // added it to the history.
    QVERIFY(rig.added.isEmpty());
}

MIRVANE_TEST_MAIN(PasteWriterTest)
#include "PasteWriterTest.moc"
