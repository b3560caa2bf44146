#include "Platform/KeyInjector.h"

namespace mirvane {

KeyInjector::KeyInjector(Now now)
    : m_now(now ? std::move(now) : Now([] { return std::chrono::steady_clock::now(); }))
{
}

bool KeyInjector::postPaste()
{
    if (!isAvailable())
        return false;
    // The claim goes in before the keys: the interceptor may see them before
    // this call returns.
    m_lastPosted = m_now();
    ++m_pending;
    if (sendPasteKeys())
        return true;
    --m_pending;
    return false;
}

bool KeyInjector::claimSyntheticPaste()
{
    if (m_pending == 0)
        return false;
    if (m_now() - m_lastPosted > claimWindow) {
        m_pending = 0;
        return false;
    }
    --m_pending;
    return true;
}

} // namespace mirvane
