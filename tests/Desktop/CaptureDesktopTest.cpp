/*
 * Runs one clipboard monitor, wired to a real history store, for the whole test case, and checks
 * what it records and what it writes back. The fixture is built once in initTestCase; from then on
 * the monitor's callback appends each reported clip to m_added, which init empties before every
 * test function and data row. Tests put content on the clipboard, wait on m_added through
 * waitForClip, then compare the clip, the store or what xclip reads. The store is not emptied in
 * between, so later rows still find the clips of earlier ones.
 */
#include "Platform/X11/X11Clipboard.h"
#include "Platform/X11/X11DesktopSession.h"
#include "Platform/X11/X11SourcePageResolver.h"
#include "Platform/X11/XcbConnection.h"
#include "Services/AppState/AppSettings.h"
#include "Services/Capture/PasteboardMonitor.h"
#include "Services/Capture/SourceResolver.h"
#include "TestSupport/BareWindow.h"
#include "TestSupport/ClipboardOwner.h"
#include "TestSupport/DesktopWait.h"
#include "TestSupport/HistoryStoreRig.h"
#include "TestSupport/TestImages.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QtTest>

using namespace mirvane;
using namespace mirvane::testsupport;

// The whole road of a copy on the real X server: another application copies
// (xclip, or a second process for several formats at once), the running
// capture records it in a real history store, and clips written back are
// read by xclip.
class CaptureDesktopTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void copiesInOtherApplicationsBecomeClips_data();
    void copiesInOtherApplicationsBecomeClips();
    void concealedCopyIsNotRecorded();
    void ownWriteIsNotRecorded();
    void clipsWrittenBackInEveryMode_data();
    void clipsWrittenBackInEveryMode();
    void browserCopyGetsItsPage();

private:
    std::optional<ClipItem> waitForClip(const std::function<bool(const ClipItem &)> &match);

    // The objects stand in the order they are built, each from ones above it. Members are
    // destroyed in reverse, so none goes before an object built on it.
    HistoryStoreRig m_history;
    QTemporaryDir m_settingsDir;
    std::unique_ptr<QSettings> m_defaults;
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<x11::X11Clipboard> m_pasteboard;
    std::unique_ptr<x11::X11DesktopSession> m_desktop;
    x11::X11SourcePageResolver m_pages;
    std::unique_ptr<SourceResolver> m_sources;
    std::unique_ptr<PasteboardMonitor> m_monitor;
    // Clips the monitor has reported since the last init.
    QList<ClipItem> m_added;
    QTemporaryDir m_files;
};

void CaptureDesktopTest::initTestCase()
{
    m_history.open();
    // An ini file in a temporary folder keeps the user's own settings out of the test.
    m_defaults = std::make_unique<QSettings>(m_settingsDir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    m_settings = std::make_unique<AppSettings>(*m_defaults);
    m_pasteboard = std::make_unique<x11::X11Clipboard>();
    // Only the test data folder is scanned, so the application name that browserCopyGetsItsPage
    // expects does not depend on what is installed.
    m_desktop = std::make_unique<x11::X11DesktopSession>(
        x11::DesktopEntries::scan({QStringLiteral(MIRVANE_TEST_DATA_DIR "/applications")}), nullptr);
    m_sources = std::make_unique<SourceResolver>(m_pages);
    m_monitor = std::make_unique<PasteboardMonitor>(*m_pasteboard, *m_history.store, *m_settings, *m_desktop,
                                                    *m_sources);
    // Set before start, so that no clip can be recorded without being noted here.
    m_monitor->onNewItem = [this](const ClipItem &item) { m_added.append(item); };
    m_monitor->start();
}

void CaptureDesktopTest::cleanupTestCase()
{
    // m_added is declared after m_monitor and would be destroyed before it. Ending the monitor
    // here means its callback can no longer append to a list that is gone.
    m_monitor.reset();
}

void CaptureDesktopTest::init()
{
    m_added.clear();
}

// Returns a copy of the first reported clip that matches, at once if it is already there, or
// nullopt after ten seconds. qWaitFor keeps processing events between tries, and the outcome is
// read from found, not from its return value.
std::optional<ClipItem> CaptureDesktopTest::waitForClip(const std::function<bool(const ClipItem &)> &match)
{
    std::optional<ClipItem> found;
    [[maybe_unused]] const bool seen = QTest::qWaitFor(
        [&] {
            for (const ClipItem &item : m_added) {
                if (match(item)) {
                    found = item;
                    return true;
                }
            }
            return false;
        },
        10000);
    return found;
}

void CaptureDesktopTest::copiesInOtherApplicationsBecomeClips_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("kind");
    // Empty where the row makes no claim about the text; the test then skips that comparison.
    QTest::addColumn<QString>("text");
    QTest::newRow("text") << QStringLiteral("UTF8_STRING") << QByteArray("Copied in a terminal ✓") << int(ClipItem::Kind::text)
                          << QStringLiteral("Copied in a terminal ✓");
    QTest::newRow("html") << QStringLiteral("text/html") << QByteArray("<p><b>Rich</b> words</p>")
                          << int(ClipItem::Kind::text) << QStringLiteral("Rich words");
    QTest::newRow("png") << QStringLiteral("image/png") << solidPNG(24, 16, Qt::magenta) << int(ClipItem::Kind::image) << QString();
    // File lists name the copied file where "%1" stands.
    QTest::newRow("uri-list") << QStringLiteral("text/uri-list") << QByteArray("%1\r\n") << int(ClipItem::Kind::file)
                              << QString();
    // GTK file managers end their lists with a NUL byte.
    QTest::newRow("uri-list ending in NUL") << QStringLiteral("text/uri-list") << QByteArrayLiteral("%1\r\n\0")
                                            << int(ClipItem::Kind::file) << QString();
    // QByteArrayLiteral takes its length from the literal, so the closing NUL stays in the data,
    // here and in the row above. A QByteArray made from a plain char pointer would stop before it.
    QTest::newRow("file manager copy") << mime::gnomeCopiedFiles << QByteArrayLiteral("copy\n%1\0")
                                       << int(ClipItem::Kind::file) << QString();
}

