/*
 * Builds the actions and data behind a clip's context menu and opens that menu at a screen
 * position. The actions hold a guarded pointer to the controller, since they can run after it is
 * gone, and those that need it then do nothing. The roles and nearby peers are read once, when the
 * menu is opened. Both parts go into a ClipContextMenu, whose entries feed a view that deletes
 * itself on closing.
 */
#include "App/ClipMenuCommands.h"

#include "App/AppController.h"
#include "Services/History/HistoryStore.h"
#include "Views/Panel/ClipMenuView.h"
#include "Views/Shared/FileInfo.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>

namespace mirvane {

namespace {

// The file manager's D-Bus interface selects the files in their folder;
// without a file manager answering it, the folder of the first file opens.
void revealFiles(const QList<QUrl> &urls)
{
    QStringList uris;
    for (const QUrl &url : urls)
        uris << url.toString(QUrl::FullyEncoded);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    // No timeout is passed, so the D-Bus default decides how long an unanswered call waits before
    // the folder opens instead.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call));
    // The list is captured by value because the reply arrives after this function has returned and
    // the caller's list may be gone.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, urls] {
        watcher->deleteLater();
        // An empty list is still sent to the file manager; this check only keeps first() from
        // being called on it.
        if (watcher->isError() && !urls.isEmpty())
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(urls.first().toLocalFile()).absolutePath()));
    });
}

} // namespace

// showFailure may be empty; it is called only when a share to a role reports an error.
ClipMenuCommands clipMenuCommands(AppController &app, std::function<void(const QString &)> showFailure)
{
    QPointer<AppController> self(&app);
    ClipMenuCommands c;
    c.paste = [self](const ClipItem &item) {
        if (self)
            self->paste(item, PasteOrigin::panel);
    };
    c.copy = [self](const ClipItem &item) {
        if (self)
            self->copy(item);
    };
    c.togglePin = [self](const QUuid &id) {
        if (self)
            self->store().togglePin(id);
    };
    c.markUp = [self](const ClipItem &item) {
        if (self)
            self->markUp(item);
    };
    c.refreshLink = [self](const ClipItem &item) {
        if (self)
            self->refreshLink(item);
    };
    c.revealFiles = revealFiles;
    c.copyPaths = [self](const ClipItem &item) {
        if (self)
            self->copyPaths(item);
    };
    c.shareToRole = [self, showFailure](const ClipItem &item, qint64 roleID) {
        if (!self)
            return;
        // Shares with exactly one role, no individual recipients and burn off: role 7 gives the
        // lists {7} and {}. The controller is checked again in the callback because it may be
        // destroyed while the share is under way.
        self->share(item, {int(roleID)}, {}, false, [self, showFailure](std::optional<QString> error) {
            // The menu is gone by now: the failure stays on as the team's
            // last error, shown under the grid.
            if (!self || !error)
                return;
            // Stored before showFailure runs, so a callback that reads lastError finds the new
            // text.
            self->team().lastError = *error;
            if (showFailure)
                showFailure(*error);
        });
    };
    c.sendNearby = [self](const ClipItem &item, const NearbyPeer &peer) {
        if (self)
            self->sendNearby(item, peer);
    };
    c.deleteItem = [self](const QUuid &id) {
        if (self)
            self->store().deleteItem(id);
    };
    c.fileExists = [](const QUrl &url) { return FileInfo::exists(url.toLocalFile()); };
    return c;
}

ClipMenuState clipMenuState(const AppController &app)
{
    ClipMenuState state;
    // Without a team the roles stay empty, while the nearby peers below are filled in either way.
    if (const auto &team = app.team().team())
        state.roles = team->roles;
    state.peers = app.nearby().peers();
    return state;
}

void openClipContextMenu(AppController &app, const ClipItem &item, const QPoint &globalPos, QWidget *parent,
                         std::function<void(const QString &)> showFailure)
{
    const ClipContextMenu menu(item, clipMenuState(app), clipMenuCommands(app, std::move(showFailure)));
    auto *view = new ClipMenuView(menu.entries(), parent);
    // Nothing here keeps the pointer, so closing has to free the view; otherwise each opened menu
    // would stay until its parent is destroyed.
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->popup(globalPos);
}

} // namespace mirvane
