#include "Fakes/FakeSecretBackend.h"
#include "Services/AppState/Keychain.h"
#include "Services/Nearby/NearbyService.h"
#include "TestSupport/NearbyDeviceRig.h"
#include "TestSupport/TestMain.h"
#include "Views/Detail/DetailPaneParts.h"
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

QPushButton *buttonTitled(QWidget *root, const QString &text)
{
    for (QPushButton *b : root->findChildren<QPushButton *>())
        if (b->isVisibleTo(root) && b->text() == text)
            return b;
    return nullptr;
}

} // namespace

class NearbyWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The window is an ordinary one and rises above the others only while a
    // prompt waits; a pairing started here shows a spinner in its row; the
    // paired row carries the device's platform symbol.
    void promptLevelSpinnerAndPlatformSymbol()
    {
        NearbyDeviceRig a(QStringLiteral("Alpha"), true), b(QStringLiteral("Beta"), true);
        NearbyWindowController controller(*b.service, [](const NearbyPeer &) {});
        controller.show();
        QWidget *window = controller.window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(!controller.isKeptAbove());

        a.announceTo(b);
        QPushButton *pair = nullptr;
        QTRY_VERIFY((pair = buttonTitled(window, QStringLiteral("Pair"))));
        QTest::mouseClick(pair, Qt::LeftButton);
        QTRY_VERIFY(a.service->pairingPrompt() && b.service->pairingPrompt());
        QVERIFY(controller.isKeptAbove());
        // A row added to a shown window is shown by a queued call, so the
        // spinner becomes visible one turn of the event loop after it exists.
        QTRY_VERIFY([window] {
            auto *spinner = window->findChild<Spinner *>(QStringLiteral("pairingSpinner"));
            return spinner && spinner->isVisibleTo(window);
        }());
        QVERIFY(!showsText(window, QStringLiteral("…")));
        snap(window, "nearby-pairing-spinner");

        a.service->respondToPairing(true);
        b.service->respondToPairing(true);
        QTRY_VERIFY(!b.service->pairingPrompt() && !a.service->pairingPrompt());
        QTRY_COMPARE(b.service->pairedPeers().size(), 1);
        QVERIFY(!controller.isKeptAbove());
        QVERIFY(window->isVisible());
        QTRY_VERIFY(!window->findChild<Spinner *>(QStringLiteral("pairingSpinner")));
        QStringList symbols;
        for (QLabel *icon : window->findChildren<QLabel *>(QStringLiteral("platformSymbol")))
            symbols << icon->property("symbol").toString();
        QVERIFY2(symbols.count(QStringLiteral("desktopcomputer")) >= 1, qPrintable(symbols.join(u',')));
        snap(window, "nearby-paired-symbols");
    }

    void platformSymbols_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("mac") << "mac" << "laptopcomputer";
        QTest::newRow("windows") << "windows" << "pc";
        QTest::newRow("linux") << "linux" << "desktopcomputer";
        QTest::newRow("Mac, other case") << "Mac" << "desktopcomputer";
    }
    void platformSymbols()
    {
        QFETCH(QString, platform);
        QFETCH(QString, symbol);
        NearbyPeer peer;
        peer.platform = platform;
        QCOMPARE(platformSymbol(peer), symbol);
    }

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

    // A keyring that never answers: sharing still starts (listening, no
    // waiting), and once the request passed its deadline the window says why
    // this device has no key.
    void keyringThatDoesNotAnswerIsShown()
    {
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
        FakeSecretBackend backend;
        backend.setFault(FakeSecretBackend::Fault::noAnswer);
        Keychain keychain(backend, std::chrono::milliseconds(300));
        NearbyService::Options options;
        options.firstPort = 47700;
        options.lastPort = 47799;
        options.listenAddress = QHostAddress::LocalHost;
        options.discovery.port = 0;
        options.discovery.broadcastTargets = [] { return QList<QHostAddress>{}; };
        NearbyService service(settings, keychain, options);
        service.start();
        QVERIFY(service.isListening());
        QVERIFY(!service.hasIdentity());

        NearbyWindowController controller(service, [](const NearbyPeer &) {});
        controller.show();
        QWidget *window = controller.window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QString text
            = QStringLiteral("Nearby sharing needs the keyring to keep this device's key. The keyring did not answer.");
        QTRY_VERIFY_WITH_TIMEOUT(showsText(window, text), 20000);
        QCOMPARE(service.lastError(), text);
        snap(window, "nearby-keyring-silent");
    }
};

MIRVANE_TEST_MAIN(NearbyWindowTest)
#include "NearbyWindowTest.moc"
