// The board page in the real program under the test X server with a window
// manager: the sidebar opens a board, a double click on a snippet opens its
// fill-in overlay, and Return pastes the filled text into the window that
// was in front.

#include "Models/Snippet.h"
#include "TestSupport/AppUnderTest.h"
#include "TestSupport/ClipboardOwner.h"
#include "TestSupport/DesktopWait.h"
#include "TestSupport/KeyRecorderWindow.h"
#include "TestSupport/PanelWindow.h"
#include "TestSupport/WindowManager.h"

#include <QApplication>
#include <QFile>
#include <QTest>

using namespace mirvane;
using namespace mirvane::testsupport;

class BoardDesktopTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fillInAndPasteFromABoard();
};

void BoardDesktopTest::fillInAndPasteFromABoard()
{
    WindowManager manager;
    QVERIFY(manager.start());
    QTest::qWait(1000); // the window manager settles before it hands out focus
    KeyRecorderWindow window;
    QVERIFY(window.showFocused());

    // A user who kept one board with one snippet of three fields.
    AppUnderTest program;
    const QString folder = program.path(QStringLiteral("xdg_data_home/Mirvane"));
    QVERIFY(QDir().mkpath(folder));
    Board board{QUuid::createUuid(), QStringLiteral("Replies"), QStringLiteral("rectangle.stack"),
                {Snippet::make(QStringLiteral("Shipped"),
                               QStringLiteral("Hello {first_name} {last_name}, order {order_id} shipped.")),
                 Snippet::make(QStringLiteral("Thanks"), QStringLiteral("Thank you!"))},
                std::nullopt};
    QFile file(folder + QStringLiteral("/boards.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(Board::encodeList({board}));
    file.close();
    QVERIFY(program.start(QStringLiteral(MIRVANE_BINARY)));

    // The program learns which window is in front from activations.
    QWidget other;
    other.setWindowTitle(QStringLiteral("Other"));
    other.resize(120, 80);
    other.show();
    other.activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(other.isActiveWindow(), desktopWait);
    window.activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(window.isActiveWindow(), desktopWait);

    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("super+shift+v")}));
    QTRY_VERIFY_WITH_TIMEOUT(!visiblePanelWindow().isEmpty(), desktopWait);
    QTest::qWait(500);
    saveDesktopScreenshot(QStringLiteral("board-sidebar"));
    const QString panel = visiblePanelWindow();

    // With an empty history the board's row is the last of the list: under
    // Library (three rows), the team (one), the smart sections (Links and
    // Images) and the Boards caption. Panel inset 6, list top 71, rows 34
    // tall and 3 apart, captions about 16 tall, 12 above each group.
    const auto click = [&](int x, int y, int count) {
        QVERIFY(xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), panel, QString::number(x),
                         QString::number(y), QStringLiteral("click"), QStringLiteral("--repeat"),
                         QString::number(count), QStringLiteral("--delay"), QStringLiteral("80"),
                         QStringLiteral("1")}));
    };
    click(6 + 12 + 60, 6 + 71 + 4 * 16 + 287, 1);
    QTest::qWait(600);
    saveDesktopScreenshot(QStringLiteral("board-page"));

    // The first card: right of the sidebar (220 + 1), 20 in, below the header (74).
    click(6 + 221 + 20 + 60, 6 + 74 + 40, 2);
    QTest::qWait(600);
    QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("Ada")}));
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
    QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("Lovelace")}));
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
    QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("A-17")}));
    QTest::qWait(300);
    saveDesktopScreenshot(QStringLiteral("board-fill-in"));
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));

    const QByteArray expected("Hello Ada Lovelace, order A-17 shipped.");
    QTRY_VERIFY_WITH_TIMEOUT(visiblePanelWindow().isEmpty(), desktopWait);
    QTRY_COMPARE_WITH_TIMEOUT(xclipPaste().value_or(QByteArray()), expected, desktopWait);
    QTRY_VERIFY_WITH_TIMEOUT(window.received(Qt::Key_V, Qt::ControlModifier), desktopWait);
    // A pasted snippet is not a copy of the user's: the history stays without it.
    QTest::qWait(2500);
    QVERIFY(!program.historyTexts().contains(QString::fromLatin1(expected)));
    QCOMPARE(program.process().state(), QProcess::Running);
}

MIRVANE_TEST_MAIN_WITH_CLIPBOARD_OWNER(BoardDesktopTest, QApplication)
#include "BoardDesktopTest.moc"
