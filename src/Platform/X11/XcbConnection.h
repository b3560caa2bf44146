#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <xcb/xcb.h>

#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

namespace mirvane::x11 {

// One property value as the server holds it.
struct Property {
    xcb_atom_t type = XCB_ATOM_NONE;
    quint8 format = 0; // 8, 16 or 32 bits per item
    QByteArray bytes;
};

// An own connection to the X server (the display in DISPLAY), with cached
// atoms and the few requests the platform layer needs. Each user keeps its
// connection on one thread.
class XcbConnection {
public:
    // Nothing when the display cannot be opened.
    static std::unique_ptr<XcbConnection> open();
    ~XcbConnection();
    XcbConnection(const XcbConnection &) = delete;
    XcbConnection &operator=(const XcbConnection &) = delete;

    xcb_connection_t *get() const { return m_conn; }
    xcb_window_t root() const { return m_root; }
    int fd() const;
    void flush();

    xcb_atom_t atom(const QString &name);
    QString atomName(xcb_atom_t atom);

    // Reads a whole property (any type); nothing when it is not set.
    // The property's value; nothing when there is none, or when it holds
    // more than maxBytes (then lastPropertyTooLarge() is true, and a removed
    // property is removed all the same).
    std::optional<Property> property(xcb_window_t window, xcb_atom_t name, bool remove = false,
                                     qsizetype maxBytes = std::numeric_limits<qsizetype>::max());
    bool lastPropertyTooLarge() const { return m_lastPropertyTooLarge; }
    std::optional<QString> textProperty(xcb_window_t window, const QString &name);
    std::optional<quint32> cardinalProperty(xcb_window_t window, const QString &name);

    // Waits for the next event that matches, up to the deadline; events that
    // do not match are handed to `other` (or dropped). Nothing on time-out
    // or a broken connection.
    using Event = std::unique_ptr<xcb_generic_event_t, decltype(&std::free)>;
    std::optional<Event> waitForEvent(std::chrono::steady_clock::time_point deadline,
                                      const std::function<bool(const xcb_generic_event_t *)> &match,
                                      const std::function<void(const xcb_generic_event_t *)> &other = {});
    // Takes one queued event without waiting.
    std::optional<Event> pollEvent();

private:
    explicit XcbConnection(xcb_connection_t *conn, xcb_window_t root);

    xcb_connection_t *m_conn;
    bool m_lastPropertyTooLarge = false;
    xcb_window_t m_root;
    QHash<QString, xcb_atom_t> m_atoms;
    QHash<xcb_atom_t, QString> m_names;
};

// Replies and events come as malloc'ed blocks.
template<typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template<typename T>
Reply<T> reply(T *raw)
{
    return Reply<T>(raw, &std::free);
}

} // namespace mirvane::x11
