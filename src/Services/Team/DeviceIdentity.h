#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace mirvane {

// The running program's version strings and this computer's identifier.
class DeviceIdentity {
public:
    // The version the program was built as, else "0.0.0".
    static QString appVersion();
    // The build number the program was built with, else "0".
    static QString buildNumber();

    // A stable identifier of this computer for this program: a 36-character
    // upper-case UUID derived from the machine id, so the machine id itself
    // is never shown or sent. Without a machine id, a random identifier kept
    // in fallbackFile (created 0600 on first use) stands in for it.
    static QString deviceID(const QStringList &machineIDFiles = defaultMachineIDFiles(),
                            const QString &fallbackFile = defaultFallbackFile());
    // The identifier for one machine id (32 hex digits); nothing when the
    // text is not a machine id.
    static std::optional<QString> deviceID(const QByteArray &machineID);

    static QStringList defaultMachineIDFiles();
    static QString defaultFallbackFile();
};

} // namespace mirvane
