#pragma once

#include "Platform/X11/XcbConnection.h"

#include <QByteArray>

namespace mirvane::testsupport {

// A plain X window standing in for another application's window, with the
// WM_CLASS ("instance\0Class") it names itself by; none when wmClass is null.
inline xcb_window_t createBareWindow(x11::XcbConnection &conn, const QByteArray &wmClass, xcb_window_t parent = 0)
{
    const xcb_window_t window = xcb_generate_id(conn.get());
    xcb_create_window(conn.get(), XCB_COPY_FROM_PARENT, window, parent ? parent : conn.root(), 10, 10, 100, 80, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    if (!wmClass.isNull())
        xcb_change_property(conn.get(), XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            quint32(wmClass.size()), wmClass.constData());
    xcb_map_window(conn.get(), window);
    conn.flush();
    return window;
}

} // namespace mirvane::testsupport
