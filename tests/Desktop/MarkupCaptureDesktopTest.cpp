// The real program under the test X server: the capture shortcut freezes the
// screen, a drag over a window of known colours selects part of it, Return
// opens the editor, a rectangle is drawn and saved, and the history gets an
// image clip holding both.

#include "TestSupport/AppUnderTest.h"
#include "TestSupport/ClipboardOwner.h"
#include "TestSupport/DesktopWait.h"
#include "TestSupport/KeyRecorderWindow.h"
#include "TestSupport/PanelWindow.h"
#include "TestSupport/TestMain.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTest>
#include <QWidget>

using namespace mirvane::testsupport;

namespace {

// Four quadrants of pure colour at a known place on the screen.
class PatternWindow : public QWidget {
public:
    PatternWindow()
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
    {
        setGeometry(100, 100, 300, 200);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(0, 0, 150, 100, QColor(255, 0, 0));
        p.fillRect(150, 0, 150, 100, QColor(0, 255, 0));
        p.fillRect(0, 100, 150, 100, QColor(0, 0, 255));
        p.fillRect(150, 100, 150, 100, QColor(255, 255, 0));
    }
};

QRect windowGeometry(const QString &id)
{
    return geometryOfWindow(id).value_or(QRect());
}

bool near(QRgb pixel, QRgb expected, int slack = 8)
{
    return qAbs(qRed(pixel) - qRed(expected)) <= slack && qAbs(qGreen(pixel) - qGreen(expected)) <= slack
        && qAbs(qBlue(pixel) - qBlue(expected)) <= slack;
}

} // namespace

class MarkupCaptureDesktopTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void captureMarkUpAndSave();

private:
    std::optional<QJsonObject> markupClip() const;

    AppUnderTest m_app;
};

std::optional<QJsonObject> MarkupCaptureDesktopTest::markupClip() const
{
    for (const QJsonValue &value : QJsonDocument::fromJson(m_app.historyFile()).array()) {
        const QJsonObject clip = value.toObject();
        if (clip.value(QStringLiteral("kind")).toString() == QStringLiteral("image")
            && clip.value(QStringLiteral("tags")).toArray().contains(QStringLiteral("markup")))
            return clip;
    }
    return std::nullopt;
}

