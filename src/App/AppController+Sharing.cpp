// The controller's sharing commands: clips sent to and received from nearby
// devices and the team.

#include "App/AppController.h"

#include "Services/AppState/AppSettings.h"
#include "Services/AppState/Notifier.h"
#include "Services/Capture/PasteboardMonitor.h"
#include "Services/History/HistoryStore.h"
#include "Services/Team/TeamService.h"

#include <QImage>
#include <QPointer>

namespace mirvane {

// Sends clips to nearby devices and the team, and takes in what they send. A failed nearby send
// stores its error and opens the Nearby window. A received nearby payload goes to the history
// first, then to the clipboard, then into a notification. Shared clips are only announced here, by
// notifyReceived. File clips are not sent to nearby devices.
void AppController::sendNearby(const ClipItem &item, const NearbyPeer &peer)
{
    NearbyPayload payload;
    switch (item.kind) {
    case ClipItem::Kind::file:
        return;
    case ClipItem::Kind::text:
        payload.kind = NearbyPayload::Kind::text;
        payload.text = item.text;
        break;
    case ClipItem::Kind::image:
        payload.kind = NearbyPayload::Kind::image;
        payload.imagePNG = m_store->imageData(item);
        break;
    }
    QPointer<AppController> self(this);
    m_nearby->send(payload, peer, [self](std::optional<NearbyFailure> error) {
        if (!self || !error)
            return;
        self->m_nearby->setLastError(error->description());
        self->showNearby();
    });
}

void AppController::sendClipboardNearby(const NearbyPeer &peer)
{
    // The first of the recent clips stands for the clipboard, which is not read itself.
    const QList<ClipItem> recent = m_store->recent();
    if (!recent.isEmpty())
        sendNearby(recent.first(), peer);
}

void AppController::share(const ClipItem &item, const QList<int> &roleIDs, const QList<int> &recipientIDs,
                          bool burn, const std::function<void(std::optional<QString>)> &done)
{
    m_team->share(item, roleIDs, recipientIDs, burn, done);
}

void AppController::receiveNearby(const NearbyPayload &payload, const NearbyPeer &peer)
{
    CopySource source;
    source.appName = peer.name;

    std::optional<ClipItem> added;
    if (payload.kind == NearbyPayload::Kind::image) {
        if (payload.imagePNG)
            added = m_store->addImage(*payload.imagePNG, source);
    } else if (payload.text) {
        added = m_store->addText(*payload.text, source);
    }

    // A stored clip is read again before copying, since added was taken before the tag was set.
    // When the store added nothing, the payload itself is copied, so that it reaches the clipboard
    // all the same.
    if (added) {
        m_store->addTag(added->id, QStringLiteral("nearby"));
        m_monitor->copy(*m_store->item(added->id), PasteMode::original);
    } else if (payload.text) {
        m_monitor->copy(*payload.text);
    } else if (payload.imagePNG) {
        m_monitor->copyImage(*payload.imagePNG);
    }

    // An image gets a fixed line, as it has no text to quote.
    const QString body = payload.kind == NearbyPayload::Kind::image
        ? QStringLiteral("Image — on your clipboard now")
        : Notifier::bodyPrefix(payload.text.value_or(QString()));
    m_notifier->post(QStringLiteral("Received from ") + peer.name, body);
}

void AppController::notifyReceived(const ClipItem &item)
{
    if (!item.shared)
        return;
    const QString title = item.shared->senderName + u' '
        + (item.shared->isBurn ? QStringLiteral("sent you a one-time clip") : QStringLiteral("shared a clip"));
    // A secret's text stays out of the notification. Any other clip shows the start of its text,
    // or "Image" when it has none.
    const QString body = item.secretKind ? QStringLiteral("Open Mirvane to use it.")
                                         : Notifier::bodyPrefix(item.text.value_or(QStringLiteral("Image")));
    m_notifier->post(title, body);
}

} // namespace mirvane
