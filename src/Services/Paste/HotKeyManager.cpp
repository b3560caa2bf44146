/*
 * Binds one identifier of the shared hot-key service to one action. The service's press signal
 * carries an identifier, so a manager runs its action only when that identifier is its own.
 * Registering first drops the earlier registration and connection, so a repeated call cannot make
 * one press run the action twice.
 */
#include "Services/Paste/HotKeyManager.h"

namespace mirvane {

HotKeyManager::HotKeyManager(GlobalHotKeys &hotKeys, std::function<void()> action, QObject *parent)
    : QObject(parent)
    , m_hotKeys(hotKeys)
    , m_identifier(hotKeys.takeIdentifier())
    , m_action(std::move(action))
{
}

HotKeyManager::~HotKeyManager()
{
    unregister();
}

bool HotKeyManager::registerKey(quint32 keyCode, quint32 modifiers)
{
    unregister();
    // Queued: the action runs after the key event has been dealt with.
    m_handler = connect(
        &m_hotKeys, &GlobalHotKeys::pressed, this,
        [this](quint32 identifier) {
            if (identifier == m_identifier && m_action)
                m_action();
        },
        Qt::QueuedConnection);
    m_registered = m_hotKeys.registerHotKey(m_identifier, keyCode, modifiers);
    return m_registered;
}

bool HotKeyManager::registerKey(const KeyShortcut &shortcut)
{
    return registerKey(shortcut.keyCode, shortcut.modifiers);
}

QString HotKeyManager::registrationFailureLine(const KeyShortcut &shortcut)
{
    return QStringLiteral("Mirvane: could not register ") + shortcut.displayString() + QStringLiteral(".");
}

void HotKeyManager::unregister()
{
    // Checked apart from the handler: after a refused registration m_registered is false while the
    // connection still stands.
    if (m_registered) {
        m_hotKeys.unregisterHotKey(m_identifier);
        m_registered = false;
    }
    if (m_handler) {
        disconnect(m_handler);
        m_handler = {};
    }
}

} // namespace mirvane
