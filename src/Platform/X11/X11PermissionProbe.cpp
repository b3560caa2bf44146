#include "Platform/X11/X11PermissionProbe.h"

#include <QGuiApplication>
#include <QScopeGuard>

#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <memory>

namespace mirvane {

namespace {

// Runs check on the application's X connection, or on a connection of its
// own when the application has none (not on xcb).
template <typename Check>
bool withConnection(Check check)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 && x11->connection())
        return check(x11->connection());
    xcb_connection_t *own = xcb_connect(nullptr, nullptr);
    const bool result = !xcb_connection_has_error(own) && check(own);
    xcb_disconnect(own);
    return result;
}

} // namespace

bool X11PermissionProbe::accessibility() const
{
    return withConnection([](xcb_connection_t *c) {
        const xcb_query_extension_reply_t *data = xcb_get_extension_data(c, &xcb_test_id);
        return data && data->present;
    });
}

bool X11PermissionProbe::inputMonitoring() const
{
    if (isWaylandSession(QProcessEnvironment::systemEnvironment()))
        return false;
    if (!m_inputMonitoring)
        m_inputMonitoring = serverHasXInput2();
    return *m_inputMonitoring;
}

bool X11PermissionProbe::serverHasXInput2()
{
    // On a connection of its own: the server refuses a client that asks for
    // XInput 2.0 after asking for a later version (BadValue), and Qt's own
    // connection has asked for one.
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    const auto disconnect = qScopeGuard([c] { xcb_disconnect(c); });
    if (xcb_connection_has_error(c))
        return false;
    const xcb_query_extension_reply_t *data = xcb_get_extension_data(c, &xcb_input_id);
    if (!data || !data->present)
        return false;
    std::unique_ptr<xcb_input_xi_query_version_reply_t, decltype(&std::free)> reply(
        xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 0), nullptr), &std::free);
    return reply && reply->major_version >= 2;
}

bool X11PermissionProbe::isWaylandSession(const QProcessEnvironment &environment)
{
    return environment.value(QStringLiteral("XDG_SESSION_TYPE")).compare(u"wayland", Qt::CaseInsensitive) == 0
        || !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
}

} // namespace mirvane
