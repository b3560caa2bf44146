#include "Platform/X11/X11DesktopSession.h"
#include "Platform/X11/X11KeyInjector.h"

#include <QKeyEvent>
#include <QWidget>
#include <QtTest>

using namespace mirvane;
using namespace mirvane::x11;

namespace {

// The other application: a window that writes down the keys it receives.
class KeyRecorder : public QWidget {
public:
    QList<QKeyCombination> keys;

protected:
    void keyPressEvent(QKeyEvent *event) override { keys.append(event->keyCombination()); }
};

} // namespace

class X11KeyInjectorTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pasteKeystrokeReachesTheFocusedWindow();
};

void X11KeyInjectorTest::pasteKeystrokeReachesTheFocusedWindow()
{
    X11KeyInjector injector;
    QVERIFY(injector.isAvailable());

    KeyRecorder decoy;
    decoy.setGeometry(300, 50, 200, 100);
    decoy.show();
    KeyRecorder target;
    target.setGeometry(50, 50, 200, 100);
    target.show();
    QVERIFY(QTest::qWaitForWindowExposed(&target));
    QVERIFY(QTest::qWaitForWindowExposed(&decoy));

    X11DesktopSession session(DesktopEntries::scan(QStringList()), nullptr);
    const auto app = session.applicationOfWindow(quint32(target.winId()));
    QVERIFY(app);
    session.activate(*app);
    QTRY_COMPARE(session.frontmostApplication().value_or(RunningApplication{}).window, quint32(target.winId()));
    QTRY_VERIFY(target.isActiveWindow());

    QVERIFY(injector.postPaste());
    QTRY_VERIFY(!target.keys.isEmpty());
    QVERIFY2(target.keys.contains(QKeyCombination(Qt::ControlModifier, Qt::Key_V)),
             qPrintable(QString::number(target.keys.constLast().toCombined(), 16)));
    QVERIFY(decoy.keys.isEmpty());
    QVERIFY(injector.claimSyntheticPaste());
    QVERIFY(!injector.claimSyntheticPaste());
}

QTEST_MAIN(X11KeyInjectorTest)
#include "X11KeyInjectorTest.moc"
