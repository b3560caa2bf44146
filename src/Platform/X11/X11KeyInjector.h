#pragma once

#include "Platform/KeyInjector.h"

#include <memory>

namespace mirvane::x11 {

class XcbConnection;

// Ctrl+V through the XTEST extension, with the key codes looked up from the
// key symbols in the current keyboard mapping.
class X11KeyInjector final : public KeyInjector {
public:
    explicit X11KeyInjector(Now now = {});
    ~X11KeyInjector() override;

    bool isAvailable() const override { return m_available; }

protected:
    bool sendPasteKeys() override;

private:
    std::optional<quint8> keycodeFor(quint32 keysym);

    std::unique_ptr<XcbConnection> m_conn;
    bool m_available = false;
};

} // namespace mirvane::x11
