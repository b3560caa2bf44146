#include "Services/Nearby/NearbyService.h"
#include "TestSupport/NearbyDeviceRig.h"
#include "Views/Nearby/NearbyWindow.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace mirvane;
using mirvane::testsupport::NearbyDeviceRig;

namespace {

void snap(QWidget *widget, const char *name)
{
    const QByteArray dir = qgetenv("MIRVANE_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        widget->grab().save(QString::fromLocal8Bit(dir) + u'/' + QLatin1String(name) + QStringLiteral(".png"));
}

bool showsText(QWidget *root, const QString &text)
{
    const auto labels = root->findChildren<QLabel *>();
    return std::any_of(labels.cbegin(), labels.cend(), [&](QLabel *l) { return l->isVisibleTo(root) && l->text() == text; });
}

} // namespace

class NearbyWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void promptCardsAnswerWithKeys()
    {
        NearbyDeviceRig a(QStringLiteral("Alpha")), b(QStringLiteral("Beta <b>Desk</b>"));
        QList<NearbyPeer> sentTo;
        NearbyWindowController controller(*b.service, [&](const NearbyPeer &peer) { sentTo.append(peer); });
        controller.show();
        QWidget *window = controller.window();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(showsText(window, QStringLiteral("Open Mirvane on another computer on this network.")));
        snap(window, "nearby-empty");

        struct Result {
            bool done = false;
            std::optional<NearbyFailure> failure;
        } result;
        a.service->send(NearbyPayload{NearbyPayload::Kind::text, QStringLiteral("Meeting moved to 3 pm, room 4B."),
                                      std::nullopt},
                        b.asPeer(), [&](std::optional<NearbyFailure> f) {
                            result.done = true;
                            result.failure = f;
                        });
        QTRY_VERIFY(b.service->pairingPrompt() && a.service->pairingPrompt());
        QTRY_VERIFY(showsText(window, b.service->pairingPrompt()->code));
        QVERIFY(showsText(window, QStringLiteral("Pair with Alpha?")));
        snap(window, "nearby-pairing");

        // Return confirms; the code stays, waiting for the other device.
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(b.service->pairingPrompt() && b.service->pairingPrompt()->waiting);
        QTRY_VERIFY(showsText(window, QStringLiteral("Waiting…")));
        snap(window, "nearby-waiting");
        b.service->setAutoAcceptFromPaired(false);
        a.service->respondToPairing(true);

        QTRY_VERIFY(b.service->incomingPrompt());
        QTRY_VERIFY(showsText(window, QStringLiteral("Alpha sent you a clip")));
        snap(window, "nearby-incoming");
        // Esc declines.
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(result.done);
        QVERIFY(result.failure && result.failure->is(NearbyError::declined(QStringLiteral("declined"))));
        QTRY_VERIFY(!b.service->incomingPrompt());
        QVERIFY(showsText(window, QStringLiteral("Alpha")));
        snap(window, "nearby-paired");

        // Showing again keeps the one window.
        controller.show();
        QCOMPARE(controller.window(), window);
    }
};

QTEST_MAIN(NearbyWindowTest)
#include "NearbyWindowTest.moc"
