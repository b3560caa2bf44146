/*
 * Passes launch-at-login reads and changes straight to the autostart entry; an error text from a
 * failed change is logged, not returned.
 */
#include "Services/AppState/LoginItem.h"

#include <QDebug>

namespace mirvane {

LoginItem::LoginItem(AutostartEntry entry)
    : m_entry(std::move(entry))
{
}

void LoginItem::set(bool enabled) const
{
    if (const auto error = m_entry.setEnabled(enabled))
        qWarning().noquote() << QStringLiteral("Mirvane: could not change launch at login: ") + *error;
}

bool LoginItem::isEnabled() const
{
    return m_entry.isEnabled();
}

} // namespace mirvane
