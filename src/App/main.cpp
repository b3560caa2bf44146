#include "App/AppController.h"
#include "App/AppDetailCommands.h"
#include "App/ClipMenuCommands.h"
#include "App/FloatingPanelController.h"
#include "App/MirvaneApp.h"
#include "App/RealPlatform.h"
#include "App/SingleInstance.h"
#include "App/SupportDirectory.h"
#include "Services/AppState/AppSettings.h"
#include "Services/History/HistoryStore.h"
#include "Services/Paste/SwitcherOverlay.h"
#include "Services/Update/UpdateInstaller.h"
#include "Views/Panel/HistoryPanel.h"
#include "Views/Shared/Theme.h"
#include "Views/Switcher/SwitcherView.h"

#include <QApplication>
#include <QSettings>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace mirvane;

namespace {

int signalPipe[2] = {-1, -1};
// The deadline of the quit, armed by the first termination signal or when the
// program quits by itself (Quit in the tray menu).
timer_t quitDeadline{};
bool quitDeadlineReady = false;
volatile sig_atomic_t quitDeadlineArmed = 0;
volatile sig_atomic_t quitSignal = 0;

// How long the normal quit may take after SIGTERM, SIGINT or Quit before the
// program ends without it.
constexpr int quitGraceMs = 1500;

// A pooled thread ends once it has had nothing to do for this long.
constexpr int idleThreadMs = 2000;

// The last resort: once a termination signal came or the program began to
// quit, the normal quit (which writes the history) has quitGraceMs; when the
// main thread is stuck (before the event loop runs, or in something that does
// not return), the program ends anyway. Everything the program keeps is
// written whole or not at all, so ending here loses at most the changes of
// the last moments. A kernel timer keeps the time: no thread waits for a
// signal that may never come.
void onQuitDeadline(int)
{
    static const char message[] = "Mirvane: the quit did not finish in time; ending now.\n";
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, message, sizeof(message) - 1);
    ::_exit(quitSignal != 0 ? 128 + int(quitSignal) : 1);
}

// Starts the last resort's clock, once. Async-signal-safe.
void armQuitDeadline()
{
    if (quitDeadlineArmed || !quitDeadlineReady)
        return;
    quitDeadlineArmed = 1;
    itimerspec deadline{};
    deadline.it_value.tv_sec = quitGraceMs / 1000;
    deadline.it_value.tv_nsec = long(quitGraceMs % 1000) * 1'000'000L;
    ::timer_settime(quitDeadline, 0, &deadline, nullptr);
}

void onSignal(int sig)
{
    const int saved = errno;
    const char byte = char(sig);
    [[maybe_unused]] auto written = ::write(signalPipe[1], &byte, 1);
    if (quitSignal == 0)
        quitSignal = sig;
    armQuitDeadline();
    errno = saved;
}

// SIGTERM, SIGINT and SIGHUP end the program through the normal quit path, so
// the history is written on the way out (a logout sends SIGTERM). Installed
// first thing, so a signal that comes while start-up is still under way is
// kept for the event loop and watched by the last resort.
bool catchTerminationSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0)
        return false;
    struct sigaction deadline {};
    deadline.sa_handler = onQuitDeadline;
    sigemptyset(&deadline.sa_mask);
    sigaction(SIGALRM, &deadline, nullptr);
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGALRM;
    quitDeadlineReady = ::timer_create(CLOCK_MONOTONIC, &event, &quitDeadline) == 0;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaction(sig, &action, nullptr);
    return true;
}

// Hands the signals caught so far, and later ones, to the event loop.
void routeTerminationSignals(QApplication &app)
{
    if (signalPipe[0] < 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        while (::read(signalPipe[0], &byte, 1) > 0) {
        }
        QCoreApplication::exit(0);
    });
}

} // namespace