void MarkupCaptureDesktopTest::captureMarkUpAndSave()
{
    PatternWindow pattern;
    pattern.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pattern, desktopWait));
    QTest::qWait(200);

    QVERIFY(m_app.start(QStringLiteral(MIRVANE_BINARY)));

    // The capture shortcut; the program may still be registering it.
    const auto startCapture = [] {
        QString overlay;
        for (int attempt = 0; attempt < 5 && overlay.isEmpty(); ++attempt) {
            if (!xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+2")}))
                return false;
            for (int i = 0; i < 20 && overlay.isEmpty(); ++i) {
                QTest::qWait(100);
                overlay = findWindow(QStringLiteral("^Mirvane Capture$"));
            }
        }
        QTest::qWait(300);
        return !overlay.isEmpty();
    };
    QVERIFY2(startCapture(), "the capture overlay did not appear");

    // Escape cancels: the overlay goes and no editor opens.
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    QTRY_VERIFY_WITH_TIMEOUT(findWindow(QStringLiteral("^Mirvane Capture$")).isEmpty(), desktopWait);
    QTest::qWait(500);
    QVERIFY(findWindow(QStringLiteral("^Mark Up$")).isEmpty());

    QVERIFY2(startCapture(), "the capture overlay did not appear again");
    saveDesktopScreenshot(QStringLiteral("capture-overlay"));

    // Drag from (130, 120) to (370, 270): 240 x 150 over all four quadrants.
    QVERIFY(xdotool({"mousemove", "130", "120", "mousedown", "1", "mousemove", "250", "200", "mousemove", "370",
                     "270", "mouseup", "1"}));
    QTest::qWait(300);
    saveDesktopScreenshot(QStringLiteral("capture-selection"));
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));

    QString editor;
    for (int i = 0; i < 50 && editor.isEmpty(); ++i) {
        QTest::qWait(100);
        editor = findWindow(QStringLiteral("^Mark Up$"));
    }
    QVERIFY2(!editor.isEmpty(), "the markup editor did not open");
    QVERIFY(findWindow(QStringLiteral("^Mirvane Capture$")).isEmpty());
    QTest::qWait(500);
    const QRect frame = windowGeometry(editor);
    QVERIFY(frame.isValid());
    const QImage before = saveDesktopScreenshot(QStringLiteral("markup-editor"));

    // The canvas shows the capture at one pixel per pixel: its red corner is
    // where the canvas starts.
    QRect red;
    for (int y = frame.top(); y <= frame.bottom(); ++y) {
        for (int x = frame.left(); x <= frame.right(); ++x) {
            if (before.pixel(x, y) == qRgb(255, 0, 0))
                red = red.isNull() ? QRect(x, y, 1, 1) : red.united(QRect(x, y, 1, 1));
        }
    }
    QVERIFY2(red.width() >= 100 && red.height() >= 60, "the capture is not on the canvas");
    const QPoint canvas = red.topLeft();

    // The rectangle tool (the fourth tool button), then a drag on the canvas.
    QVERIFY(xdotool({"mousemove", QString::number(frame.left() + 140), QString::number(frame.top() + 30), "click",
                     "1"}));
    QVERIFY(xdotool({"mousemove", QString::number(canvas.x() + 40), QString::number(canvas.y() + 30), "mousedown",
                     "1", "mousemove", QString::number(canvas.x() + 120), QString::number(canvas.y() + 80),
                     "mousemove", QString::number(canvas.x() + 200), QString::number(canvas.y() + 120), "mouseup",
                     "1"}));
    QTest::qWait(300);
    saveDesktopScreenshot(QStringLiteral("markup-rectangle"));
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+s")}));

    QTRY_VERIFY_WITH_TIMEOUT(markupClip().has_value(), desktopWait);
    QTRY_VERIFY_WITH_TIMEOUT(findWindow(QStringLiteral("^Mark Up$")).isEmpty(), desktopWait);
    const QJsonObject clip = *markupClip();
    QCOMPARE(clip.value(QStringLiteral("sourceApp")).toString(), QStringLiteral("Mirvane Markup"));
    const QString imageFile = m_app.path(QStringLiteral("xdg_data_home/Mirvane/Images/"))
        + clip.value(QStringLiteral("imageFileName")).toString();
    const QImage saved(imageFile);
    QCOMPARE(saved.size(), QSize(240, 150));
    // The pattern: red, green, blue and yellow quadrants split at (120, 80).
    QCOMPARE(saved.pixel(5, 5), qRgb(255, 0, 0));
    QCOMPARE(saved.pixel(235, 5), qRgb(0, 255, 0));
    QCOMPARE(saved.pixel(5, 145), qRgb(0, 0, 255));
    QCOMPARE(saved.pixel(235, 145), qRgb(255, 255, 0));
    QCOMPARE(saved.pixel(100, 60), qRgb(255, 0, 0)); // inside the rectangle
    // The rectangle's edges, violet, from (40, 30) to (200, 120); near its
    // corners too, where an ellipse would not reach.
    for (const QPoint &edge : {QPoint(120, 30), QPoint(40, 75), QPoint(200, 75), QPoint(120, 120), QPoint(50, 30),
                               QPoint(190, 120)})
        QVERIFY2(near(saved.pixel(edge), qRgb(0x8B, 0x5C, 0xF6), 12),
                 qPrintable(QStringLiteral("%1,%2: %3").arg(edge.x()).arg(edge.y()).arg(saved.pixel(edge), 0, 16)));

    m_app.process().terminate();
    QVERIFY(m_app.process().waitForFinished(15000));
}

MIRVANE_TEST_MAIN(MarkupCaptureDesktopTest)
#include "MarkupCaptureDesktopTest.moc"
