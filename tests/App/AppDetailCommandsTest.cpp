// "Show in File Manager" asks the desktop's file manager over the session
// bus to select the files, as the FileManager1 interface offers.

#include "App/AppDetailCommands.h"
#include "TestSupport/TestMain.h"

#include <QDBusConnection>
#include <QTest>

using namespace mirvane;

namespace {

// A file manager on the session bus that notes what it was asked to show.
class FileManagerStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;

public Q_SLOTS:
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        Q_UNUSED(startupId)
        shown = uris;
    }
};

} // namespace

class AppDetailCommandsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void revealAsksTheFileManager()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            QSKIP("no session bus (scripts/test runs one)");
        FileManagerStandIn manager;
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                   QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
        const QList<QUrl> files{QUrl::fromLocalFile(QStringLiteral("/tmp/a b.png")),
                                QUrl::fromLocalFile(QStringLiteral("/tmp/c.txt"))};
        AppDetailCommands::revealInFileManager(files);
        QTRY_COMPARE(manager.shown, (QStringList{QStringLiteral("file:///tmp/a%20b.png"), QStringLiteral("file:///tmp/c.txt")}));
        bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    }
};

MIRVANE_TEST_MAIN(AppDetailCommandsTest)
#include "AppDetailCommandsTest.moc"
