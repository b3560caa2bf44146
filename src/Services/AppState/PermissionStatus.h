#pragma once

#include "Platform/PermissionProbe.h"

#include <QObject>

namespace mirvane {

// The two permissions the program depends on, as last read: Accessibility
// (the synthetic paste) and Input Monitoring (the hold-to-switch paste).
// A snapshot: it changes only through refresh() and the requests.
class PermissionStatus final : public QObject {
    Q_OBJECT
public:
    explicit PermissionStatus(PermissionProbe &probe, QObject *parent = nullptr);

    bool accessibility() const { return m_accessibility; }
    bool inputMonitoring() const { return m_inputMonitoring; }
    bool allGranted() const { return m_accessibility && m_inputMonitoring; }
    // Whether refresh() can find anything new without a request in between.
    bool canChange() const { return m_probe.answersCanChange(); }

    void refresh();
    void requestAccessibility();
    void requestInputMonitoring();

Q_SIGNALS:
    void changed();

private:
    PermissionProbe &m_probe;
    bool m_accessibility = false;
    bool m_inputMonitoring = false;
};

} // namespace mirvane
