// The controller's paste and copy commands: a clip or a text onto the clipboard,
// and pasted into the application the user works in.

#include "App/AppController.h"

#include "App/FloatingPanelController.h"
#include "Platform/DesktopSession.h"
#include "Platform/KeyInjector.h"
#include "Services/AppState/AppSettings.h"
#include "Services/Capture/PasteboardMonitor.h"
#include "Services/History/HistoryStore.h"
#include "Services/Paste/AutoPaster.h"
#include "Services/Paste/PasteWriter.h"
#include "Services/Team/TeamService.h"
#include "Views/Panel/ClipContextMenu.h"

#include <QPointer>
#include <QTimer>

namespace mirvane {

void AppController::paste(const ClipItem &item, PasteOrigin origin)
{
    QPointer<AppController> self(this);
    useClip(item, [self, item, origin] {
        if (self)
            self->performPaste(item, origin);
    });
}

void AppController::useClip(const ClipItem &item, const std::function<void()> &use)
{
    if (!ClipContextMenu::isReceivedOneTime(item)) {
        use();
        return;
    }
    // A received one-time clip is used once the server has consumed it, then leaves the history.
    QPointer<AppController> self(this);
    m_team->consumeBurn(item, [self, item, use](bool consumed) {
        if (!self || !consumed)
            return;
        use();
        self->m_store->dropShared(item.id);
    });
}

void AppController::performPaste(const ClipItem &item, PasteOrigin origin)
{
    if (origin == PasteOrigin::switcher) {
        const auto front = m_env.platform.desktop.frontmostApplication();
        const PasteMode mode = m_settings->pasteMode(front ? front->bundleID : std::nullopt);
        // Nothing is posted when nothing could be written (an image whose file is gone).
        if (!m_monitor->copy(item, mode))
            return;
        if (KeySynth::isTrusted(m_env.platform.keys)) {
            QPointer<AppController> self(this);
            QTimer::singleShot(m_env.switcherPasteDelayMs, this, [self] {
                if (self)
                    KeySynth::postCommandV(self->m_env.platform.keys);
            });
        }
        return;
    }
    const auto &target = m_autoPaster->lastExternalApp();
    const PasteMode mode = m_settings->pasteMode(target ? target->bundleID : std::nullopt);
    const bool written = m_monitor->copy(item, mode);
    hidePanel();
    if (written && m_settings->autoPaste())
        m_autoPaster->paste();
}

void AppController::pasteText(const QString &text)
{
    m_monitor->copy(text);
    hidePanel();
    if (m_settings->autoPaste())
        m_autoPaster->paste();
}

void AppController::copy(const ClipItem &item)
{
    QPointer<AppController> self(this);
    useClip(item, [self, item] {
        if (self)
            self->m_monitor->copy(item, PasteMode::original);
    });
}

void AppController::copyText(const QString &text)
{
    m_monitor->copy(text);
}

void AppController::copyPaths(const ClipItem &item)
{
    m_monitor->copy(item.filePaths.value_or(QStringList()).join(u'\n'));
}

} // namespace mirvane
