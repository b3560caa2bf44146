#include "Services/Team/DeviceIdentity.h"

#include "Support/PrivateFiles.h"
#include "Support/Uuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QStandardPaths>

#include <cctype>

namespace mirvane {

namespace {

// Distinguishes our identifier from every other program's derived from the
// same machine id.
constexpr QByteArrayView kApplicationLabel = "Mirvane device identifier";

bool isMachineID(const QByteArray &text)
{
    if (text.size() != 32)
        return false;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return text != QByteArray(32, '0');
}

} // namespace

QString DeviceIdentity::appVersion()
{
#ifdef MIRVANE_VERSION
    const QString version = QStringLiteral(MIRVANE_VERSION);
    if (!version.isEmpty())
        return version;
#endif
    return QStringLiteral("0.0.0");
}

QString DeviceIdentity::buildNumber()
{
#ifdef MIRVANE_BUILD_NUMBER
    const QString build = QStringLiteral(MIRVANE_BUILD_NUMBER);
    if (!build.isEmpty())
        return build;
#endif
    return QStringLiteral("0");
}

std::optional<QString> DeviceIdentity::deviceID(const QByteArray &machineID)
{
    const QByteArray id = machineID.trimmed().toLower();
    if (!isMachineID(id))
        return std::nullopt;
    // The keyed hash of the label under the machine id, shaped as a version 4
    // UUID: the same computer always gives the same value, and the value
    // tells nothing about the machine id.
    QByteArray bytes = QMessageAuthenticationCode::hash(kApplicationLabel.toByteArray(),
                                                        QByteArray::fromHex(id), QCryptographicHash::Sha256)
                           .left(16);
    bytes[6] = char((bytes[6] & 0x0f) | 0x40);
    bytes[8] = char((bytes[8] & 0x3f) | 0x80);
    return uuid::toText(QUuid::fromRfc4122(bytes));
}

QString DeviceIdentity::deviceID(const QStringList &machineIDFiles, const QString &fallbackFile)
{
    for (const QString &path : machineIDFiles) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        if (const auto derived = deviceID(file.read(64)))
            return *derived;
    }
    // Our own file: a regular one, never a link or FIFO.
    const privatefiles::ReadResult stored = privatefiles::readRegularFile(fallbackFile, 4096);
    if (stored.status == privatefiles::ReadStatus::ok) {
        if (const auto id = uuid::fromText(QString::fromLatin1(stored.bytes.left(64).trimmed())))
            return uuid::toText(*id);
    }
    const QString created = uuid::toText(uuid::create());
    if (!fallbackFile.isEmpty() && privatefiles::ensureDirectory(QFileInfo(fallbackFile).absolutePath()))
        privatefiles::writeAtomically(fallbackFile, created.toLatin1() + '\n');
    return created;
}

QStringList DeviceIdentity::defaultMachineIDFiles()
{
    return {QStringLiteral("/etc/machine-id"), QStringLiteral("/var/lib/dbus/machine-id")};
}

QString DeviceIdentity::defaultFallbackFile()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || !QDir::isAbsolutePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/Mirvane/device-id");
}

} // namespace mirvane
