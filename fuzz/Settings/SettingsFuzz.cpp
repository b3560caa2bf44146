// The settings file as the program reads it at start: an INI file that other
// versions or other hands may have written.
#include "FuzzSupport.h"

#include "Services/AppState/AppSettings.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

using namespace mirvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::needCoreApplication();
    // "@Variant(…)" and "@DateTime(…)" values are Qt's own binary
    // deserialisation (QDataStream), which trusts the lengths it reads and
    // allocates whatever they say; not ours to harden, and the file lives in
    // the user's private configuration folder. Every other form reaches the
    // readers here.
    const QByteArray input = fuzz::bytes(data, size);
    if (input.contains("@Variant(") || input.contains("@DateTime("))
        return 0;
    static QTemporaryDir root;
    // A fresh name each time: QSettings caches what it read by file name.
    static quint64 runs = 0;
    const QString path = root.filePath(QStringLiteral("Mirvane-%1.conf").arg(++runs));
    {
        QFile file(path);
        fuzz::check(
            file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(input) == qint64(size),
            "writing the settings file");
    }
    QSettings store(path, QSettings::IniFormat);
    const AppSettings settings(store);
    (void)settings.pasteMode(QStringLiteral("org.example.editor"));
    for (const QString &key : store.allKeys()) {
        const QVariant value = store.value(key);
        (void)AppSettings::integerReading(value);
        (void)AppSettings::booleanReading(value);
    }
    QFile::remove(path);
    return 0;
}