int main(int argc, char *argv[])
{
    // No core file may hold the clipboard's secrets.
    ::prctl(PR_SET_DUMPABLE, 0);
    catchTerminationSignals();

    // The administrator half of an update install, started through pkexec:
    // no window, no settings, only the install.
    if (argc >= 2 && std::strcmp(argv[1], UpdateInstaller::privilegedOption) == 0) {
        QStringList arguments;
        for (int i = 2; i < argc; ++i)
            arguments.append(QString::fromLocal8Bit(argv[i]));
        return UpdateInstaller::runPrivilegedInstall(arguments);
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fputs("mirvane: no X11 display found (DISPLAY is not set); start it inside a desktop session.\n",
                   stderr);
        return 1;
    }
    // Global shortcuts, the synthetic paste and the switcher speak X11; under
    // Wayland the program runs through XWayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Mirvane"));
    QApplication::setApplicationName(QStringLiteral("Mirvane"));
    QApplication::setApplicationVersion(QStringLiteral(MIRVANE_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("mirvane"));
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt's shared pool (large image scaling and conversions, short tasks of
    // the program) keeps a thread per core for 30 s after its last task; an
    // idle program has none.
    QThreadPool::globalInstance()->setExpiryTimeout(idleThreadMs);
    // The theme's widget style everywhere: widgets with style sheets of
    // their own draw their check boxes and frames through the application's
    // style, not their window's.
    QApplication::setStyle(Theme::widgetStyle());

    QString socketProblem;
    SingleInstance instance(SingleInstance::defaultSocketPath(&socketProblem));
    if (!socketProblem.isEmpty()) {
        // Someone else's socket folder is never trusted; better no guard
        // against a second launch than letting another user answer it.
        std::fprintf(stderr, "Mirvane: %s; a second launch will not be noticed.\n", qPrintable(socketProblem));
    } else {
        if (instance.notifyRunning())
            return 0; // the running copy shows its panel
        if (!instance.listen())
            std::fputs("Mirvane: could not listen for a second launch.\n", stderr);
    }

    routeTerminationSignals(app);

    // A settings file that is a link, a FIFO or far too large is set aside
    // before QSettings opens it; when that fails, this run keeps its settings
    // in a private file of its own.
    const bool settingsUsable = AppSettings::guardFile(AppSettings::filePath());
    QTemporaryDir scratchSettings;
    const auto settingsStore = settingsUsable
        ? std::make_unique<QSettings>()
        : std::make_unique<QSettings>(scratchSettings.filePath(QStringLiteral("Mirvane.conf")), QSettings::NativeFormat);
    QSettings &defaults = *settingsStore;
    RealPlatform platform;
    AppController *controllerPointer = nullptr;
    AppEnvironment environment{platform.platform(), defaults, SupportDirectory::dataHome()};
    environment.makeSwitcherPanel = [&controllerPointer](SwitcherModel &model) -> std::unique_ptr<SwitcherOverlay> {
        return std::make_unique<SwitcherView>(model, controllerPointer ? &controllerPointer->store() : nullptr);
    };
    environment.makePanel = [&controllerPointer]() {
        return std::make_unique<FloatingPanelController>([&controllerPointer](std::function<void()> close) {
            AppController &app = *controllerPointer;
            HistoryView::Actions actions;
            actions.activeCount = [&app] { return app.settings().activeCount(); };
            actions.maskSecrets = [&app] { return app.maskSecrets(); };
            actions.paste = [&app](const ClipItem &item) { app.paste(item, PasteOrigin::panel); };
            actions.close = std::move(close);
            actions.detail = std::make_shared<AppDetailCommands>(app);
            actions.addLink = [&app](const QString &text) { app.addLinkManually(text); };
            actions.contextMenu = [&app](const ClipItem &item, const QPoint &pos, std::function<void(const QString &)> failed) {
                openClipContextMenu(app, item, pos, nullptr, std::move(failed));
            };
            actions.settings = &app.settings();
            actions.boards = &app.boards();
            actions.team = [&app] { return app.team().team(); };
            actions.teamBoards = [&app] { return app.team().boards(); };
            actions.teamService = &app.team();
            actions.pasteText = [&app](const QString &text) { app.pasteText(text); };
            actions.syncNow = [&app] { app.team().syncNow(); };
            actions.isSyncing = [&app] { return app.team().isSyncing(); };
            actions.lastSync = [&app]() -> std::optional<Timestamp> {
                if (const auto &last = app.team().lastSync())
                    return timestampFromDateTime(*last);
                return std::nullopt;
            };
            return new HistoryView(app.store(), std::move(actions));
        });
    };
    AppController controller(std::move(environment));
    controllerPointer = &controller;
    MirvaneApp tray(controller);

    QObject::connect(&instance, &SingleInstance::reopenRequested, &controller, &AppController::showPanel);
    // A quit from the program itself gets the same last resort as SIGTERM: a
    // read of the clipboard or a keyring request still under way cannot hold
    // it up longer than a logout would wait.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &controller, &armQuitDeadline);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &controller, &AppController::willTerminate);

    controller.start();
    return app.exec();
}
