// The glass window: opaque without a compositor, translucent with one; the
// aurora's motion and its timer; cards and buttons painted for a look.

#include "TestSupport/TestMain.h"
#include "Views/Panel/ClipPreview.h"
#include "Views/Shared/GlassChrome.h"
#include "Views/Shared/Theme.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace mirvane;

namespace {

// Gives a folder under the system's temporary directory for pictures to look at. The file names
// are fixed, so a later run replaces them. No check depends on a picture being saved.
QString shotDir()
{
    const QString d = QDir::temp().filePath(QStringLiteral("mirvane-previews"));
    QDir().mkpath(d);
    return d;
}

// Paints the background into an image, without a window, so the pixels depend on the style and
// size alone and not on the screen. The image is cleared first because a new QImage holds
// undefined data; what the painting leaves out then has alpha 0, which the test of the round
// corners relies on.
QImage renderBackground(const GlassStyle &style, QSize size = QSize(480, 320))
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    paintGlassBackground(p, image.rect(), style);
    return image;
}

// A window with white text at the three strengths, cards in every state and buttons.
class Sampler : public GlassWindow {
public:
    Sampler()
    {
        resize(560, 380);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 24, 24, 24);
        for (const auto &[text, colour] : { std::pair { "Primary text", Theme::textPrimary() },
                 std::pair { "Secondary text", Theme::textSecondary() },
                 std::pair { "Tertiary text", Theme::textTertiary() } }) {
            auto *label = new QLabel(QString::fromLatin1(text), this);
            // The strength of the text goes in through the label's own palette copy, so the three
            // labels differ and nothing else changes colour.
            QPalette pal = label->palette();
            pal.setColor(QPalette::WindowText, colour);
            label->setPalette(pal);
            label->setFont(Theme::font(15, QFont::DemiBold));
            layout->addWidget(label);
        }
        // Pushes the buttons to the bottom edge and leaves the middle free for the cards, which
        // are painted and take no part in the layout.
        layout->addStretch();
        auto *row = new QHBoxLayout;
        auto *paste = new PillButton(QStringLiteral("Paste"), QStringLiteral("return"), this);
        paste->setProminent(true);
        auto *del = new PillButton(QStringLiteral("Delete"), QStringLiteral("trash"), this);
        del->setDestructive(true);
        row->addWidget(new PillButton(QStringLiteral("Copy"), QStringLiteral("doc.on.doc"), this));
        row->addWidget(del);
        row->addWidget(paste);
        layout->addLayout(row);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // The glass comes first, or it would cover the cards. The painter below is made only after
        // this call, as a widget can have just one active painter at a time.
        GlassWindow::paintEvent(event);
        QPainter p(this);
        const QColor tint = Theme::tint(ClipCategory::code);
        const struct {
            bool selected, hovering;
        } states[] = { { false, false }, { false, true }, { true, false } };
        // Each card is 156 wide and the next starts 176 further on, which leaves gaps of 20: they
        // begin at 24, 200 and 376, and the last ends at 532 in a window 560 wide.
        qreal x = 24;
        for (const auto &s : states) {
            paintGlassCard(p, QRectF(x, 130, 156, 120), tint, 16, CardLook::of(s.selected, s.hovering));
            x += 176;
        }
    }
};

} // namespace

class GlassChromeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void withoutACompositorTheBackgroundIsOpaque()
    {
        // The radius of 16 must have no effect here: the samples include the corner pixel (0, 0),
        // which has to be as opaque as the rest. Steps of 7 keep it quick, with 69 by 46 samples
        // of the 480 by 320 image. The aurora is tried late in its motion, to show that drifting
        // blobs leave no gap.
        for (bool animated : { false, true }) {
            const QImage image = renderBackground(GlassStyle { false, 16, animated, 12345 });
            for (int y = 0; y < image.height(); y += 7)
                for (int x = 0; x < image.width(); x += 7)
                    QCOMPARE(qAlpha(image.pixel(x, y)), 255);
            // Dark enough for white text at 36 % to stand out.
            for (const QPoint at : { QPoint(2, 2), QPoint(240, 160), QPoint(470, 310) })
                QVERIFY2(qGray(image.pixel(at)) < 90,
                    qPrintable(QStringLiteral("%1").arg(qGray(image.pixel(at)))));
        }
    }

    void withACompositorTheCornersAreRoundAndTheFillSeeThrough()
    {
        const QImage image = renderBackground(GlassStyle { true, 16, false, 0 });
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        const int middle = qAlpha(image.pixel(240, 160));
        // Both ends are excluded: 255 would mean that nothing shows through, and 200 or less would
        // be too thin a fill.
        QVERIFY(middle > 200 && middle < 255);
        image.save(QDir(shotDir()).filePath(QStringLiteral("glass-composited.png")));
    }

    void auroraBlobsDrift()
    {
        const QList<AuroraBlob> at0 = auroraBlobs(800, 600, 0);
        QCOMPARE(at0.size(), 3);
        // t = 0: violet at (0.5 - 0.28, 0.5 - 0.25 + 0.10), diameter 0.6 × 800.
        QCOMPARE(at0[0].centre, QPointF(800 * 0.22, 600 * 0.35));
        // The diameter comes from the width, 0.6 × 800 = 480, and the centre of this blob is at
        // (176, 210).
        QCOMPARE(at0[0].diameter, 480.0);
        // rgb() leaves the alpha out, so the opacity is checked on its own line, with a small
        // tolerance because QColor does not store it as an exact fraction.
        QCOMPARE(at0[0].color.rgb(), Theme::accentStart().rgb());
        QVERIFY(qAbs(at0[0].color.alphaF() - 0.34) < 0.01);
        QCOMPARE(at0[1].centre, QPointF(800 * (0.5 + 0.42), 600 * 0.78));
        QCOMPARE(at0[2].centre, QPointF(800 * 0.55, 600 * 0.96));
        const QList<AuroraBlob> later = auroraBlobs(800, 600, 30);
        QVERIFY(later[0].centre != at0[0].centre);
        // Compares whole pictures, so the motion has to reach the painted background and not just
        // the computed blobs.
        QVERIFY(renderBackground(GlassStyle { false, 0, true, 0 })
            != renderBackground(GlassStyle { false, 0, true, 30 }));
    }

    void theAuroraRunsOnlyWhileShownAndMoving()
    {
        // Fixes the answer whatever desktop the test runs on. The override sits in a shared
        // instance and outlasts this test, so a test that depends on the compositor sets its own
        // value first.
        Compositor::instance().setOverride(false);
        GlassWindow window;
        window.resize(200, 120);
        window.setAnimated(true);
        // Three conditions must hold together for the timer to run: the window is shown, animation
        // is on and reduced motion is off. The steps below break them one at a time; here the
        // window is not shown yet.
        QVERIFY(!window.isAuroraRunning());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.isAuroraRunning());
        window.setReduceMotion(true);
        QVERIFY(!window.isAuroraRunning());
        window.setReduceMotion(false);
        QVERIFY(window.isAuroraRunning());
        window.hide();
        QVERIFY(!window.isAuroraRunning());
        window.show();
        // Showing the window again is enough to restart the motion, as the animated flag was kept
        // while it was hidden.
        QVERIFY(window.isAuroraRunning());
        window.setAnimated(false);
        QVERIFY(!window.isAuroraRunning());
    }

    void followsTheCompositor()
    {
        Compositor::instance().setOverride(false);
        Sampler window;
        QVERIFY(!window.isComposited());
        QVERIFY(!window.testAttribute(Qt::WA_TranslucentBackground));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage opaque = window.grab().toImage();
        opaque.save(QDir(shotDir()).filePath(QStringLiteral("window-no-compositor.png")));
        QCOMPARE(qAlpha(opaque.pixel(1, 1)), 255);

        // The compositor changes while the window is open. The window must take on the translucent
        // attribute without being rebuilt by its owner, and must not be left hidden by the switch.
        Compositor::instance().setOverride(true);
        QVERIFY(window.isComposited());
        QVERIFY(window.testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(window.isVisible());
        window.grab().toImage().save(QDir(shotDir()).filePath(QStringLiteral("window-compositor.png")));
        // Removes the override, so that later code no longer sees the value forced here.
        Compositor::instance().setOverride(std::nullopt);
    }

    void theBackgroundTakesNoClicks()
    {
        Compositor::instance().setOverride(false);
        GlassWindow window;
        window.resize(300, 200);
        window.setAnimated(true);
        auto *button = new QPushButton(QStringLiteral("Press"), &window);
        button->setGeometry(100, 80, 100, 40);
        QSignalSpy clicked(button, &QPushButton::clicked);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicked.size(), 1);
    }

    // A titled window sits in the window manager's frame: it keeps that
    // frame and paints opaque even when a compositor runs.
    void aTitledWindowStaysFramedAndOpaque()
    {
        // With a compositor present, only the title can be what keeps the window opaque; without
        // one, the checks below would pass for the wrong reason.
        Compositor::instance().setOverride(true);
        GlassWindow window;
        window.setTitled(true);
        QVERIFY(!window.windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(!window.isComposited());
        QVERIFY(!window.testAttribute(Qt::WA_TranslucentBackground));
        // Going back must restore both the frameless flag and the translucency, so neither is
        // fixed by the first choice.
        window.setTitled(false);
        QVERIFY(window.windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(window.isComposited());
        Compositor::instance().setOverride(std::nullopt);
    }

    // The frame is centred in the area and then kept from starting before its left or top edge.
    // Below a top panel, y is 24 + (976 - 628) / 2 = 198. For the frame of height 1100, centring
    // gives 24 - 62 = -38, so y is held at 24 and the excess runs off the bottom. For the width of
    // 1800, x would be -100 and is held at 0.
    void placement_data()
    {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("centred") << QSize(640, 628) << QRect(0, 0, 1600, 1000) << QRect(480, 186, 640, 628);
        QTest::newRow("work area below a top panel") << QSize(460, 628) << QRect(0, 24, 1600, 976)
                                                     << QRect(570, 198, 460, 628);
        QTest::newRow("second screen") << QSize(400, 300) << QRect(1600, 0, 1280, 1024) << QRect(2040, 362, 400, 300);
        QTest::newRow("taller than the area: top edge stays in") << QSize(600, 1100) << QRect(0, 24, 1600, 976)
                                                                  << QRect(500, 24, 600, 1100);
        QTest::newRow("wider than the area: left edge stays in") << QSize(1800, 400) << QRect(0, 0, 1600, 1000)
                                                                  << QRect(0, 300, 1800, 400);
    }
    void placement()
    {
        QFETCH(QSize, frame);
        QFETCH(QRect, area);
        QFETCH(QRect, expected);
        QCOMPARE(placedInWorkArea(frame, area), expected);
    }

    // Escape closes the window, unless something inside takes it first (a
    // prompt's Cancel button with Escape as its shortcut).
    void escapeCloses()
    {
        // A plain QWidget, which shows that closing on Escape does not need the glass window.
        QWidget window;
        closeOnEscape(&window);
        auto *field = new QLineEdit(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        field->setFocus();
        // The key goes to the field and not to the window, so it has to close the window even
        // while a child has the focus.
        QTest::keyClick(field, Qt::Key_Escape);
        QVERIFY(!window.isVisible());

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *cancel = new QPushButton(QStringLiteral("Cancel"), &window);
        cancel->setShortcut(Qt::Key_Escape);
        // A child added to a window that is already visible stays hidden until it is shown itself,
        // and a hidden button's shortcut does not work.
        cancel->show();
        QSignalSpy cancelled(cancel, &QPushButton::clicked);
        // A shortcut of this kind answers only in the active window, so wait for that before
        // sending the key.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Through the window system, as a real key press: shortcuts first.
        QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
        // A shortcut clicks its button after a short press animation.
        QTRY_COMPARE(cancelled.size(), 1);
        QVERIFY(window.isVisible());
    }
};

// The moc output is included after the class, as the next line does, because the class is declared
// in this .cpp file.
MIRVANE_TEST_MAIN(GlassChromeTest)
#include "GlassChromeTest.moc"
