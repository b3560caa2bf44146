#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace mirvane {

// The program's XDG autostart file (a desktop entry in
// $XDG_CONFIG_HOME/autostart), which desktops read to start programs at login.
class AutostartEntry {
public:
    AutostartEntry(QString directory, QString fileName, QString program, QStringList arguments = {});
    // "mirvane.desktop" in the user's autostart folder, starting this executable.
    static AutostartEntry forCurrentUser();
    // $XDG_CONFIG_HOME/autostart, or ~/.config/autostart when that is unset
    // or not absolute.
    static QString userDirectory();

    QString filePath() const;
    // True when the file exists and is not marked hidden or disabled.
    bool isEnabled() const;
    // Writes (true) or removes (false) the file. Nothing on success, else
    // the reason.
    std::optional<QString> setEnabled(bool enabled) const;
    // The file's text.
    QString contents() const;

    // The value of an Exec key: each argument quoted where the desktop entry
    // rules require it, then escaped as a desktop entry string.
    static QString execValue(const QString &program, const QStringList &arguments);

private:
    QString m_directory;
    QString m_fileName;
    QString m_program;
    QStringList m_arguments;
};

} // namespace mirvane
