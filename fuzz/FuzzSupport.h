#pragma once

// Shared by the fuzz targets: the input as Qt bytes, the application object
// some readers need, and a check that stops the run on a broken promise.

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace mirvane::fuzz {

// A copy, so the bytes end in a NUL the way every QByteArray's do.
inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

// Qt's warnings about bad input are expected here and only slow the run
// down; fatal messages still abort.
inline void dropQtMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        std::abort();
    }
}
inline const bool qtMessagesDropped = (qInstallMessageHandler(dropQtMessages), true);

// A QCoreApplication for readers that need one (time zones, settings).
inline void needCoreApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "mirvane-fuzz";
    static char *argv[] = { name, nullptr };
    static auto app = std::make_unique<QCoreApplication>(argc, argv);
}

// A QGuiApplication on the offscreen platform, for the rich text importer.
inline void needGuiApplication()
{
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "mirvane-fuzz";
    static char *argv[] = { name, nullptr };
    static auto app = std::make_unique<QGuiApplication>(argc, argv);
}

// Aborts (a finding) when a reader breaks what it promises.
inline void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

} // namespace mirvane::fuzz
