#pragma once

#include "Views/Shared/GlassChrome.h"

#include <QUrl>

#include <functional>

class QLabel;

namespace mirvane {

class AppSettings;
class PillButton;

// The About window: icon, name, "Version X (B)", the update button, three
// links and the tagline, on the glass background (animated unless the user
// asked for reduced motion).
class AboutView final : public GlassWindow {
    Q_OBJECT
public:
    AboutView(AppSettings &settings, std::function<void()> checkForUpdates, QWidget *parent = nullptr);

    // "Version 1.2.0 (57)".
    static QString versionLine(const QString &version, const QString &build);
    static QUrl websiteURL();
    static QUrl accountURL();
    static QUrl privacyURL();

    QLabel *versionLabel() const { return m_version; }
    PillButton *updateButton() const { return m_update; }

private:
    QLabel *m_version;
    PillButton *m_update;
};

} // namespace mirvane