void CaptureDesktopTest::copiesInOtherApplicationsBecomeClips()
{
    QFETCH(QString, type);
    QFETCH(QByteArray, data);
    QFETCH(int, kind);
    QFETCH(QString, text);
    // A file of its own for each row: the same list twice is one clip.
    const QString path = m_files.filePath(QStringLiteral("shared notes %1.txt").arg(QString::fromLatin1(QTest::currentDataTag())));
    if (kind == int(ClipItem::Kind::file)) {
        QFile file(path);
        // Opening for writing creates the file, so the list names one that exists.
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The URL is percent-encoded: "shared notes uri-list.txt" goes out as
        // "shared%20notes%20uri-list.txt", and the clip must come back with the decoded path.
        data.replace("%1", QUrl::fromLocalFile(path).toEncoded());
    }
    QVERIFY(xclipCopy(type, data));
    const auto clip = waitForClip([&](const ClipItem &item) { return int(item.kind) == kind; });
    QVERIFY(clip);
    // One copy gives exactly one clip, whatever its format.
    QCOMPARE(m_added.size(), 1);
    if (!text.isEmpty())
        QCOMPARE(clip->text, text);
    if (kind == int(ClipItem::Kind::image))
        QCOMPARE(m_history.store->imageData(*clip), data);
    if (kind == int(ClipItem::Kind::file))
        QCOMPARE(clip->filePaths, QStringList{path});
    if (type == QLatin1String("text/html"))
        QVERIFY(m_history.store->richTypes(*clip).value_or(RichData()).contains(mime::html));
}

void CaptureDesktopTest::concealedCopyIsNotRecorded()
{
    {
        auto owner = ClipboardOwner::start({{QStringLiteral("text/plain"), QByteArray("hunter2-password")},
                                            {mime::concealed, QByteArray("secret")}});
        QVERIFY(owner);
        // Equal counts show that the monitor has caught up with the clipboard. Without this wait
        // the next copy could replace the concealed one before it was looked at, and the test
        // would prove nothing.
        QTRY_COMPARE_WITH_TIMEOUT(m_monitor->lastChangeCount, m_pasteboard->changeCount(), desktopWait);
    }
    // The next ordinary copy is recorded, the concealed one never was.
    QVERIFY(xclipCopy(QString(), "after the password"));
    QVERIFY(waitForClip([](const ClipItem &item) { return item.text == QStringLiteral("after the password"); }));
    QCOMPARE(m_added.size(), 1);
    for (const ClipItem &item : m_history.store->items())
        QVERIFY(item.text != QStringLiteral("hunter2-password"));
}

void CaptureDesktopTest::ownWriteIsNotRecorded()
{
    m_monitor->copy(QStringLiteral("written by the program"));
    // Also a write that bypasses the monitor's count: still ours.
    ClipboardContent content;
    content.text = QStringLiteral("written behind the monitor's back");
    m_pasteboard->write(content);
    QTRY_COMPARE_WITH_TIMEOUT(m_monitor->lastChangeCount, m_pasteboard->changeCount(), desktopWait);
    // The outside copy serves as a marker: once its clip arrives, the two earlier writes have had
    // their turn, so a single entry in m_added shows that neither was recorded.
    QVERIFY(xclipCopy(QString(), "an outside copy"));
    QVERIFY(waitForClip([](const ClipItem &item) { return item.text == QStringLiteral("an outside copy"); }));
    QCOMPARE(m_added.size(), 1);
}

