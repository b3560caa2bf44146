#pragma once

#include "Platform/GlobalHotKeys.h"
#include "Platform/X11/X11Keyboard.h"

#include <QAbstractNativeEventFilter>

#include <map>
#include <optional>
#include <vector>

namespace mirvane {

// Global shortcuts as passive key grabs on the root window of Qt's own X
// connection; presses arrive through a native event filter on the main thread.
class X11GlobalHotKeys final : public GlobalHotKeys, private QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Uses the application's X connection; needs a QGuiApplication on xcb.
    explicit X11GlobalHotKeys(QObject *parent = nullptr);
    ~X11GlobalHotKeys() override;

    bool isAvailable() const { return m_connection != nullptr; }

    bool registerHotKey(quint32 identifier, quint32 keyCode, quint32 modifiers) override;
    void unregisterHotKey(quint32 identifier) override;

private:
    struct Combination {
        xcb_keycode_t keycode = 0;
        uint16_t modifiers = 0;
        auto operator<=>(const Combination &) const = default;
    };

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
    std::optional<Combination> combinationFor(quint32 keyCode, quint32 modifiers) const;

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    std::optional<x11::KeyboardMapping> m_mapping;
    // Registrations per grabbed combination, oldest first. The grab is taken
    // with the first and released with the last.
    std::map<Combination, std::vector<quint32>> m_holders;
};

} // namespace mirvane
