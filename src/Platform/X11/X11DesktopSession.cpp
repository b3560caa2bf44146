/*
 * Tells which application is in front on X11, lists the applications with windows, and brings one
 * to the front. Changes of the root window's _NET_ACTIVE_WINDOW property arrive on a connection of
 * its own and end in applicationActivated; direct questions read the same property, or the input
 * focus when no window manager supports it. Either way the window found is traced to the one
 * carrying WM_CLASS and then matched to a desktop entry. Without an X server the object still
 * exists, and its window queries give nothing.
 */
#include "Platform/X11/X11DesktopSession.h"

#include "Platform/X11/XcbConnection.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <cstring>

namespace mirvane::x11 {

X11DesktopSession::X11DesktopSession(QObject *parent) : X11DesktopSession(DesktopEntries::scan(), parent) {}

X11DesktopSession::X11DesktopSession(DesktopEntries entries, QObject *parent)
    : DesktopSession(parent), m_conn(XcbConnection::open()), m_entries(std::move(entries))
{
    // Done before the early return, so the type is registered even when no X server answers.
    qRegisterMetaType<RunningApplication>();
    if (!m_conn)
        return;
    // Root property changes reach this connection only once it has selected them. The mask belongs
    // to this client alone, so a window manager's own selection on the root stays as it was.
    const quint32 mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_conn->get(), m_conn->root(), XCB_CW_EVENT_MASK, &mask);
    m_conn->atom(QStringLiteral("_NET_ACTIVE_WINDOW"));
    m_conn->flush();
    m_notifier = new QSocketNotifier(m_conn->fd(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11DesktopSession::processEvents);
    // The window already active at the start is recorded, so that it is not announced as a new
    // activation.
    if (auto active = activeWindow())
        m_lastActive = *active;
    drainLater();
}

X11DesktopSession::~X11DesktopSession() = default;

// Runs from the notifier or from drainLater(), both of which are set going only once a connection
// exists; hence no null check.
void X11DesktopSession::processEvents()
{
    const xcb_atom_t activeAtom = m_conn->atom(QStringLiteral("_NET_ACTIVE_WINDOW"));
    // A burst of changes is folded into one read of the current value: going from A to B to C
    // before this runs announces C alone.
    bool activeChanged = false;
    while (auto event = m_conn->pollEvent()) {
        // The mask removes the top bit, which marks events sent by another client.
        if (((*event)->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            continue;
        const auto *p = reinterpret_cast<const xcb_property_notify_event_t *>(event->get());
        if (p->window == m_conn->root() && p->atom == activeAtom)
            activeChanged = true;
    }
    // Also ends the cycle with applicationOfWindow(), which queues another pass: with no new
    // change that pass stops here.
    if (!activeChanged)
        return;
    const auto window = m_conn->cardinalProperty(m_conn->root(), QStringLiteral("_NET_ACTIVE_WINDOW"));
    // A value of 0 means no active window and leaves m_lastActive alone, so going from A to none
    // and back to A announces nothing.
    if (!window || *window == 0 || *window == m_lastActive)
        return;
    m_lastActive = *window;
    if (auto app = applicationOfWindow(*window))
        Q_EMIT applicationActivated(*app);
}

// Needs an open connection. The property is read on each call, so a window manager started or
// replaced later is noticed.
bool X11DesktopSession::windowManagerHandlesActivation()
{
    auto supported = m_conn->property(m_conn->root(), m_conn->atom(QStringLiteral("_NET_SUPPORTED")));
    if (!supported || supported->format != 32)
        return false;
    const xcb_atom_t wanted = m_conn->atom(QStringLiteral("_NET_ACTIVE_WINDOW"));
    const auto *atoms = reinterpret_cast<const xcb_atom_t *>(supported->bytes.constData());
    for (qsizetype i = 0; i < supported->bytes.size() / 4; ++i) {
        if (atoms[i] == wanted)
            return true;
    }
    return false;
}

std::optional<quint32> X11DesktopSession::activeWindow()
{
    if (windowManagerHandlesActivation()) {
        auto window = m_conn->cardinalProperty(m_conn->root(), QStringLiteral("_NET_ACTIVE_WINDOW"));
        if (window && *window)
            return window;
        // The manager's answer of "none" is final; the input focus is not asked as a substitute.
        return std::nullopt;
    }
    auto focus = reply(xcb_get_input_focus_reply(m_conn->get(), xcb_get_input_focus(m_conn->get()), nullptr));
    // None (0) and PointerRoot (1) name no window.
    if (!focus || focus->focus <= 1 || focus->focus == m_conn->root())
        return std::nullopt;
    return focus->focus;
}

// The window that carries WM_CLASS: the window itself or an ancestor (the
// focus may sit on a child), else a child (a reparenting manager's frame).
std::optional<quint32> X11DesktopSession::clientWindow(quint32 window)
{
    // With focus on child 30 of client 20 in frame 10, the climb finds the class on 20. Starting
    // at frame 10 it reaches the root with topLevel 10, and the direct children of 10 are
    // searched.
    const xcb_atom_t wmClass = XCB_ATOM_WM_CLASS;
    xcb_window_t current = window;
    xcb_window_t topLevel = window;
    while (current && current != m_conn->root()) {
        if (m_conn->property(current, wmClass))
            return current;
        auto tree = reply(xcb_query_tree_reply(m_conn->get(), xcb_query_tree(m_conn->get(), current), nullptr));
        if (!tree)
            return std::nullopt;
        topLevel = current;
        current = tree->parent;
    }
    auto tree = reply(xcb_query_tree_reply(m_conn->get(), xcb_query_tree(m_conn->get(), topLevel), nullptr));
    if (!tree)
        return std::nullopt;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        if (m_conn->property(children[i], wmClass))
            return children[i];
    }
    return std::nullopt;
}

std::optional<RunningApplication> X11DesktopSession::frontmostApplication()
{
    if (!m_conn)
        return std::nullopt;
    auto window = activeWindow();
    if (!window)
        return std::nullopt;
    return applicationOfWindow(*window);
}

std::optional<RunningApplication> X11DesktopSession::applicationOfWindow(quint32 window)
{
    if (!m_conn)
        return std::nullopt;
    auto client = clientWindow(window);
    if (!client)
        return std::nullopt;
    RunningApplication app;
    app.window = *client;
    // 0 stands for a window that states no process.
    app.pid = m_conn->cardinalProperty(*client, QStringLiteral("_NET_WM_PID")).value_or(0);

    QString instance, windowClass;
    if (auto p = m_conn->property(*client, XCB_ATOM_WM_CLASS); p && p->format == 8) {
        // WM_CLASS holds two NUL-terminated strings: "foo\0Foo\0" splits into "foo", "Foo" and an
        // empty rest. A missing second part reads as empty.
        const QList<QByteArray> parts = p->bytes.split('\0');
        instance = parts.value(0).isEmpty() ? QString() : QString::fromLocal8Bit(parts.value(0));
        windowClass = QString::fromLocal8Bit(parts.value(1));
    }

    // Sources are tried from the most explicit to the loosest, and the first that yields an ID
    // wins.
    std::optional<QString> id;
    if (app.pid == ownPid())
        id = ownApplicationID();
    if (!id) {
        if (auto gtk = m_conn->textProperty(*client, QStringLiteral("_GTK_APPLICATION_ID")); gtk && !gtk->isEmpty())
            id = *gtk;
    }
    if (!id) {
        if (auto kde = m_conn->textProperty(*client, QStringLiteral("_KDE_NET_WM_DESKTOP_FILE"));
            kde && !kde->isEmpty()) {
            // The value may be a path: "/usr/share/applications/foo.desktop" becomes
            // "foo.desktop", then "foo" once the 8 characters of the suffix go.
            QString value = kde->section(u'/', -1);
            if (value.endsWith(QLatin1String(".desktop")))
                value.chop(8);
            id = value;
        }
    }
    if (!id)
        id = m_entries.idForWindowClass(instance, windowClass);
    if (!id && !windowClass.isEmpty())
        id = windowClass;
    app.bundleID = id;
    // The ID may be a bare window class, so having one does not mean that an entry exists.
    app.hasDesktopEntry = id && m_entries.isListed(*id);
    drainLater();

    if (app.pid == ownPid() && !QGuiApplication::applicationDisplayName().isEmpty())
        app.name = QGuiApplication::applicationDisplayName();
    else if (id)
        app.name = m_entries.name(*id).value_or(windowClass.isEmpty() ? *id : windowClass);
    else
        app.name = windowClass;
    return app;
}

// Gives one element per window, in the property's order: an application with three windows appears
// three times.
QList<RunningApplication> X11DesktopSession::runningApplications()
{
    QList<RunningApplication> apps;
    if (!m_conn)
        return apps;
    const auto list = m_conn->property(m_conn->root(), m_conn->atom(QStringLiteral("_NET_CLIENT_LIST")));
    if (!list || list->format != 32)
        return apps;
    const qsizetype count = list->bytes.size() / qsizetype(sizeof(quint32));
    for (qsizetype i = 0; i < count; ++i) {
        quint32 window = 0;
        // Copied out because the byte buffer is not typed as 32-bit values.
        memcpy(&window, list->bytes.constData() + i * sizeof(quint32), sizeof(quint32));
        if (auto app = applicationOfWindow(window))
            apps.append(*app);
    }
    return apps;
}

void X11DesktopSession::activate(const RunningApplication &app)
{
    if (!m_conn || app.window == 0)
        return;
    if (windowManagerHandlesActivation()) {
        xcb_client_message_event_t message;
        // Fields not set below must go out as zero, since the whole event is sent.
        std::memset(&message, 0, sizeof message);
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = app.window;
        message.type = m_conn->atom(QStringLiteral("_NET_ACTIVE_WINDOW"));
        message.data.data32[0] = 2; // asked for by the user, through a tool that acts for them
        message.data.data32[1] = XCB_CURRENT_TIME;
        // Sent to the root with these masks, the message reaches the window manager, which decides
        // whether to follow it.
        xcb_send_event(m_conn->get(), 0, m_conn->root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&message));
    } else {
        // With no manager to ask, the window is raised and given the focus directly.
        const quint32 above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(m_conn->get(), app.window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_set_input_focus(m_conn->get(), XCB_INPUT_FOCUS_PARENT, app.window, XCB_CURRENT_TIME);
    }
    // Neither branch waits for a reply, so the requests could otherwise linger in the output
    // buffer.
    m_conn->flush();
    drainLater();
}

// Replies read in between may have pulled events off the socket into xcb's
// queue, where the socket notifier no longer sees them.
void X11DesktopSession::drainLater()
{
    // Queued rather than called, so applicationActivated is not emitted in the middle of the
    // caller's own query.
    QMetaObject::invokeMethod(this, &X11DesktopSession::processEvents, Qt::QueuedConnection);
}

std::optional<QString> X11DesktopSession::applicationIcon(const QString &applicationID) const
{
    return m_entries.icon(applicationID);
}

std::optional<QString> X11DesktopSession::ownApplicationID() const
{
    const QString id = QGuiApplication::desktopFileName();
    // An empty name becomes no value, which lets applicationOfWindow() go on to the window's
    // properties.
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

qint64 X11DesktopSession::ownPid() const
{
    return QCoreApplication::applicationPid();
}

} // namespace mirvane::x11
