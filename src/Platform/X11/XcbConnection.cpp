/*
 * Wraps one X connection with blocking request helpers. Atoms are looked up once and remembered in
 * both directions, properties are read whole in slices, and events are taken from the queue or
 * waited for up to a deadline. An instance comes from open() and owns its connection until it is
 * destroyed. The typed property readers go through atom() and property(), so they too reset the
 * too-large flag.
 */
#include "Platform/X11/XcbConnection.h"

#include <poll.h>

#include <cstdlib>
#include <cstring>

namespace mirvane::x11 {

std::unique_ptr<XcbConnection> XcbConnection::open()
{
    int screenNumber = 0;
    xcb_connection_t *conn = xcb_connect(nullptr, &screenNumber);
    // xcb_connect reports failure through an error state on the object it returns, and that object
    // still has to be released with xcb_disconnect.
    if (!conn || xcb_connection_has_error(conn)) {
        if (conn)
            xcb_disconnect(conn);
        return nullptr;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    // With DISPLAY=":0.1" screenNumber is 1 and the iterator advances once, to the second screen.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(conn);
        return nullptr;
    }
    return std::unique_ptr<XcbConnection>(new XcbConnection(conn, it.data->root));
}

XcbConnection::XcbConnection(xcb_connection_t *conn, xcb_window_t root) : m_conn(conn), m_root(root) {}

XcbConnection::~XcbConnection()
{
    xcb_disconnect(m_conn);
}

int XcbConnection::fd() const
{
    return xcb_get_file_descriptor(m_conn);
}

void XcbConnection::flush()
{
    xcb_flush(m_conn);
}

xcb_atom_t XcbConnection::atom(const QString &name)
{
    if (auto it = m_atoms.constFind(name); it != m_atoms.constEnd())
        return *it;
    const QByteArray bytes = name.toUtf8();
    // The 0 has the server create an atom it does not know yet, so None means the request failed.
    // That result is not cached, and a later call asks again.
    auto r = reply(xcb_intern_atom_reply(m_conn, xcb_intern_atom(m_conn, 0, quint16(bytes.size()), bytes.constData()),
                                         nullptr));
    const xcb_atom_t value = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    if (value != XCB_ATOM_NONE) {
        m_atoms.insert(name, value);
        m_names.insert(value, name);
    }
    return value;
}

QString XcbConnection::atomName(xcb_atom_t atom)
{
    if (atom == XCB_ATOM_NONE)
        return {};
    if (auto it = m_names.constFind(atom); it != m_names.constEnd())
        return *it;
    auto r = reply(xcb_get_atom_name_reply(m_conn, xcb_get_atom_name(m_conn, atom), nullptr));
    if (!r)
        return {};
    const QString name = QString::fromUtf8(xcb_get_atom_name_name(r.get()), xcb_get_atom_name_name_length(r.get()));
    m_names.insert(atom, name);
    m_atoms.insert(name, atom);
    return name;
}

std::optional<Property> XcbConnection::property(xcb_window_t window, xcb_atom_t name, bool remove, qsizetype maxBytes)
{
    // Long properties come in several slices; the offset counts 32-bit units.
    m_lastPropertyTooLarge = false;
    // Deleting is a request of its own because the server's delete flag acts only when a read
    // reaches the end of the value, which a refused one never does.
    const auto removeIfAsked = [&] {
        if (remove) {
            xcb_delete_property(m_conn, window, name);
            xcb_flush(m_conn);
        }
    };
    Property result;
    quint32 offset = 0;
    for (;;) {
        auto r = reply(xcb_get_property_reply(
            m_conn, xcb_get_property(m_conn, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, offset, 1u << 20), nullptr));
        // A property removed by someone else between two slices also ends here, and the slices
        // already read are dropped.
        if (!r || r->type == XCB_ATOM_NONE)
            return std::nullopt;
        result.type = r->type;
        result.format = r->format;
        const int length = xcb_get_property_value_length(r.get());
        // The whole size is known from the first slice: too much is refused
        // before any of it is kept.
        if (qint64(result.bytes.size()) + length + qint64(r->bytes_after) > qint64(maxBytes)) {
            // With maxBytes at 5 MiB, a 6 MiB property gives a 4 MiB slice with 2 MiB after it,
            // and 6 > 5 refuses it.
            m_lastPropertyTooLarge = true;
            removeIfAsked();
            return std::nullopt;
        }
        result.bytes.append(static_cast<const char *>(xcb_get_property_value(r.get())), length);
        if (r->bytes_after == 0)
            break;
        // A slice with more after it is full, so its length is a multiple of 4 and nothing is
        // skipped: 4 MiB moves the offset by 1048576 units.
        offset += quint32(length / 4);
    }
    removeIfAsked();
    return result;
}

std::optional<QString> XcbConnection::textProperty(xcb_window_t window, const QString &name)
{
    auto p = property(window, atom(name));
    if (!p || p->format != 8)
        return std::nullopt;
    if (p->type == XCB_ATOM_STRING)
        return QString::fromLatin1(p->bytes);
    return QString::fromUtf8(p->bytes);
}

std::optional<quint32> XcbConnection::cardinalProperty(xcb_window_t window, const QString &name)
{
    auto p = property(window, atom(name));
    if (!p || p->format != 32 || p->bytes.size() < 4)
        return std::nullopt;
    quint32 value;
    // xcb hands over 32-bit items in the host's byte order, so the first one can be copied as it
    // is.
    std::memcpy(&value, p->bytes.constData(), 4);
    return value;
}

std::optional<XcbConnection::Event> XcbConnection::pollEvent()
{
    if (auto *raw = xcb_poll_for_event(m_conn))
        return Event(raw, &std::free);
    return std::nullopt;
}

std::optional<XcbConnection::Event> XcbConnection::waitForEvent(
    std::chrono::steady_clock::time_point deadline, const std::function<bool(const xcb_generic_event_t *)> &match,
    const std::function<void(const xcb_generic_event_t *)> &other)
{
    using namespace std::chrono;
    // A request still in the output buffer would get no answer while this thread sleeps in poll.
    xcb_flush(m_conn);
    for (;;) {
        // The queue comes before poll: xcb may already have read events into memory, and the
        // socket does not turn readable for those.
        while (auto *raw = xcb_poll_for_event(m_conn)) {
            Event event(raw, &std::free);
            if (match(event.get()))
                return event;
            if (other)
                other(event.get());
        }
        if (xcb_connection_has_error(m_conn))
            return std::nullopt;
        // Worked out anew on each pass, so events that do not match cannot stretch the wait. Less
        // than a whole millisecond left counts as time-out.
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0)
            return std::nullopt;
        pollfd pfd{fd(), POLLIN, 0};
        ::poll(&pfd, 1, int(left));
    }
}

} // namespace mirvane::x11
