#include "App/AppDetailCommands.h"

#include "App/AppController.h"
#include "Services/HistoryStore.h"

#include <QDBusConnection>
#include <QDBusMessage>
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

bool AppDetailCommands::revealInFileManager(const QList<QUrl> &files)
{
    if (files.isEmpty())
        return false;
    QStringList uris;
    for (const QUrl &file : files)
        uris << file.toString(QUrl::FullyEncoded);
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("ShowItems"));
    call << uris << QString();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(files.first().toLocalFile()).absolutePath()));
}

} // namespace mirvane
