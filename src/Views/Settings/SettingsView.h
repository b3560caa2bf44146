#pragma once

#include "Views/Settings/SettingsModels.h"

#include <QWidget>

#include <functional>
#include <memory>

class QTabWidget;

namespace mirvane {

class AppSettings;
class SettingsTab;

// The Settings window: six tabs over the one settings object, each control
// writing its setting the moment it changes (no Apply or Cancel). Dark
// whatever the desktop's theme; 640 × 600.
class SettingsView final : public QWidget {
    Q_OBJECT

public:
    SettingsView(AppSettings &settings, SettingsCommands commands, QWidget *parent = nullptr);
    ~SettingsView() override;

    QTabWidget *tabs() const { return m_tabs; }
    // The tab titled `title`, or null.
    QWidget *tab(const QString &title) const;

public Q_SLOTS:
    // Sets every control from the settings and the services, signals blocked.
    void refresh();

protected:
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    AppSettings &m_settings;
    SettingsCommands m_commands;
    QTabWidget *m_tabs;
    QList<SettingsTab *> m_pages;
    std::unique_ptr<ClipboardSettingsModel> m_clipboard;
};

} // namespace mirvane
