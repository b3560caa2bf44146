#pragma once

#include "Fakes/FakeClipboard.h"
#include "Fakes/FakeDesktopSession.h"
#include "Fakes/FakeSourcePageResolver.h"
#include "Services/AppState/AppSettings.h"
#include "Services/Capture/PasteboardMonitor.h"
#include "Services/Capture/SourceResolver.h"
#include "TestSupport/HistoryStoreRig.h"

#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace mirvane::testsupport {

// The capture over fakes of the desktop and a real history store in a
// temporary folder; `added` lists every clip announced through onNewItem.
struct CaptureRig {
    HistoryStoreRig history;
    QTemporaryDir settingsDir;
    QSettings defaults{settingsDir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    AppSettings settings{defaults};
    fakes::FakeClipboard pasteboard;
    fakes::FakeDesktopSession desktop;
    fakes::FakeSourcePageResolver pages;
    SourceResolver sources{pages, std::chrono::milliseconds(100)};
    std::unique_ptr<PasteboardMonitor> monitor;
    QList<ClipItem> added;

    CaptureRig()
    {
        history.open();
        desktop.setFrontmost(fakes::FakeDesktopSession::app(QStringLiteral("Text Editor"),
                                                            QStringLiteral("org.gnome.TextEditor"), 11, 1001));
    }

    ~CaptureRig() { pages.release(); }

    HistoryStore &store() { return *history.store; }

    PasteboardMonitor &makeMonitor()
    {
        monitor = std::make_unique<PasteboardMonitor>(pasteboard, store(), settings, desktop, sources, history.clock);
        monitor->onNewItem = [this](const ClipItem &item) { added.append(item); };
        return *monitor;
    }

    // The clip with this id as the store holds it now.
    std::optional<ClipItem> find(const QUuid &id) const { return history.store->item(id); }
};

} // namespace mirvane::testsupport
