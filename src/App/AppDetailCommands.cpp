/*
 * Passes the detail pane's requests on to AppController and the services it exposes, so the rules
 * for pasting, masking and sharing stay there. Only opening URLs and revealing files are carried
 * out here, through the desktop's URL handler and the session bus. The object keeps a plain
 * reference to the controller, which must therefore outlive it. A reveal returns before the file
 * manager has answered, and its fallback runs later from the event loop.
 */
#include "App/AppDetailCommands.h"

#include "App/AppController.h"
#include "Services/History/HistoryStore.h"
#include "Services/History/PinnedSecrets.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>

namespace mirvane {

HistoryStore &AppDetailCommands::store()
{
    return m_app.store();
}

bool AppDetailCommands::maskSecrets() const
{
    return m_app.maskSecrets();
}

bool AppDetailCommands::keepsPinnedSecrets() const
{
    return m_app.pinnedSecrets().keepsAcrossQuits();
}

void AppDetailCommands::paste(const ClipItem &item)
{
    m_app.paste(item, PasteOrigin::panel);
}

void AppDetailCommands::copy(const ClipItem &item)
{
    m_app.copy(item);
}

void AppDetailCommands::pasteText(const QString &text)
{
    m_app.pasteText(text);
}

void AppDetailCommands::copyText(const QString &text)
{
    m_app.copyText(text);
}

void AppDetailCommands::saveText(const QString &text, const ClipItem &basedOn)
{
    // The controller returns the saved clip, if any; it is dropped here, so the pane gets no
    // direct word on whether anything was stored.
    m_app.saveText(text, basedOn);
}

void AppDetailCommands::copyPaths(const ClipItem &item)
{
    m_app.copyPaths(item);
}

void AppDetailCommands::markUp(const ClipItem &item)
{
    m_app.markUp(item);
}

void AppDetailCommands::refreshLink(const ClipItem &item)
{
    m_app.refreshLink(item);
}

void AppDetailCommands::share(const ClipItem &item, const QList<int> &roleIDs, const QList<int> &recipientIDs,
                              bool burn, std::function<void(std::optional<QString>)> done)
{
    m_app.share(item, roleIDs, recipientIDs, burn, done);
}

void AppDetailCommands::sendNearby(const ClipItem &item, const NearbyPeer &peer)
{
    m_app.sendNearby(item, peer);
}

std::optional<TeamDTO> AppDetailCommands::team() const
{
    return m_app.team().team();
}

QList<NearbyPeer> AppDetailCommands::nearbyPeers() const
{
    return m_app.nearby().peers();
}

void AppDetailCommands::open(const QUrl &url)
{
    QDesktopServices::openUrl(url);
}

void AppDetailCommands::reveal(const QList<QUrl> &files)
{
    revealInFileManager(files);
}

void AppDetailCommands::revealInFileManager(const QList<QUrl> &files)
{
    // The fallback folder is taken from files.first(), which needs a non-empty list.
    if (files.isEmpty())
        return;
    QStringList uris;
    for (const QUrl &file : files)
        uris << file.toString(QUrl::FullyEncoded);
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("ShowItems"));
    call << uris << QString();
    // Asked without waiting; with no file manager on the bus, the folder of
    // the first file opens instead.
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(files.first().toLocalFile()).absolutePath());
    // The 5000 ms limit turns a file manager that never answers into an error, so the folder still
    // opens after five seconds.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [folder](QDBusPendingCallWatcher *finished) {
        if (finished->isError())
            QDesktopServices::openUrl(folder);
        // The watcher has no parent and is still emitting its signal here, so it is freed only
        // once control returns to the event loop.
        finished->deleteLater();
    });
}

} // namespace mirvane
