/*
 * Holds the clip list and a selection index for the switcher, and emits changed() after each
 * update so that a view can read both again.
 */
#include "Services/Paste/SwitcherModel.h"

namespace mirvane {

std::optional<ClipItem> SwitcherModel::selectedItem() const
{
    if (m_selectedIndex < 0 || m_selectedIndex >= m_items.size())
        return std::nullopt;
    return m_items.at(m_selectedIndex);
}

void SwitcherModel::open(QList<ClipItem> items)
{
    m_items = std::move(items);
    m_selectedIndex = 0;
    Q_EMIT changed();
}

void SwitcherModel::move(int steps)
{
    const auto count = int(m_items.size());
    if (count == 0)
        return;
    // The remainder can be negative, so count is added before the second one: from 0 by -1 among 3
    // clips, -1 + 3 gives 2, the last.
    m_selectedIndex = ((m_selectedIndex + steps) % count + count) % count;
    Q_EMIT changed();
}

void SwitcherModel::close()
{
    m_items.clear();
    m_selectedIndex = 0;
    Q_EMIT changed();
}

} // namespace mirvane
