/*
 * Keeps a table of key combinations and the identifiers registered on each, and turns matching key
 * presses into the pressed signal. Registration translates a stored key code into this server's
 * keycode and modifier bits, and that same pair is the table key which the event filter later
 * rebuilds from an incoming press. Both sides must therefore strip or map modifiers through the
 * same masks, read once in the constructor.
 */
#include "Platform/X11/X11GlobalHotKeys.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <algorithm>

namespace mirvane {

X11GlobalHotKeys::X11GlobalHotKeys(QObject *parent)
    : GlobalHotKeys(parent)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // Without an xcb connection m_connection stays null, registerHotKey refuses everything and the
    // destructor has nothing to undo.
    if (!x11 || !x11->connection())
        return;
    m_connection = x11->connection();
    m_root = x11::rootWindow(m_connection, 0);
    m_mapping.emplace(m_connection);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11GlobalHotKeys::~X11GlobalHotKeys()
{
    if (!m_connection)
        return;
    QCoreApplication::instance()->removeNativeEventFilter(this);
    for (const auto &[combination, holders] : m_holders)
        x11::ungrabKey(m_connection, m_root, combination.keycode, combination.modifiers, m_mapping->modifierMasks());
}

std::optional<X11GlobalHotKeys::Combination> X11GlobalHotKeys::combinationFor(quint32 keyCode,
                                                                              quint32 modifiers) const
{
    const auto keycode = m_mapping->keycodeForPosition(keyCode);
    if (!keycode)
        return std::nullopt;
    return Combination{*keycode, x11::modifiersFromHotKeyBits(modifiers, m_mapping->modifierMasks())};
}

bool X11GlobalHotKeys::registerHotKey(quint32 identifier, quint32 keyCode, quint32 modifiers)
{
    if (!m_connection)
        return false;
    // An identifier holds one combination at a time. The old one is given up first, so a failed
    // registration leaves the identifier with none.
    unregisterHotKey(identifier);
    const auto combination = combinationFor(keyCode, modifiers);
    if (!combination)
        return false;
    // The lookup inserts an empty list for a new combination, which is why a refused grab has to
    // erase it again. A second identifier on the same combination joins the list without another
    // grab.
    auto &holders = m_holders[*combination];
    if (holders.empty()
        && !x11::grabKey(m_connection, m_root, combination->keycode, combination->modifiers,
                         m_mapping->modifierMasks(), false)) {
        m_holders.erase(*combination);
        return false;
    }
    holders.push_back(identifier);
    return true;
}

void X11GlobalHotKeys::unregisterHotKey(quint32 identifier)
{
    for (auto it = m_holders.begin(); it != m_holders.end(); ++it) {
        auto &holders = it->second;
        const auto found = std::find(holders.begin(), holders.end(), identifier);
        if (found == holders.end())
            continue;
        holders.erase(found);
        if (holders.empty()) {
            // The ungrab reads the combination out of the map entry, so it must come before the
            // erase. The erase invalidates the iterator, and the return below keeps the loop from
            // advancing it.
            x11::ungrabKey(m_connection, m_root, it->first.keycode, it->first.modifiers, m_mapping->modifierMasks());
            m_holders.erase(it);
        }
        return;
    }
}

bool X11GlobalHotKeys::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || m_holders.empty())
        return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
        return false;
    auto *press = reinterpret_cast<xcb_key_press_event_t *>(event);
    if (press->event != m_root)
        return false;
    // Caps Lock or Num Lock in the state would otherwise make the lookup miss, since the table
    // holds combinations without them.
    const Combination combination{press->detail, x11::withoutLocks(press->state, m_mapping->modifierMasks())};
    const auto it = m_holders.find(combination);
    if (it == m_holders.end() || it->second.empty())
        return false;
    // With several holders the oldest registration alone gets the press; the next one takes over
    // once it is unregistered.
    Q_EMIT pressed(it->second.front());
    return true;
}

} // namespace mirvane