void CaptureDesktopTest::clipsWrittenBackInEveryMode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("readType");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray html("<p><b>Bold</b> move</p>");
    const QString link = QStringLiteral("https://shop.example/item?id=7&utm_medium=social");
    QTest::newRow("original, plain text") << "Bold move" << html << int(PasteMode::original) << QString()
                                          << QByteArray("Bold move");
    QTest::newRow("original, html") << "Bold move" << html << int(PasteMode::original) << mime::html << html;
    QTest::newRow("plain text") << "Bold move" << html << int(PasteMode::plainText) << QString()
                                << QByteArray("Bold move");
    // The bold marks can only come from the HTML, since the clip's text has none.
    QTest::newRow("markdown") << "Bold move" << html << int(PasteMode::markdown) << QString()
                              << QByteArray("**Bold** move");
    // The tracking parameter goes and id=7 stays.
    QTest::newRow("clean link") << link << QByteArray() << int(PasteMode::cleanLink) << QString()
                                << QByteArray("https://shop.example/item?id=7");
}

void CaptureDesktopTest::clipsWrittenBackInEveryMode()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, html);
    QFETCH(int, mode);
    QFETCH(QString, readType);
    QFETCH(QByteArray, expected);
    std::optional<RichData> rich;
    if (!html.isEmpty())
        rich = RichData{{mime::html, html}};
    // Goes straight into the store, not over the clipboard, so m_added stays empty unless the
    // monitor takes the write below for a copy. Four rows share "Bold move": the first adds it and
    // the others look it up.
    auto clip = m_history.store->addText(text, CopySource{}, rich);
    if (!clip) { // added by an earlier row
        for (const ClipItem &item : m_history.store->items()) {
            if (item.text == text)
                clip = item;
        }
    }
    QVERIFY(clip);
    QVERIFY(m_monitor->copy(*clip, PasteMode(mode)));
    // Compared without waiting: copy must have noted its own write by the time it returns.
    QCOMPARE(m_monitor->lastChangeCount, m_pasteboard->changeCount());
    const auto pasted = xclipPasteServing(readType);
    QVERIFY(pasted);
    QCOMPARE(*pasted, expected);
    if (PasteMode(mode) == PasteMode::plainText)
        QVERIFY(xclipPasteServing(mime::html).value_or(QByteArray()).isEmpty()); // no HTML offered
    QTest::qWait(400); // a poll or more: the write is not taken for a copy
    QVERIFY(m_added.isEmpty());
}

void CaptureDesktopTest::browserCopyGetsItsPage()
{
    // A browser window in front: no window manager here, so the focus decides.
    auto conn = x11::XcbConnection::open();
    QVERIFY(conn);
    // Two names with a NUL between them, as in WM_CLASS: 8 + 1 + 8 = 17 bytes. Without the
    // explicit length the array would end at the inner NUL and lose the second name.
    const xcb_window_t window = createBareWindow(*conn, QByteArray("chromium\0Chromium", 17));
    QTRY_VERIFY_WITH_TIMEOUT(m_desktop->applicationOfWindow(window).has_value(), desktopWait);
    m_desktop->activate(*m_desktop->applicationOfWindow(window));
    // The copy must not start earlier: the clip's source is expected to be the application in
    // front, and the clipboard owner below is not that window.
    QTRY_COMPARE(m_desktop->frontmostApplication().value_or(RunningApplication{}).bundleID,
                 QStringLiteral("chromium"));

    auto owner = ClipboardOwner::start({{QStringLiteral("text/plain"), QByteArray("a line of the article")},
                                        {x11::X11SourcePageResolver::chromiumSourceType,
                                         QByteArray("https://news.example/article")}});
    QVERIFY(owner);
    const auto clip = waitForClip([](const ClipItem &item) { return item.text == QStringLiteral("a line of the article"); });
    QVERIFY(clip);
    QCOMPARE(clip->sourceBundleID, QStringLiteral("chromium"));
    QCOMPARE(clip->sourceApp, QStringLiteral("Chromium Web Browser"));
    // The clip held above is a copy from the moment it was reported and would not show a page
    // address added later. Each try therefore looks the clip up in the store again by its id, and
    // gives an empty string while there is no address.
    auto sourceURL = [&] {
        for (const ClipItem &item : m_history.store->items()) {
            if (item.id == clip->id)
                return item.sourceURL.value_or(QString());
        }
        return QString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(sourceURL(), QStringLiteral("https://news.example/article"), desktopWait);
    xcb_destroy_window(conn->get(), window);
    // xcb buffers requests, so the destroy is sent to the server here.
    conn->flush();
}

MIRVANE_TEST_MAIN_WITH_CLIPBOARD_OWNER(CaptureDesktopTest, QApplication)

#include "CaptureDesktopTest.moc"
