/*
 * Keeps the probe's last two answers. Each request asks the probe, opens the matching privacy pane
 * if access is still not granted, then ends in refresh().
 */
#include "Services/AppState/PermissionStatus.h"

namespace mirvane {

PermissionStatus::PermissionStatus(PermissionProbe &probe, QObject *parent)
    : QObject(parent)
    , m_probe(probe)
    , m_accessibility(probe.accessibility())
    , m_inputMonitoring(probe.inputMonitoring())
{
}

void PermissionStatus::refresh()
{
    m_accessibility = m_probe.accessibility();
    m_inputMonitoring = m_probe.inputMonitoring();
    // Emitted even when both answers are the same as before, so receivers must compare values
    // themselves.
    Q_EMIT changed();
}

void PermissionStatus::requestAccessibility()
{
    m_probe.requestAccessibility();
    if (!m_probe.accessibility())
        m_probe.openPrivacyPane(QStringLiteral("Privacy_Accessibility"));
    refresh();
}

void PermissionStatus::requestInputMonitoring()
{
    m_probe.requestInputMonitoring();
    if (!m_probe.inputMonitoring())
        m_probe.openPrivacyPane(QStringLiteral("Privacy_ListenEvent"));
    refresh();
}

} // namespace mirvane
